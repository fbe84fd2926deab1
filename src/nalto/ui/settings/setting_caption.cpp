#include "nalto/ui/settings/setting_caption.h"

#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

// A wrapping line that asks for its whole width on one line and gives way to as narrow as a word,
// taking more lines: a plain wrapping label settles for a width of its own choosing.
class CaptionLine : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const int width = fontMetrics().horizontalAdvance(text()) + 2 * margin() + 1;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // As tall as one line: the layout asks heightForWidth() for the width it gives.
        return QSize(std::min(sizeHint().width(), fontMetrics().averageCharWidth() * 12), sizeHint().height());
    }
};

} // namespace

SettingCaption::SettingCaption(const QString& text, std::optional<QString> detail, std::optional<QFont> font,
                               QWidget* parent)
    : QWidget(parent), m_detail(std::move(detail))
{
    setFont(font.value_or(ui::smallerFont(this->font(), 2)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_line = new CaptionLine(text, this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Minimum);
    wraps.setHeightForWidth(true);
    m_line->setSizePolicy(wraps);
    ui::setInk(m_line, ui::Ink::secondary);
    layout->addWidget(m_line, 0, Qt::AlignTop);
    if (!m_detail) {
        layout->addStretch(1);
        return;
    }
    m_info = new QToolButton(this);
    m_info->setAutoRaise(true);
    m_info->setCursor(Qt::ArrowCursor);
    m_info->setToolTip(QStringLiteral("More about this"));
    m_info->setAccessibleName(QStringLiteral("More about this"));
    const int side = QFontMetrics(this->font()).height();
    m_info->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("info.circle"),
                                                  ui::inkColor(palette(), ui::Ink::secondary), side,
                                                  devicePixelRatioF())));
    m_info->setIconSize(QSize(side, side));
    m_info->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(m_info, &QToolButton::clicked, this, &SettingCaption::toggleDetail);
    layout->addWidget(m_info, 0, Qt::AlignTop);
    layout->addStretch(1);
}

QFrame* SettingCaption::detailPopover() const
{
    return isShowingDetail() ? m_popover : nullptr;
}

bool SettingCaption::isShowingDetail() const
{
    return m_popover && m_popover->isVisible();
}

void SettingCaption::toggleDetail()
{
    if (isShowingDetail()) {
        m_popover->close();
        return;
    }
    if (!m_popover) {
        m_popover = new QFrame(this, Qt::Popup);
        m_popover->setFrameShape(QFrame::StyledPanel);
        // The press that closes the popover over the button must not open it again.
        m_popover->setAttribute(Qt::WA_NoMouseReplay);
        m_popover->setAccessibleName(QStringLiteral("More about this"));
        auto* layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(detailInset, detailInset, detailInset, detailInset);
        auto* text = new QLabel(*m_detail, m_popover);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(ui::smallerFont(m_popover->font(), 1)); // the callout font
        text->setFixedWidth(detailWidth);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(text);
    }
    m_popover->adjustSize();
    // Under the button, its middle over the button's.
    const QPoint below = m_info->mapToGlobal(QPoint(m_info->width() / 2, m_info->height()));
    QPoint at(below.x() - m_popover->width() / 2, below.y());
    if (const QScreen* screen = m_info->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - m_popover->width())));
    }
    m_popover->move(at);
    m_popover->show();
}

SettingLabel::SettingLabel(const QString& title, const QString& caption, std::optional<QString> detail,
                           QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_caption = new SettingCaption(caption, std::move(detail), std::nullopt, this);
    layout->addWidget(m_title);
    layout->addWidget(m_caption);
}

} // namespace nalto::ui
