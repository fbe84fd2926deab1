#include "nalto/ui/kit/wrapping_label.h"

#include <QEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>

#include <cmath>

namespace nalto::ui {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

WrappingLabel::~WrappingLabel() = default;

WrappingLabel::Source WrappingLabel::source() const
{
    return {text(),       textFormat(),          alignment(),    wordWrap(),
            indent(),     margin(),              frameWidth(),   minimumSize(),
            contentsMargins(), textInteractionFlags(), sizePolicy()};
}

void WrappingLabel::follow() const
{
    Source now = source();
    if (now == m_source)
        return;
    // The size policy only tells which least size QLabel gives; the heights stay.
    const bool sameText = now.text == m_source.text && now.format == m_source.format && now.wordWrap == m_source.wordWrap
                          && now.indent == m_source.indent && now.margin == m_source.margin
                          && now.frameWidth == m_source.frameWidth && now.minimumSize == m_source.minimumSize
                          && now.contents == m_source.contents && now.interaction == m_source.interaction
                          && now.alignment == m_source.alignment;
    if (sameText) {
        m_source = std::move(now);
        m_hint.reset();
        m_least.reset();
        return;
    }
    Worked before{std::move(m_source), m_answers, m_hint, m_least};
    if (m_before && m_before->source == now) {
        m_answers = m_before->answers;
        m_hint = m_before->hint;
        m_least = m_before->least;
    } else {
        m_answers.fill({});
        m_hint.reset();
        m_least.reset();
    }
    m_before = std::move(before);
    m_source = std::move(now);
    m_document.reset();
}

bool WrappingLabel::keepsDocument() const
{
    // An empty text QLabel answers without a document, and an unset one as no text at all.
    if (m_source.text.isEmpty())
        return false;
    const bool rich = m_source.format == Qt::RichText
                      || (m_source.format == Qt::AutoText && Qt::mightBeRichText(m_source.text));
    return rich || (m_source.interaction & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

QSize WrappingLabel::sizeFor(int width) const
{
    // QLabel's own arithmetic around its document, which is laid out here once for the width.
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins contents = contentsMargins();
    const QSize contentsMargin(contents.left() + contents.right(), contents.top() + contents.bottom());
    int hextra = 2 * margin();
    int vextra = hextra;
    // QLabel keeps its text flags beside its alignment and hands both to its document.
    const auto align = Qt::Alignment(int(alignment()) | Qt::TextExpandTabs | (wordWrap() ? Qt::TextWordWrap : 0));
    if (!m_document) {
        m_document = std::make_unique<QTextDocument>();
        m_document->setUndoRedoEnabled(false);
        m_document->setDefaultFont(font());
        const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
        if (rich)
            m_document->setHtml(text());
        else
            m_document->setPlainText(text());
        m_document->setUndoRedoEnabled(false);
        QTextOption option = m_document->defaultTextOption();
        option.setAlignment(align);
        option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        m_document->setDefaultTextOption(option);
        QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
        frame.setMargin(0);
        m_document->rootFrame()->setFrameFormat(frame);
    }
    const Qt::Alignment visual =
        QStyle::visualAlignment(m_document->defaultTextOption().textDirection(), align);
    int m = indent();
    if (m < 0 && frameWidth())
        m = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    if (m > 0) {
        if ((visual & Qt::AlignLeft) || (visual & Qt::AlignRight))
            hextra += m;
        if ((visual & Qt::AlignTop) || (visual & Qt::AlignBottom))
            vextra += m;
    }
    if (wordWrap()) {
        if (width >= 0)
            m_document->setTextWidth(std::max(width - hextra - contentsMargin.width(), 0));
        else
            m_document->adjustSize();
    } else {
        m_document->setTextWidth(-1);
    }
    ++m_layouts;
    const QSizeF size = m_document->size();
    const QSize text(int(std::ceil(size.width())), int(std::ceil(size.height())));
    return (QSize(text.width() + hextra, text.height() + vextra) + contentsMargin).expandedTo(minimumSize());
}

QSize WrappingLabel::minimumSizeHint() const
{
    follow();
    if (!keepsDocument())
        return QLabel::minimumSizeHint();
    if (!m_least) {
        ensurePolished();
        // As QLabel works it out: the hint at its own width, one line's height, the widest word.
        m_hint = sizeFor(-1);
        QSize least(sizeFor(0).width(), sizeFor(QWIDGETSIZE_MAX).height());
        if (m_hint->height() < least.height())
            least.setHeight(m_hint->height());
        m_least = least;
    }
    return *m_least;
}

QSize WrappingLabel::sizeHint() const
{
    follow();
    if (!keepsDocument())
        return QLabel::sizeHint();
    if (!m_hint)
        (void)WrappingLabel::minimumSizeHint();
    return *m_hint;
}

int WrappingLabel::heightForWidth(int width) const
{
    follow();
    for (const Answer& answer : m_answers)
        if (answer.width == width)
            return answer.height;
    const int height = keepsDocument() ? sizeFor(width).height() : QLabel::heightForWidth(width);
    m_answers[m_next] = {width, height};
    m_next = (m_next + 1) % m_answers.size();
    return height;
}

bool WrappingLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        m_answers.fill({});
        m_hint.reset();
        m_least.reset();
        m_before.reset();
        m_document.reset();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace nalto::ui
