#pragma once
// The window that shows the previewer's plain copy: images fitted with zoom (HEIC too), a PDF's pages
// drawn on a worker as they come into view, text kinds as read-only plain text (HTML, XML and JSON as
// their source, RTF as its text), a video's first frame, office files as their preview picture. The
// file is read and decoded on a worker; nothing is rendered that could run script, and the copy goes
// to another app only when the user asks ("Open in Default App"). Closing the window sets the
// previewer's `url` to none, which deletes the copy. Main thread.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QUrl;

namespace AttachmentPreview {
class PdfPages;
}

namespace nalto::ui {

class AttachmentPreviewer;
class PdfPageColumn;

class AttachmentViewer : public QWidget {
    Q_OBJECT
public:
    // What the viewer shows of a file.
    enum class Shown { nothing, loading, image, pages, text, unavailable };

    // `openExternally` hands a file to the desktop (QDesktopServices by default).
    explicit AttachmentViewer(AttachmentPreviewer& previewer, QWidget* parent = nullptr,
                              std::function<void(const QUrl&)> openExternally = {});
    ~AttachmentViewer() override;

    // The file shown (the previewer's url when it was last read).
    const QString& path() const { return m_path; }
    Shown shown() const { return m_shown; }
    // The image or frame shown, the text shown, the number of PDF pages.
    const QImage& image() const;
    QString text() const;
    int pageCount() const;
    // Whether the PDF page has been drawn; scrolls a PDF to a page.
    bool pageDrawn(int index) const;
    void scrollToPage(int index);
    // Zoom of images and pages: 1 fits the width.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // The controls, for tests.
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QToolButton* fitButton() const { return m_fit; }
    QPushButton* openButton() const { return m_openButton; }

signals:
    // What is shown changed (loaded, a page drawn).
    void contentChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Loaded;
    void follow();
    void load(const QString& path);
    void loaded(const QString& path, const std::shared_ptr<Loaded>& result);
    void showImage();
    void show(Shown what);

    AttachmentPreviewer& m_previewer;
    std::function<void(const QUrl&)> m_openExternally;
    QString m_path;
    Shown m_shown = Shown::nothing;
    double m_zoom = 1;
    QImage m_image;
    std::shared_ptr<AttachmentPreview::PdfPages> m_pages;

    QLabel* m_title = nullptr;
    QToolButton* m_zoomOut = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QToolButton* m_fit = nullptr;
    QPushButton* m_openButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_message = nullptr;
    QScrollArea* m_imageArea = nullptr;
    QLabel* m_imageLabel = nullptr;
    QScrollArea* m_pageArea = nullptr;
    PdfPageColumn* m_pageColumn = nullptr;
    QPlainTextEdit* m_textView = nullptr;
};

} // namespace nalto::ui
