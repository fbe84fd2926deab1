#include "nalto/ui/settings/settings_parts.h"

#include "nalto/ui/kit/view_style.h"

#include <QLabel>
#include <QPushButton>

namespace nalto::ui {

QLabel* captionLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::smallerFont(label->font(), 2));
    return label;
}

void setTextTint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QPushButton* rowButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(ui::smallerFont(button->font(), 1));
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

} // namespace nalto::ui
