#include "nalto/ui/kit/wrapping_label.h"

#include <QEvent>

namespace nalto::ui {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

WrappingLabel::Source WrappingLabel::source() const
{
    return {text(), textFormat(), alignment(), wordWrap(), indent(), margin(), minimumSize(), textInteractionFlags()};
}

int WrappingLabel::heightForWidth(int width) const
{
    Source now = source();
    if (now != m_source) {
        m_source = std::move(now);
        m_answers.fill({});
    }
    for (const Answer& answer : m_answers)
        if (answer.width == width)
            return answer.height;
    const int height = QLabel::heightForWidth(width);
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
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace nalto::ui
