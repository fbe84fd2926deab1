#pragma once
// Small parts the settings pages build from: a caption-sized line for states and errors, the tint of
// such a line, and the small push button of a settings row. Main thread.

#include <QString>

class QColor;
class QLabel;
class QPushButton;
class QWidget;

namespace nalto::ui {

// A wrapping plain-text line in the caption font (the widget's font two points smaller).
QLabel* captionLine(const QString& text, QWidget* parent);

// Draws the widget's text in `color`.
void setTextTint(QWidget* widget, const QColor& color);

// A push button one point smaller than the window's, only as wide as its title, that Return does not
// press.
QPushButton* rowButton(const QString& text, QWidget* parent);

} // namespace nalto::ui
