#include "nalto/ui/kit/view_style.h"

#include "nalto/ui/kit/symbol_icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace nalto::ui {

QColor inkColor(const QPalette& palette, Ink ink)
{
    QColor color = palette.color(QPalette::WindowText);
    switch (ink) {
    case Ink::primary:
        break;
    case Ink::secondary:
        color.setAlphaF(0.6);
        break;
    case Ink::tertiary:
        color.setAlphaF(0.38);
        break;
    case Ink::quaternary:
        color.setAlphaF(0.2);
        break;
    }
    return color;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    return label;
}

void setInk(QWidget* widget, Ink ink)
{
    setTint(widget, inkColor(widget->palette(), ink));
}

void setTint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QColor accentColor(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

namespace {

double relativeLuminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

QColor mixedColor(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor accentTextColor(const QPalette& palette, const QColor& behind)
{
    constexpr double readable = 4.5;
    const QColor accent = accentColor(palette).toRgb();
    const QColor toward = relativeLuminance(behind) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    QColor color = accent;
    for (int step = 1; step <= 10 && contrastRatio(color, behind) < readable; ++step)
        color = mixedColor(accent, toward, step / 10.0);
    return color;
}

QColor systemRed()
{
    return QColor(0xE5, 0x39, 0x35);
}

QColor systemOrange()
{
    return QColor(0xF5, 0x8A, 0x07);
}

QColor systemGreen()
{
    return QColor(0x34, 0xA8, 0x53);
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor speakerColor(const QPalette& palette, int slot)
{
    static const QColor light[speakerColorCount] = {
        QColor(0x00, 0x7A, 0xFF), QColor(0x28, 0xA7, 0x45), QColor(0xF5, 0x8A, 0x07), QColor(0xAF, 0x52, 0xDE),
        QColor(0xFF, 0x2D, 0x55), QColor(0x30, 0xB0, 0xC7), QColor(0x58, 0x56, 0xD6), QColor(0xA2, 0x84, 0x5E)};
    static const QColor dark[speakerColorCount] = {
        QColor(0x0A, 0x84, 0xFF), QColor(0x30, 0xD1, 0x58), QColor(0xFF, 0x9F, 0x0A), QColor(0xBF, 0x5A, 0xF2),
        QColor(0xFF, 0x37, 0x5F), QColor(0x40, 0xC8, 0xE0), QColor(0x5E, 0x5C, 0xE6), QColor(0xAC, 0x8E, 0x68)};
    const int index = ((slot % speakerColorCount) + speakerColorCount) % speakerColorCount;
    return isDarkPalette(palette) ? dark[index] : light[index];
}

QColor orangeColor(const QPalette& palette)
{
    return speakerColor(palette, 2);
}

QColor purpleColor(const QPalette& palette)
{
    return speakerColor(palette, 3);
}

QColor findCurrentColor(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xE6, 0x00);
}

QColor findMatchColor(const QPalette& palette)
{
    QColor yellow = isDarkPalette(palette) ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    yellow.setAlphaF(0.3);
    return yellow;
}

QFont digitsFont(const QFont& base)
{
    const QFont caption = smallerFont(base, 2);
    const QFontMetricsF metrics(caption);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    bool equal = true;
    for (char digit = '1'; digit <= '9' && equal; ++digit)
        equal = qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), advance);
    if (equal)
        return caption;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (caption.pointSizeF() > 0)
        fixed.setPointSizeF(caption.pointSizeF());
    else if (caption.pixelSize() > 0)
        fixed.setPixelSize(caption.pixelSize());
    return fixed;
}

QFont smallerFont(const QFont& base, qreal points)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max<qreal>(font.pointSizeF() - points, 6));
    return font;
}

QFont largerFont(const QFont& base, qreal points, QFont::Weight weight)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + points);
    font.setWeight(weight);
    return font;
}

bool showsFocusRing(const QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setInk(line, Ink::quaternary);
    return line;
}

namespace {

// A widget's place in a layout, widened by fixed amounts on either side: the layout sizes it as
// that much narrower, and it is given that much more on each side.
class OutsetItem final : public QWidgetItem {
public:
    OutsetItem(QWidget* widget, int left, int right) : QWidgetItem(widget), m_left(left), m_right(right) {}

    QSize sizeHint() const override { return narrower(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return narrower(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return narrower(QWidgetItem::maximumSize()); }
    int heightForWidth(int width) const override { return QWidgetItem::heightForWidth(width + m_left + m_right); }
    int minimumHeightForWidth(int width) const override
    {
        return QWidgetItem::minimumHeightForWidth(width + m_left + m_right);
    }
    void setGeometry(const QRect& rect) override { QWidgetItem::setGeometry(rect.adjusted(-m_left, 0, m_right, 0)); }
    QRect geometry() const override { return QWidgetItem::geometry().adjusted(m_left, 0, -m_right, 0); }

private:
    QSize narrower(QSize size) const
    {
        if (size.width() < QWIDGETSIZE_MAX)
            size.setWidth(std::max(0, size.width() - m_left - m_right));
        return size;
    }

    int m_left;
    int m_right;
};

} // namespace

void addOutset(QBoxLayout* layout, QWidget* widget, int left, int right, int stretch)
{
    // Added as usual first (the widget becomes the layout's and shows with it), then given its wider place.
    layout->addWidget(widget, stretch);
    const int index = layout->indexOf(widget);
    delete layout->takeAt(index);
    layout->insertItem(index, new OutsetItem(widget, left, right));
    layout->setStretch(index, stretch);
}

QLabel* symbolLabel(const QString& systemImage, const QColor& tint, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const int size = QFontMetrics(font).height();
    label->setPixmap(symbolPixmap(systemImage, tint, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setAccessibleName(QString());
    return label;
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QPalette link = palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    setPalette(link);
    // A link has no bezel: only the text, flush with the column.
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
}

namespace {

// A row button is one element to assistive technology: a button with its own name, description and
// press action; the views on its face are not announced.
class RowButtonAccessible : public QAccessibleWidget {
public:
    explicit RowButtonAccessible(RowButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<RowButton*>(widget())->click();
    }
};

QAccessibleInterface* rowButtonAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(RowButton::staticMetaObject.className()) && object && object->isWidgetType())
        return new RowButtonAccessible(static_cast<RowButton*>(object));
    return nullptr;
}

} // namespace

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize RowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void RowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown()) {
        QColor fill = inkColor(palette(), Ink::primary);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(face, 6, 6);
    }
    if (showsFocusRing(this)) {
        painter.setPen(QPen(accentColor(palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(face, 6, 6);
    }
}

} // namespace nalto::ui
