#pragma once
// One attachment's small picture inside a fact row of the On screen card: the "photo" symbol until
// the sealed thumbnail has been read, unsealed and decoded on a worker, then the picture filling a
// 36 × 24 frame with rounded corners. The read starts when the thumbnail is first shown; a thumbnail
// that goes away drops its result, and one that cannot be read or decoded keeps the symbol. A click
// asks for the attachment to be opened. Main thread.

#include <QImage>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QByteArray;

namespace nalto::ui {

class OnScreenThumbnail : public QWidget {
    Q_OBJECT
public:
    // Reads an attachment's thumbnail bytes off the main thread: (attachment, meeting) → bytes.
    using Reader = std::function<std::optional<QByteArray>(const QUuid& attachment, const QUuid& meeting)>;

    OnScreenThumbnail(const QUuid& attachment, const QUuid& meeting, const QString& fileName, Reader reader,
                      QWidget* parent = nullptr);

    QSize sizeHint() const override { return {36, 24}; }
    // The decoded picture; null while the symbol shows.
    const QImage& image() const { return m_image; }
    // Whether the read has started / come back.
    bool isLoading() const { return m_started && !m_finished; }
    bool isLoaded() const { return m_finished; }

signals:
    void clicked();
    // The read came back (with or without a picture).
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load();

    QUuid m_attachment;
    QUuid m_meeting;
    Reader m_reader;
    QImage m_image;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace nalto::ui
