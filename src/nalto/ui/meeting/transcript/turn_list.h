#pragma once
// The transcript pane's list of rows (see transcript_view.h): it paints the exposed rows from text
// layouts cached at its width, selects turns and text in them, and holds the editor and the footers of
// the turns being corrected. Main thread.

#include "nalto/ui/meeting/transcript/transcript_layout.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"
#include "nalto/ui/meeting/transcript/word_fix.h"
#include "nalto/ui/meeting/transcript/word_fix_watcher.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QMenu;
class QTextLayout;

namespace nalto::ui {

class CorrectionEditor;
class DictionaryHover;
class TranscriptRowsModel;
class TranscriptView;

// The list of rows: draws the rows in view from text layouts cached at the list's width, and lays
// out the rest in short idle slices, keeping the first row in view where it was.
class TurnList : public QWidget, public SelectableSurface {
    Q_OBJECT
public:
    // Gaps and insets of the rows.
    static constexpr int rowSpacing = 2;
    static constexpr int columnGap = 12;
    static constexpr int pencilWidth = 18;
    static constexpr int inset = 6; // room for a turn's background beside the row

    TurnList(TranscriptView& view, TranscriptRowsModel& model, QWidget* parent = nullptr);
    ~TurnList() override;

    TranscriptView& view() const { return m_view; }

    // The model was reset. Turns whose text is as it was keep their laid-out text and height, the others
    // start from estimates; the rows in view are laid out now. When the rows before were on screen, the
    // turn the user works on (else the first row in view) stays where it stood in the view.
    void reset();
    // Where a row lies in the list; empty without it. Lays out at once what its place depends on, so
    // the place and the scroll range around it stay as they are while the rest is laid out.
    QRect rowRect(int row);
    // The row at a point of the list, -1 in a gap.
    int rowAt(QPoint point) const;
    // Whether every row has its exact height at the current width (the idle slices are done).
    bool isSettled() const;
    // Lays out every row now.
    void settle();
    // The list's height as it stands.
    int totalHeight() const;

    // The selected text: its turn and UTF-16 range in the text as drawn.
    struct TextSelection {
        TurnId turn;
        int anchor = 0;
        int position = 0;
        int start() const { return std::min(anchor, position); }
        int end() const { return std::max(anchor, position); }
        bool isEmpty() const { return anchor == position; }
    };
    const std::optional<TextSelection>& textSelection() const { return m_textSelection; }
    QString selectedText() const;
    void setTextSelection(const std::optional<TextSelection>& selection);
    // The selection as the word-fix watcher sees it: the selected turn's text as drawn, the range in
    // it, the turn's row and the text position under a point of that row.
    QString selectionText() const override;
    std::optional<WordFix::Range> selectionRange() const override;
    QRect selectionArea() const override;
    std::optional<qsizetype> selectionIndexAt(QPoint point) const override;

    // Where row `row`'s text lies in the list (for tests and the bubble): its top left and layout.
    QPointF textOrigin(int row);
    // Where a row's clock is drawn (turns, pauses, attachments; empty for headers): ending at the time
    // column's edge. And the left edge of the rows' texts and the headers' names.
    QRectF timeRect(int row);
    int textLeft() const;
    const QTextLayout* textLayout(int row);
    // The attachment row's button area, in list coordinates.
    QRect attachmentButtonRect(int row);
    ui::DictionaryHover* hover() const { return m_hover; }
    // A turn row's menu ("Correct Text…", "Restore Original" with an original text, "Copy Turn"); none
    // for other rows.
    QMenu* turnMenu(int row, QWidget* parent);
    // The turn's pencil, in list coordinates; empty for other rows.
    QRect pencilRect(int row);
    // Whether the pencil of a turn shows now (hovered or selected, not edited, in a done meeting), and
    // whether it takes clicks.
    bool pencilShown(int row) const;
    bool pencilEnabled(int row) const;
    // The turn whose row the pointer is over (its widgets included).
    const std::optional<TurnId>& hoveredTurn() const { return m_hoveredTurn; }
    void setHoveredTurn(const std::optional<TurnId>& turn);
    // The editor and footers follow the pane's state: made, replaced or dropped, the rows' heights
    // with them. A footer is made as its row takes its exact height: at once for the rows in view, by
    // the idle slices for the others.
    void syncParts();
    CorrectionEditor* editor() const { return m_editor; }
    // The footer made under a turn; none before its row was laid out.
    TurnFooter* footer(const TurnId& turn) const;
    // The palette and fonts the rows draw with changed: everything is laid out again.
    void restyle();

signals:
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct TurnText;
    struct Fonts;
    TurnText& turnText(int row);
    double exactHeight(int row);
    double estimatedHeight(int row) const;
    void layOutRange(int first, int last);
    void recomputeTops();
    void applyHeight();
    void idleSlice();
    std::pair<int, int> visibleRows() const;
    QRect visibleArea() const;
    double textWidth() const;
    void paintRow(QPainter& painter, int row, const QRectF& frame);
    std::optional<int> cursorAt(int row, QPointF point, bool snap);
    void keepInPlace(int anchorRow, double anchorTop);
    // The row to keep in place through a reset: the turn being corrected, fixed, offered lines or
    // selected while it is in view, else the first row in view; and its top. None off screen.
    std::optional<std::pair<RowID, double>> screenAnchor() const;
    // The widget with the keyboard is in `part`, which is about to go: the keyboard goes to the list
    // first, so that it does not move on to the next widget (and the page scroll to that one).
    void takeKeyboardFrom(QWidget* part);
    // The height of the view the list scrolls in (the window's without one).
    double viewHeight() const;
    // The height of a turn's content (its text, or the editor) and of its footer with the gap above.
    double contentHeight(int row);
    double footerHeight(int row);
    void placeParts();
    void relayRow(const TurnId& turn);
    // The footers the pane's state asks for now; the made ones that no longer match go. Returns the
    // turns whose footer was wanted otherwise before.
    std::vector<TurnId> refreshWantedFooters();
    // The turn's footer, made now when one is wanted and none is made yet.
    TurnFooter* madeFooter(const TurnId& turn);
    // Tells assistive technology about footers made, shown or hidden since it was last told.
    void announceParts();
    // Tells the list when the pointer comes onto a part or one of its widgets.
    void watchHover(QWidget* widget);

    TranscriptView& m_view;
    TranscriptRowsModel& m_model;
    std::unique_ptr<Fonts> m_fonts;
    std::vector<double> m_heights;
    std::vector<char> m_exact;
    std::vector<double> m_tops; // m_tops[i] = top of row i; one more entry: the total height
    std::vector<RowID> m_ids;   // the rows' identities, as the heights above were measured
    int m_width = -1;
    int m_settledUpTo = 0; // rows before it were tried by the idle slices
    std::unordered_map<TurnId, std::unique_ptr<TurnText>, TurnIdHash> m_texts;
    QTimer m_idle;
    std::optional<TextSelection> m_textSelection;
    QString m_selectedLine; // the selected turn's text as drawn when the selection was made
    bool m_dragging = false;
    int m_hoverRow = -1;
    std::optional<TurnId> m_hoveredTurn;
    ui::DictionaryHover* m_hover = nullptr;
    CorrectionEditor* m_editor = nullptr;
    std::optional<TurnId> m_editorTurn;
    std::unordered_map<TurnId, TurnFooter::Content, TurnIdHash> m_wantedFooters;
    std::unordered_map<TurnId, TurnFooter*, TurnIdHash> m_footers; // made, each with its wanted content
    bool m_partsChanged = false; // footers made, shown or hidden and not yet announced
    std::optional<int> m_pencilPressed; // the row whose pencil the left button went down on
};

} // namespace nalto::ui
