#include "nalto/ui/meeting/page/attachment_drop_overlay.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/attachments/attachment_kind.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/files/file_ops.h"
#include "nalto/store/meeting_session.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace nalto::ui {

using platform::UniformType;

namespace {

QString curlyQuoted(const QString& text)
{
    return u'\u201C' + text + u'\u201D';
}

// The type of one of the drag's formats when it is data and not text.
std::optional<UniformType> dataType(const QString& format)
{
    const auto type = UniformType::forMimeType(format);
    if (!type || !type->conformsTo(UniformType::data()) || type->conformsTo(UniformType::text()))
        return std::nullopt;
    return type;
}

bool isTakenType(const UniformType& type)
{
    return type.conformsTo(UniformType::image()) || type.conformsTo(UniformType::movie())
           || type.conformsTo(UniformType::pdf());
}

std::vector<SessionAttachments::Offered> localFiles(const QMimeData& data)
{
    std::vector<SessionAttachments::Offered> files;
    if (!data.hasUrls())
        return files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            const QString path = url.toLocalFile();
            files.push_back({path, QFileInfo(path).fileName(), false});
        }
    return files;
}

// The first format that is data and not text, when it is one the page takes.
std::optional<UniformType> droppedDataType(const QMimeData& data)
{
    for (const QString& format : data.formats())
        if (const auto type = dataType(format))
            return isTakenType(*type) ? type : std::nullopt;
    return std::nullopt;
}

} // namespace

QString droppedFileName(const std::optional<QString>& suggestedName, const QString& providedPath,
                        const std::optional<UniformType>& type)
{
    const QFileInfo provided(providedPath);
    QString name = SessionAttachments::safeFileName(suggestedName ? *suggestedName : provided.completeBaseName());
    QString extension = provided.fileName().isEmpty() ? QString() : provided.suffix();
    if (extension.isEmpty() && type)
        extension = type->preferredExtension();
    if (!extension.isEmpty() && QFileInfo(name).suffix().toLower() != extension.toLower())
        name += u'.' + extension;
    return name;
}

bool takesDrop(const QMimeData& data)
{
    return !localFiles(data).empty() || droppedDataType(data).has_value();
}

std::vector<DroppedItem> droppedItems(const QMimeData& data)
{
    std::vector<DroppedItem> items;
    for (auto& file : localFiles(data))
        items.emplace_back(std::move(file));
    if (!items.empty())
        return items;
    if (const auto type = droppedDataType(data))
        items.emplace_back(DroppedData{data.data(type->mimeType()), *type, std::nullopt});
    return items;
}

std::variant<SessionAttachments::Offered, QString> writeDroppedData(const DroppedData& item, const QString& dropCopies)
{
    if (item.bytes.isEmpty()) {
        qCCritical(Log::storage(), "A dropped file couldn't be read: %s", "the drag held no data");
        return QStringLiteral("Nalto couldn't read a dropped item.");
    }
    const QString name = droppedFileName(item.suggestedName, QString(), item.type);
    const AttachmentKind kind = AttachmentKinds::fromFile(QFileInfo(name).suffix(), item.type).value_or(AttachmentKind::Image);
    const int64_t limit = SessionAttachments::byteLimit(kind);
    if (item.bytes.size() > limit)
        return AttachmentRejection::tooLarge(name, item.bytes.size(), limit).message();

    const QString folder = dropCopies + u'/' + brisko::uuidText(QUuid::createUuid());
    auto failed = [&](const FileError& error) -> std::variant<SessionAttachments::Offered, QString> {
        (void)FileOps::removeItem(folder);
        const QString description = error.description();
        qCCritical(Log::storage(), "A dropped file couldn't be copied: %s", qUtf8Printable(description));
        return QStringLiteral("Nalto couldn't copy %1: %2").arg(curlyQuoted(name), description);
    };
    if (auto made = FileOps::makePrivateFolder(folder); !made)
        return failed(made.error());
    const QString path = folder + u'/' + name;
    if (auto written = FileOps::writeAtomically(path, item.bytes, 0600); !written)
        return failed(written.error());
    return SessionAttachments::Offered{path, name, true};
}

// ---- The overlay ------------------------------------------------------------------------------------

AttachmentDropOverlay::AttachmentDropOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(lines().join(u' '));
    hide();
}

void AttachmentDropOverlay::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    setAccessibleName(lines().join(u' '));
    update();
}

QStringList AttachmentDropOverlay::lines() const
{
    QStringList shown{QStringLiteral("Drop to attach to this meeting")};
    if (m_recording)
        shown << QStringLiteral("Marks this moment in the transcript");
    return shown;
}

void AttachmentDropOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ui::accentColor(palette());
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);

    QColor fill = accent;
    fill.setAlphaF(0.06);
    QPainterPath outline;
    outline.addRoundedRect(area.adjusted(1, 1, -1, -1), 12, 12);
    p.fillPath(outline, fill);
    QPen dashed(accent, 2);
    dashed.setDashPattern({4.0, 2.5}); // 8 on, 5 off at a width of 2
    p.setPen(dashed);
    p.drawPath(outline);

    // The panel: the paperclip, the title and, while recording, the second line, 6 px apart.
    QFont titleFont = ui::largerFont(font(), 3, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics bodyMetrics(font());
    const int symbol = 34;
    const QString title = lines().first();
    int width = titleMetrics.horizontalAdvance(title);
    int height = symbol + 6 + titleMetrics.height();
    if (m_recording) {
        width = std::max(width, bodyMetrics.horizontalAdvance(lines().at(1)));
        height += 6 + bodyMetrics.height();
    }
    QRectF panel(0, 0, width + 40, height + 40);
    panel.moveCenter(area.center());
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    QPainterPath panelPath;
    panelPath.addRoundedRect(panel, 10, 10);
    p.fillPath(panelPath, material);

    qreal y = panel.top() + 20;
    const QPixmap clip =
        ui::symbolPixmap(QStringLiteral("paperclip"), palette().color(QPalette::WindowText), symbol, devicePixelRatioF());
    p.drawPixmap(QPointF(panel.center().x() - symbol / 2.0, y), clip);
    y += symbol + 6;
    p.setFont(titleFont);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(panel.left(), y, panel.width(), titleMetrics.height()), Qt::AlignCenter, title);
    y += titleMetrics.height() + 6;
    if (m_recording) {
        p.setFont(font());
        p.setPen(ui::inkColor(palette(), ui::Ink::secondary));
        p.drawText(QRectF(panel.left(), y, panel.width(), bodyMetrics.height()), Qt::AlignCenter, lines().at(1));
    }
}

// ---- The target -------------------------------------------------------------------------------------

AttachmentDropTarget::AttachmentDropTarget(QWidget* page, MeetingEdits* edits,
                                           std::function<SessionStore::MeetingPtr()> meeting)
    : QObject(page), m_page(page), m_edits(edits), m_meeting(std::move(meeting)),
      m_overlay(new AttachmentDropOverlay(page))
{
    page->setAcceptDrops(true);
    page->installEventFilter(this);
}

void AttachmentDropTarget::place()
{
    m_overlay->setGeometry(m_page->rect());
    m_overlay->raise();
}

bool AttachmentDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_page)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        if (m_overlay->isVisible())
            place();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const auto meeting = m_meeting();
        if (!m_edits || !meeting || !drag->mimeData() || !takesDrop(*drag->mimeData())) {
            drag->ignore();
            m_overlay->hide();
            return true;
        }
        // Only ever a copy: a move would let the source delete what it handed over.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        m_overlay->setRecording(meeting->state() == SessionState::recording);
        if (!m_overlay->isVisible()) {
            place();
            m_overlay->show();
        }
        return true;
    }
    case QEvent::DragLeave:
        m_overlay->hide();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        m_overlay->hide();
        if (!m_edits || !m_meeting() || !drop->mimeData() || !takesDrop(*drop->mimeData())) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        take(*drop->mimeData());
        return true;
    }
    default:
        return false;
    }
}

void AttachmentDropTarget::take(const QMimeData& data)
{
    const SessionStore::MeetingPtr meeting = m_meeting();
    std::vector<DroppedItem> items = droppedItems(data);
    ++m_pending;
    QPointer<AttachmentDropTarget> self(this);
    const QString dropCopies = SessionAttachments::dropCopiesFolder();
    // The data is written off the main thread; the results come back in the drop's order.
    (void)QtConcurrent::run([self, meeting, dropCopies, items = std::move(items)] {
        std::vector<SessionAttachments::Offered> sources;
        QStringList notes;
        for (const DroppedItem& item : items) {
            if (const auto* file = std::get_if<SessionAttachments::Offered>(&item)) {
                sources.push_back(*file);
                continue;
            }
            auto written = writeDroppedData(std::get<DroppedData>(item), dropCopies);
            if (auto* source = std::get_if<SessionAttachments::Offered>(&written))
                sources.push_back(std::move(*source));
            else
                notes << std::get<QString>(written);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, meeting, sources = std::move(sources), notes = std::move(notes)] {
                if (!self || !self->m_edits) {
                    SessionAttachments::removeTemporarySources(sources);
                    return;
                }
                --self->m_pending;
                for (const QString& note : notes)
                    self->m_edits->addAttachmentNote(meeting, note);
                self->m_edits->attachFiles(sources, meeting);
                emit self->dropped();
            },
            Qt::QueuedConnection);
    });
}

} // namespace nalto::ui
