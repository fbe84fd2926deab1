#pragma once
// The small popup in which the user types the replacement for the words of a word fix: what is
// replaced, the field (focused once shown), in dictionary mode the line the dictionary gains and the
// offer to fix the meeting's other turns it would change, then "Cancel" and the primary button. It
// changes nothing itself: it hands the trimmed replacement to `apply` or calls `cancel`. A click
// outside closes it like a cancel. Main thread.

#include "nalto/ui/meeting/transcript/word_fix.h"

#include <QFrame>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nalto::ui {

class WordFixPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 320;
    static constexpr int inset = 14;
    static constexpr int spacing = 10;

    // Given the trimmed replacement, answers with the number of other turns its dictionary line would
    // change: at once or later (counting repairs every turn of the meeting, which takes longer than a
    // keystroke may), on the main thread.
    using OtherTurns = std::function<void(const QString&, std::function<void(int)>)>;
    // The trimmed replacement and whether the other turns are to be fixed too.
    using Apply = std::function<void(const QString&, bool)>;
    using Cancel = std::function<void()>;

    WordFixPopover(PendingWordFix fix, OtherTurns otherTurns, Apply apply, Cancel cancel, QWidget* parent = nullptr);

    const PendingWordFix& fix() const { return m_fix; }
    // The field's text trimmed of white space and line breaks.
    QString trimmedReplacement() const;
    // Applies the trimmed replacement; nothing when it is empty (the primary button may be disabled).
    void submit();

    // Parts, for the view and for tests.
    QLabel* prompt() const { return m_prompt; }
    QLineEdit* field() const { return m_field; }
    // The dictionary's line (the row with its symbol shows only while there is one).
    QWidget* dictionaryRow() const { return m_dictionaryRow; }
    QLabel* dictionaryLabel() const { return m_dictionaryLabel; }
    QCheckBox* alsoFixOthers() const { return m_alsoFix; }
    // The other turns of the replacement as it now reads are still being counted; meanwhile the offer
    // shows the last count, and a submit fixes this turn only.
    bool countingOthers() const { return m_othersAsked != m_othersAnswered; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* primaryButton() const { return m_primary; }

signals:
    // The popup went away: applied, cancelled or closed by a click outside.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void restyle();
    void showOthers(int others);

    PendingWordFix m_fix;
    OtherTurns m_otherTurns;
    Apply m_apply;
    Cancel m_cancelAction;
    QLabel* m_prompt = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_dictionaryRow = nullptr;
    QLabel* m_dictionaryIcon = nullptr;
    QLabel* m_dictionaryLabel = nullptr;
    QCheckBox* m_alsoFix = nullptr;
    // The count asked last and the last one answered; only the answer to the last question is shown.
    quint64 m_othersAsked = 0;
    quint64 m_othersAnswered = 0;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_primary = nullptr;
};

// Makes the window of a widget just shown the active one on a later pass of the event loop, then
// runs `then` (which gives a field the keyboard).
void keyWindowOnAppear(QWidget* shown, std::function<void()> then);

} // namespace nalto::ui
