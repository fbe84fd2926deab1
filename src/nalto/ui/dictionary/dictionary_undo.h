#pragma once
// Undo and redo of the Dictionary page's writes. A step keeps whole stored lines of exactly the terms a
// write touched, as they stood before it; undoing puts those lines back and keeps what it replaced for
// the redo. Steps act on the stored dictionary alone, never on the page, so they work after the page
// is gone; the page, when it shows, reloads through the defaults' change signal. Main thread.

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUndoCommand>

#include <map>
#include <optional>

class QUndoStack;

namespace platform {
class UserDefaults;
}

namespace nalto::ui {

// A lowercased term → its stored line, or none when the dictionary has no entry with that term.
using DictionarySnapshot = std::map<QString, std::optional<QString>>;

namespace DictionaryUndo {

// The stored lines of the terms (lowercased), each the first line whose term, lowercased, equals it.
DictionarySnapshot snapshot(const platform::UserDefaults& defaults, const QSet<QString>& terms);
// Puts the snapshot's lines back: a line over the entry of its term, or added when the term is not
// stored; a term held as none is removed. A line that no longer parses is skipped.
void restore(platform::UserDefaults& defaults, const DictionarySnapshot& snapshot);

} // namespace DictionaryUndo

// Adds dictionary lines as the Dictionary page adds a term: with an undo step named "Add Term" on the
// window's stack (none: without one), pushed only when the add changed the dictionary. Returns the
// number of entries added or changed.
int addTerms(platform::UserDefaults& defaults, QUndoStack* undoStack, const QStringList& lines);

// One step on the window's undo stack, pushed after its write is made: its first redo does nothing.
class DictionaryUndoStep : public QUndoCommand {
public:
    DictionaryUndoStep(platform::UserDefaults& defaults, DictionarySnapshot before, const QString& actionName);

    void undo() override;
    void redo() override;

private:
    // Takes the lines about to be replaced, puts the held ones back and holds the replaced ones.
    void swap();

    QPointer<platform::UserDefaults> m_defaults;
    DictionarySnapshot m_held;
    bool m_made = false;
};

} // namespace nalto::ui
