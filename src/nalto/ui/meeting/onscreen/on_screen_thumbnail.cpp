#include "nalto/ui/meeting/onscreen/on_screen_thumbnail.h"

#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace nalto::ui {

namespace {

// Thumbnails are read at low priority, a few at a time, apart from the app's other work.
QThreadPool& thumbnailPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        made->setThreadPriority(QThread::LowPriority);
        return made;
    }();
    return *pool;
}

} // namespace

OnScreenThumbnail::OnScreenThumbnail(const QUuid& attachment, const QUuid& meeting, const QString& fileName,
                                     Reader reader, QWidget* parent)
    : QWidget(parent), m_attachment(attachment), m_meeting(meeting), m_reader(std::move(reader))
{
    setObjectName(QStringLiteral("onScreenThumbnail"));
    setFixedSize(36, 24);
    setCursor(Qt::PointingHandCursor);
    setToolTip(fileName.toHtmlEscaped());
    setAccessibleName(fileName);
    setAccessibleDescription(QStringLiteral("Opens the file"));
}

void OnScreenThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void OnScreenThumbnail::load()
{
    if (m_started || !m_reader)
        return;
    m_started = true;
    QPointer<OnScreenThumbnail> self(this);
    (void)QtConcurrent::run(&thumbnailPool(), [self, reader = m_reader, attachment = m_attachment, meeting = m_meeting] {
        QImage image;
        if (const auto bytes = reader(attachment, meeting))
            image = QImage::fromData(*bytes);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image] {
                // A row that went away meanwhile drops what was read for it.
                if (!self)
                    return;
                self->m_finished = true;
                self->m_image = image;
                self->update();
                emit self->loaded();
            },
            Qt::QueuedConnection);
    });
}

void OnScreenThumbnail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = QRectF(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 3, 3);
    if (m_image.isNull()) {
        const int side = 16;
        const QPixmap symbol = ui::symbolPixmap(
            QStringLiteral("photo"), ui::inkColor(palette(), ui::Ink::secondary), side, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
    } else {
        // Scaled to fill, the overflow cropped.
        const QSizeF filled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), filled);
        target.moveCenter(frame.center());
        p.save();
        p.setClipPath(rounded);
        p.drawImage(target, m_image);
        p.restore();
    }
    QPainterPath edge;
    edge.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(ui::inkColor(palette(), ui::Ink::quaternary), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(edge);
}

void OnScreenThumbnail::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace nalto::ui
