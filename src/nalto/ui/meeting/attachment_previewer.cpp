#include "nalto/ui/meeting/attachment_previewer.h"

#include "base/log.h"
#include "nalto/files/audio_key.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace nalto::ui {

namespace {

// One thread makes the copies, so opens finish in the order they were asked for.
QThreadPool& copyThread()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

QString curlyQuoted(const QString& text)
{
    return u'\u201C' + text + u'\u201D';
}

} // namespace

AttachmentPreviewer::AttachmentPreviewer(QObject* parent, SessionAttachments::KeyProvider key)
    : QObject(parent), m_key(KeySource::orNone(std::move(key)))
{
}

AttachmentPreviewer::~AttachmentPreviewer()
{
    if (m_url)
        SessionAttachments::removeTemporaryCopy(*m_url);
}

void AttachmentPreviewer::open(std::shared_ptr<MeetingAttachment> attachment)
{
    if (!attachment || attachment->isDeleted() || !attachment->context())
        return;
    const auto meeting = attachment->session();
    if (!meeting || meeting->isDeleted())
        return;
    const QUuid meetingId = meeting->id();
    const QUuid attachmentId = attachment->id();
    const QString fileName = attachment->fileName();

    ++m_pending;
    emit changed();
    QPointer<AttachmentPreviewer> self(this);
    (void)QtConcurrent::run(&copyThread(), [self, key = m_key, meetingId, attachmentId, fileName] {
        auto made = SessionAttachments::openCopy(attachmentId, meetingId, fileName, key);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, fileName, made = std::move(made)] {
                if (self) {
                    self->finish(fileName, made);
                    return;
                }
                // Nobody shows it any more.
                if (made)
                    SessionAttachments::removeTemporaryCopy(*made);
            },
            Qt::QueuedConnection);
    });
}

void AttachmentPreviewer::finish(const QString& fileName, const brisko::Result<QString, FilesError>& result)
{
    --m_pending;
    if (!result) {
        const QString description = result.error().description();
        qCCritical(Log::storage(), "Opening an attachment failed: %s", qUtf8Printable(description));
        m_error = QStringLiteral("Nalto couldn't open %1: %2").arg(curlyQuoted(fileName), description);
        emit changed();
        return;
    }
    m_error.reset();
    setUrl(*result);
    emit changed();
}

void AttachmentPreviewer::setUrl(const std::optional<QString>& url)
{
    if (url == m_url)
        return;
    const std::optional<QString> old = std::exchange(m_url, url);
    if (old)
        SessionAttachments::removeTemporaryCopy(*old);
    emit changed();
}

void AttachmentPreviewer::setError(const std::optional<QString>& error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit changed();
}

} // namespace nalto::ui
