#pragma once
// Acting on a text selection in the transcript's window without opening a turn's editor: "r" rewords
// the selected words, "d" fixes them and adds them to the dictionary, and a right click on the
// selection opens a menu of those two, "Copy" and the turn's own commands. One application event
// filter sees the key presses and right presses addressed to the watched window; anything it does not
// act on goes on unchanged. The watcher knows nothing of transcripts: the view that owns it says
// whether a selection can be fixed, starts a fix, lists the turn's commands and copies. Main thread.

#include "nalto/ui/meeting/transcript/word_fix.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QMouseEvent;

namespace nalto::ui {

// A widget that draws read-only text with one selection in it (the turn list: one turn, one range).
class SelectableSurface {
public:
    virtual ~SelectableSurface() = default;
    // The text the selection lies in, as drawn; empty without a selection.
    virtual QString selectionText() const = 0;
    // The selection in UTF-16 units of that text; none without one.
    virtual std::optional<WordFix::Range> selectionRange() const = 0;
    // Where the selection's text lies, in the widget's coordinates.
    virtual QRect selectionArea() const = 0;
    // The text position a point of the widget falls on, in the selection's text.
    virtual std::optional<qsizetype> selectionIndexAt(QPoint point) const = 0;
};

// A widget that shows selectable text: the turn list, or a read-only label or text view.
struct SelectableText {
    QPointer<QWidget> view;
    friend bool operator==(const SelectableText& a, const SelectableText& b) { return a.view == b.view; }
};

class WordFixWatcher : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString title;
        std::function<void()> run;
    };
    // What a menu title shows of a selection: at most 24 characters, else the first 23 and "…".
    static constexpr int shownCharacters = 24;

    explicit WordFixWatcher(QObject* parent = nullptr);
    ~WordFixWatcher() override;

    // Supplied by the view that owns the watcher.
    std::function<std::optional<QString>(const SelectableText&)> fixableSelection = [](const SelectableText&) {
        return std::optional<QString>();
    };
    std::function<void(WordFix::Mode, const SelectableText&)> begin = [](WordFix::Mode, const SelectableText&) {};
    std::function<std::vector<Command>(const SelectableText&)> turnCommands = [](const SelectableText&) {
        return std::vector<Command>();
    };
    std::function<void(const QString&)> copy = [](const QString&) {};

    // The window whose events count; none: none does.
    void setWindow(QWindow* window) { m_window = window; }
    QWindow* window() const { return m_window; }
    // Starts watching; nothing when already watching.
    void install();
    // Stops watching.
    void remove();
    bool isInstalled() const { return m_installed; }

    // Whether a widget shows selectable text, its selection (none when empty) and its text.
    static bool isSelectableText(const QWidget* widget);
    static std::optional<WordFix::Range> selection(const QWidget* widget);
    static QString text(const QWidget* widget);

    // The selection a key acts on: the focused widget's, else the only one in the window.
    std::optional<SelectableText> focusedSelection() const;
    std::optional<SelectableText> soleSelection() const;
    // Every selectable text of the watched window with a selection, in widget order; empty unless
    // the window is the active one.
    std::vector<SelectableText> selectedTexts() const;

    // The selection's menu for a selected text, built against the menu state now.
    QMenu* menu(const QString& selected, QWidget* parent);
    // A menu title's view of the selected text.
    static QString shown(const QString& selected);

    // The menu open now, and what it acts on.
    QMenu* openMenu() const { return m_menu; }
    const std::optional<SelectableText>& menuText() const { return m_menuText; }
    const QString& menuSelected() const { return m_menuSelected; }
    const std::vector<Command>& menuCommands() const { return m_menuCommands; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* topWidget() const;
    // The mode a plain "r" or "d" asks for; none for any other key or with a modifier held.
    static std::optional<WordFix::Mode> modeOfKey(const QKeyEvent& event);
    bool handleKeyPress(const QKeyEvent& event);
    bool handleMenuKey(const QKeyEvent& event);
    bool handleRightPress(const QMouseEvent& event);
    void beginFromMenu(WordFix::Mode mode);
    void runCommand(int index);

    QPointer<QWindow> m_window;
    bool m_installed = false;
    std::optional<SelectableText> m_menuText;
    QString m_menuSelected;
    std::vector<Command> m_menuCommands;
    QPoint m_menuPoint;
    QPointer<QMenu> m_menu;
};

} // namespace nalto::ui
