#pragma once
// The standard text styles and fonts the dashboard's views draw with: the secondary, tertiary and
// quaternary inks over the palette's text colour, the accent, the callout and caption sizes, a symbol
// as tall as a line, and the link-style button.

#include <QColor>
#include <QFont>
#include <QAbstractButton>
#include <QPushButton>
#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QPalette;
class QWidget;

namespace nalto::ui {

enum class Ink { primary, secondary, tertiary, quaternary };

// The palette's text colour at the ink's strength.
QColor inkColor(const QPalette& palette, Ink ink);
// Draws the widget's text (a label's, a button's) in the ink, or in `color`.
void setInk(QWidget* widget, Ink ink);
void setTint(QWidget* widget, const QColor& color);
// A label that shows `text` as it is, never as rich text; in `font` when one is given.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
// The palette's accent (its highlight colour).
QColor accentColor(const QPalette& palette);
// The accent as the colour of text on `behind`: lightened on a dark ground, darkened on a light one,
// as far as it takes to be read (a contrast of 4.5 : 1). A desktop's dark accent on a dark scheme
// would otherwise sink into its ground.
QColor accentTextColor(const QPalette& palette, const QColor& behind);
// The opaque colour `t` of the way from `from` to `to` (0: `from`, 1: `to`).
QColor mixedColor(const QColor& from, const QColor& to, double t);
// The contrast of two opaque colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// The signal colours of recording and of warnings, and the green of what is done.
QColor systemRed();
QColor systemOrange();
QColor systemGreen();

// Whether the palette is a dark scheme (its window darker than its text).
bool isDarkPalette(const QPalette& palette);
// The colours of remote speakers' names, by palette slot (0 … 7, wrapping): blue, green, orange,
// purple, pink, teal, indigo, brown; the dark scheme's lighter values under a dark palette.
QColor speakerColor(const QPalette& palette, int slot);
inline constexpr int speakerColorCount = 8;
// Orange and purple in the palette's scheme.
QColor orangeColor(const QPalette& palette);
QColor purpleColor(const QPalette& palette);
// Find's marks: the current hit's background (drawn under black text) and every other hit's.
QColor findCurrentColor(const QPalette& palette);
QColor findMatchColor(const QPalette& palette);

// The font `points` smaller (the callout font is 1 smaller, the caption font 2), never below 6 points.
QFont smallerFont(const QFont& base, qreal points);
// The font `points` larger in the given weight (the title fonts).
QFont largerFont(const QFont& base, qreal points, QFont::Weight weight);

// The font columns of times are drawn and measured in: the caption font of `base` when its ten digits
// take equal advances, else the system's fixed-pitch font at that size.
QFont digitsFont(const QFont& base);

// Whether a widget that draws its own focus ring shows it now: while it has the focus and the keyboard
// brought the focus into its window (Tab and the like), as the style's own controls do. Focus given by
// a click or by the window coming forward shows no ring.
bool showsFocusRing(const QWidget* widget);

// A thin horizontal rule in the quaternary ink, between parts of a pane.
QFrame* divider(QWidget* parent);

// Adds the widget to the layout reaching `left` and `right` pixels past the layout's sides into the
// room around it (its parent's margins): a row whose hover background extends beyond the text it lines
// up with. (A negative layout margin does not do this: a layout reads it as "the style's margin".)
void addOutset(QBoxLayout* layout, QWidget* widget, int left, int right, int stretch = 0);

// The symbol as tall as one line of the given font, so it sits beside a line of text; not announced.
QLabel* symbolLabel(const QString& systemImage, const QColor& tint, const QFont& font, QWidget* parent);

// A borderless button that reads as a link: the accent colour, a pointing hand.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);
};

// A plain button whose face is a row of views in its own layout (a symbol, texts): as large as that
// layout, no bezel, a faint fill while pressed and a ring while it has the keyboard focus. The views on
// it should let the mouse through (Qt::WA_TransparentForMouseEvents).
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nalto::ui
