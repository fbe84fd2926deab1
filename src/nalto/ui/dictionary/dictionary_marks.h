#pragma once
// The repairs of a transcript line as the reader meets them: each marked stretch drawn with a dotted
// underline in the secondary ink, and, when the pointer rests on one for a moment, a small bubble under
// it saying what the dictionary changed. Drawing and hit testing work on one QTextLayout of the line as
// drawn, so a list delegate can call the same functions as the line widget here. Offsets of marks count
// user-perceived characters of the line's text; the drawn line may carry a suffix after it
// (" (unclear)") that holds no mark. Main thread.

#include "nalto/dictionary/glossary_matcher.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPalette;

namespace nalto::ui {

using GlossaryMatcher::Mark;

// One line with its marks.
struct MarkedLine {
    QString text;      // the line's text, which the marks count in
    QString displayed; // the line as drawn: `text` and any suffix after it
    std::vector<Mark> marks;
    bool italic = false;
};

// The drawn line's formats: the dotted underline in the secondary ink on every mark's characters, and
// the suffix after the text in the tertiary ink.
QList<QTextLayout::FormatRange> lineFormats(const MarkedLine& line, const QPalette& palette);

// Lays the line out in `layout` at `width` (at least 1), in `font` (its italic form when the line is
// italic), from the top left; returns the height it takes.
qreal layOutLine(QTextLayout& layout, const MarkedLine& line, const QFont& font, qreal width);

// The character offset, in characters of `displayed`, of the character under `point` (in the layout's
// coordinates); none off the text, past a line's end, between lines or over the suffix.
std::optional<int> characterAt(const QTextLayout& layout, const MarkedLine& line, QPointF point);
// The index of the first mark holding the character under `point`; none where there is none.
std::optional<int> markAt(const QTextLayout& layout, const MarkedLine& line, QPointF point);
// Where the bubble of a mark hangs: the bottom left of the first character of its range, on the line
// where the range begins; (0, 0) for a range that ends past the text.
QPointF markAnchor(const QTextLayout& layout, const MarkedLine& line, GlossaryMatcher::Span range);

// The bubble: one sentence on a rounded panel, shown without taking the focus, the pointer passing
// through it. Its panel's top left is where place() puts it; the window around it is a little larger
// for the shadow.
class DictionaryBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int paddingX = 7;
    static constexpr int paddingY = 3;
    static constexpr int radius = 5;
    static constexpr int shadowRoom = 4; // the shadow's 3-px blur and its 1-px drop

    explicit DictionaryBubble(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Shows the panel with its top left at `globalTopLeft`.
    void place(QPoint globalTopLeft);
    // The panel's frame on the screen.
    QRect panelGeometry() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The hover of one line: which mark the pointer is over, and the bubble of the mark it rests on.
// Moving within a mark keeps its bubble; moving to another mark or off the marks hides it at once, and
// the bubble of the new mark shows after the wait.
class DictionaryHover : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultWaitMs = 700;
    static constexpr int bubbleGap = 4; // between the mark's character and the bubble

    struct Hooks {
        // The line the marks belong to, as it stands now.
        std::function<const MarkedLine&()> line;
        // The mark under a point of the host, and where a mark's bubble hangs in the host.
        std::function<std::optional<int>(QPointF)> markAt;
        std::function<QPointF(GlossaryMatcher::Span)> anchor;
    };

    DictionaryHover(QWidget* host, Hooks hooks, QObject* parent = nullptr);
    ~DictionaryHover() override;

    // The pointer at a point of the host, or gone from the line.
    void pointAt(QPointF point);
    void leave();

    std::optional<int> pointed() const { return m_pointed; }
    // The mark whose bubble shows and where it hangs in the host.
    std::optional<std::pair<int, QPointF>> shown() const { return m_shown; }
    DictionaryBubble* bubble() const { return m_bubble; }
    // How long the pointer rests before the bubble shows.
    void setWaitMs(int ms) { m_wait.setInterval(ms); }

signals:
    void shownChanged();

private:
    void setShown(std::optional<std::pair<int, QPointF>> shown);
    void rested();

    QWidget* m_host;
    Hooks m_hooks;
    QTimer m_wait;
    std::optional<int> m_pointed;
    std::optional<std::pair<int, QPointF>> m_shown;
    QPointer<DictionaryBubble> m_bubble;
};

// A transcript line drawn with its marks in the widget's font, wrapping to the widget's width; its
// accessible description is the hint of its marks. Without marks it is plain text and tracks nothing.
class DictionaryMarkedLine : public QWidget {
    Q_OBJECT
public:
    explicit DictionaryMarkedLine(QWidget* parent = nullptr);

    void setLine(MarkedLine line);
    const MarkedLine& line() const { return m_line; }
    DictionaryHover* hover() const { return m_hover; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The layout at the widget's width, made afresh for each question.
    void layOut(QTextLayout& layout, qreal width) const;

    MarkedLine m_line;
    DictionaryHover* m_hover = nullptr;
};

} // namespace nalto::ui
