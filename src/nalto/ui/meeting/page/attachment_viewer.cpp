#include "nalto/ui/meeting/page/attachment_viewer.h"

#include "nalto/attachments/attachment_kind.h"
#include "nalto/attachments/attachment_preview.h"
#include "nalto/attachments/attachment_reader.h"
#include "nalto/attachments/document_text.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/kit/window_placement.h"
#include "nalto/ui/meeting/attachment_previewer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace nalto::ui {

namespace {

constexpr double minimumZoom = 0.25;
constexpr double maximumZoom = 8;
constexpr double zoomStep = 1.25;
constexpr int pageGap = 12;
// The longest side an image, a frame or an office preview is decoded at.
constexpr int largestImage = 4096;

// Reading and decoding of the viewer's files, one at a time.
QThreadPool& viewerThread()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

QToolButton* toolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// ---- PDF pages --------------------------------------------------------------------------------------

// The pages one under another, each drawn on a worker the first time it comes into view at the
// current width.
class PdfPageColumn : public QWidget {
public:
    PdfPageColumn(AttachmentViewer& viewer, QScrollArea& area) : QWidget(&area), m_viewer(viewer), m_area(area)
    {
        m_thread.setMaxThreadCount(1);
    }
    ~PdfPageColumn() override
    {
        m_thread.clear();
        m_thread.waitForDone();
    }

    void setPages(std::shared_ptr<AttachmentPreview::PdfPages> pages)
    {
        m_pages = std::move(pages);
        m_drawn.clear();
        m_asked.clear();
        relayout();
    }

    void relayout()
    {
        const int width = std::max(100, int((m_area.viewport()->width() - 2 * pageGap) * m_viewer.zoom()));
        if (width != m_width) {
            m_width = width;
            m_drawn.clear();
            m_asked.clear();
        }
        int height = pageGap;
        m_tops.clear();
        for (int i = 0; m_pages && i < m_pages->count(); ++i) {
            m_tops.push_back(height);
            height += pageHeight(i) + pageGap;
        }
        setFixedSize(m_width + 2 * pageGap, height);
        update();
    }

    int pageHeight(int index) const
    {
        const QSizeF size = m_pages->pageSize(index);
        return std::max(1, int(m_width * size.height() / size.width()));
    }
    int top(int index) const { return index >= 0 && index < int(m_tops.size()) ? m_tops[std::size_t(index)] : 0; }
    bool drawn(int index) const { return m_drawn.contains(index); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        if (!m_pages)
            return;
        const qreal ratio = devicePixelRatioF();
        for (int i = 0; i < m_pages->count(); ++i) {
            const QRect page(pageGap, m_tops[std::size_t(i)], m_width, pageHeight(i));
            if (!page.intersects(event->rect()))
                continue;
            p.fillRect(page, Qt::white);
            if (const auto found = m_drawn.constFind(i); found != m_drawn.constEnd())
                p.drawImage(page, *found);
            else
                ask(i, int(m_width * ratio));
        }
    }

private:
    void ask(int index, int pixelWidth)
    {
        if (m_asked.contains(index))
            return;
        m_asked.insert(index);
        QPointer<PdfPageColumn> self(this);
        const int width = m_width;
        (void)QtConcurrent::run(&m_thread, [self, pages = m_pages, index, pixelWidth, width] {
            std::optional<QImage> image = pages->render(index, pixelWidth);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, pages, index, width, image = std::move(image)] {
                    // A page drawn for another file or another width is dropped.
                    if (!self || self->m_pages != pages || self->m_width != width || !image)
                        return;
                    self->m_drawn.insert(index, *image);
                    self->update(QRect(pageGap, self->top(index), width, self->pageHeight(index)));
                    emit self->m_viewer.contentChanged();
                },
                Qt::QueuedConnection);
        });
    }

    AttachmentViewer& m_viewer;
    QScrollArea& m_area;
    QThreadPool m_thread;
    std::shared_ptr<AttachmentPreview::PdfPages> m_pages;
    int m_width = 0;
    std::vector<int> m_tops;
    QHash<int, QImage> m_drawn;
    QSet<int> m_asked;
};

// ---- The viewer -------------------------------------------------------------------------------------

struct AttachmentViewer::Loaded {
    Shown shown = Shown::unavailable;
    QImage image;
    QString text;
    std::shared_ptr<AttachmentPreview::PdfPages> pages;
};

AttachmentViewer::AttachmentViewer(AttachmentPreviewer& previewer, QWidget* parent,
                                   std::function<void(const QUrl&)> openExternally)
    : QWidget(parent, Qt::Window), m_previewer(previewer), m_openExternally(std::move(openExternally))
{
    setObjectName(QStringLiteral("attachmentViewer"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 620);
    // A preview opens over the window it was asked for from (the dashboard).
    ui::keepOnScreen(*this, ui::Opening::centred,
                            [this]() -> QWidget* { return parentWidget() ? parentWidget()->window() : nullptr; });
    if (!m_openExternally)
        m_openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    m_title = new QLabel(bar);
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    row->addWidget(m_title, 1);
    m_zoomOut = toolButton(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"), bar);
    m_fit = toolButton(QStringLiteral("Fit"), QStringLiteral("Fit to Window"), bar);
    m_zoomIn = toolButton(QStringLiteral("+"), QStringLiteral("Zoom In"), bar);
    m_openButton = new QPushButton(QStringLiteral("Open in Default App"), bar);
    m_openButton->setAccessibleName(QStringLiteral("Open in Default App"));
    for (QWidget* w : std::initializer_list<QWidget*>{m_zoomOut, m_fit, m_zoomIn, m_openButton})
        row->addWidget(w);
    layout->addWidget(bar);
    layout->addWidget(ui::divider(this));

    m_stack = new QStackedWidget(this);
    m_message = new QLabel(m_stack);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    ui::setInk(m_message, ui::Ink::secondary);
    m_stack->addWidget(m_message);
    m_imageArea = new QScrollArea(m_stack);
    m_imageArea->setAlignment(Qt::AlignCenter);
    m_imageArea->setFrameShape(QFrame::NoFrame);
    m_imageLabel = new QLabel;
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setAccessibleName(QStringLiteral("Image"));
    m_imageArea->setWidget(m_imageLabel);
    m_stack->addWidget(m_imageArea);
    m_pageArea = new QScrollArea(m_stack);
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Pages fit the width left beside the scroll bar: a bar that came and went with the pages'
    // height would leave them wider than the view at the fitting zoom.
    m_pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pageColumn = new PdfPageColumn(*this, *m_pageArea);
    m_pageColumn->setAccessibleName(QStringLiteral("Pages"));
    m_pageArea->setWidget(m_pageColumn);
    m_stack->addWidget(m_pageArea);
    m_textView = new QPlainTextEdit(m_stack);
    m_textView->setReadOnly(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setAccessibleName(QStringLiteral("Text"));
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_stack->addWidget(m_textView);
    layout->addWidget(m_stack, 1);

    connect(m_zoomIn, &QToolButton::clicked, this, [this] { setZoom(m_zoom * zoomStep); });
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { setZoom(m_zoom / zoomStep); });
    connect(m_fit, &QToolButton::clicked, this, [this] { setZoom(1); });
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        if (!m_path.isEmpty())
            m_openExternally(QUrl::fromLocalFile(m_path));
    });
    connect(&m_previewer, &AttachmentPreviewer::changed, this, &AttachmentViewer::follow);
    show(Shown::nothing);
}

AttachmentViewer::~AttachmentViewer() = default;

const QImage& AttachmentViewer::image() const
{
    return m_image;
}

QString AttachmentViewer::text() const
{
    return m_shown == Shown::text ? m_textView->toPlainText() : QString();
}

int AttachmentViewer::pageCount() const
{
    return m_pages ? m_pages->count() : 0;
}

bool AttachmentViewer::pageDrawn(int index) const
{
    return m_shown == Shown::pages && m_pageColumn->drawn(index);
}

void AttachmentViewer::scrollToPage(int index)
{
    if (m_shown != Shown::pages)
        return;
    m_pageArea->verticalScrollBar()->setValue(m_pageColumn->top(index) - pageGap);
}

void AttachmentViewer::follow()
{
    const std::optional<QString>& url = m_previewer.url();
    if (!url) {
        m_path.clear();
        m_image = {};
        m_pages.reset();
        m_pageColumn->setPages(nullptr);
        m_textView->clear();
        show(Shown::nothing);
        if (isVisible())
            hide();
        return;
    }
    if (*url == m_path)
        return;
    load(*url);
    QWidget::show();
    raise();
    activateWindow();
}

void AttachmentViewer::load(const QString& path)
{
    m_path = path;
    m_zoom = 1;
    m_title->setText(QFileInfo(path).fileName());
    setWindowTitle(QFileInfo(path).fileName());
    show(Shown::loading);
    QPointer<AttachmentViewer> self(this);
    (void)QtConcurrent::run(&viewerThread(), [self, path] {
        auto result = std::make_shared<Loaded>();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const QString name = QFileInfo(path).fileName();
            const QString extension = QFileInfo(path).suffix().toLower();
            const auto kind = AttachmentKinds::fromFile(extension, platform::UniformType::forExtension(extension))
                                  .value_or(AttachmentKind::Document);
            if (kind == AttachmentKind::Pdf) {
                if (auto pages = AttachmentPreview::PdfPages::open(bytes)) {
                    result->pages = std::move(pages);
                    result->shown = Shown::pages;
                }
            } else if (kind == AttachmentKind::Text) {
                // Shown as text, never rendered: HTML could run script, XML and JSON are read as written.
                if (extension == QLatin1String("rtf")) {
                    if (auto text = DocumentText::rtfText(bytes).text) {
                        result->text = *text;
                        result->shown = Shown::text;
                    }
                } else {
                    result->text = AttachmentReader::decodePlainText(bytes);
                    result->shown = Shown::text;
                }
            } else if (auto image = AttachmentPreview::draw(bytes, kind, name, largestImage)) {
                result->image = *image;
                result->shown = Shown::image;
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, result] {
                if (self)
                    self->loaded(path, result);
            },
            Qt::QueuedConnection);
    });
}

void AttachmentViewer::loaded(const QString& path, const std::shared_ptr<Loaded>& result)
{
    if (path != m_path)
        return; // another file was asked for since
    m_image = result->image;
    m_pages = result->pages;
    switch (result->shown) {
    case Shown::image:
        show(Shown::image);
        showImage();
        break;
    case Shown::pages:
        show(Shown::pages);
        m_pageColumn->setPages(m_pages);
        break;
    case Shown::text:
        m_textView->setPlainText(result->text);
        show(Shown::text);
        break;
    default:
        show(Shown::unavailable);
        break;
    }
    emit contentChanged();
}

void AttachmentViewer::show(Shown what)
{
    m_shown = what;
    const bool zooms = what == Shown::image || what == Shown::pages;
    m_zoomIn->setEnabled(zooms && m_zoom < maximumZoom);
    m_zoomOut->setEnabled(zooms && m_zoom > minimumZoom);
    m_fit->setEnabled(zooms && m_zoom != 1);
    m_openButton->setEnabled(!m_path.isEmpty());
    switch (what) {
    case Shown::nothing:
        m_message->clear();
        m_stack->setCurrentWidget(m_message);
        break;
    case Shown::loading:
        m_message->setText(QStringLiteral("Loading\u2026"));
        m_stack->setCurrentWidget(m_message);
        break;
    case Shown::unavailable:
        m_message->setText(QStringLiteral("This file can't be shown here. Open it in the default app to see it."));
        m_stack->setCurrentWidget(m_message);
        break;
    case Shown::image:
        m_stack->setCurrentWidget(m_imageArea);
        break;
    case Shown::pages:
        m_stack->setCurrentWidget(m_pageArea);
        break;
    case Shown::text:
        m_stack->setCurrentWidget(m_textView);
        break;
    }
}

void AttachmentViewer::setZoom(double zoom)
{
    zoom = std::clamp(zoom, minimumZoom, maximumZoom);
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    if (m_shown == Shown::image)
        showImage();
    else if (m_shown == Shown::pages)
        m_pageColumn->relayout();
    show(m_shown);
}

void AttachmentViewer::showImage()
{
    if (m_image.isNull())
        return;
    // Zoom 1 fits the image in the window without enlarging it.
    const QSize room = m_imageArea->viewport()->size() - QSize(2, 2);
    const QSize fitted = m_image.size().boundedTo(m_image.size().scaled(room, Qt::KeepAspectRatio));
    const QSize size = (QSizeF(fitted) * m_zoom).toSize().expandedTo(QSize(1, 1));
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(m_image.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    m_imageLabel->setPixmap(pixmap);
    m_imageLabel->resize(size);
}

void AttachmentViewer::closeEvent(QCloseEvent* event)
{
    // Closing ends the preview: the previewer deletes its copy.
    m_previewer.setUrl(std::nullopt);
    QWidget::closeEvent(event);
}

void AttachmentViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_shown == Shown::image)
        showImage();
    else if (m_shown == Shown::pages)
        m_pageColumn->relayout();
}

void AttachmentViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            return setZoom(m_zoom * zoomStep);
        if (event->key() == Qt::Key_Minus)
            return setZoom(m_zoom / zoomStep);
        if (event->key() == Qt::Key_0)
            return setZoom(1);
    }
    QWidget::keyPressEvent(event);
}

} // namespace nalto::ui
