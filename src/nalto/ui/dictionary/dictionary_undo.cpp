#include "nalto/ui/dictionary/dictionary_undo.h"

#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QUndoStack>

namespace nalto::ui {

namespace DictionaryUndo {

DictionarySnapshot snapshot(const platform::UserDefaults& defaults, const QSet<QString>& terms)
{
    const QStringList lines = AppSettings::dictionaryLines(defaults);
    DictionarySnapshot out;
    for (const QString& term : terms) {
        std::optional<QString> held;
        for (const QString& line : lines) {
            const auto entry = GlossaryMatcher::Entry::fromLine(line);
            if (entry && entry->term.toLower() == term) {
                held = line;
                break;
            }
        }
        out.emplace(term, held);
    }
    return out;
}

void restore(platform::UserDefaults& defaults, const DictionarySnapshot& snapshot)
{
    QSet<QString> present;
    for (const QString& line : AppSettings::dictionaryLines(defaults))
        if (const auto entry = GlossaryMatcher::Entry::fromLine(line))
            present.insert(entry->term.toLower());
    for (const auto& [term, line] : snapshot) {
        if (line) {
            const auto entry = GlossaryMatcher::Entry::fromLine(*line);
            if (!entry)
                continue;
            if (present.contains(term))
                AppSettings::replaceGlossaryEntry(defaults, term, entry->term, entry->aliases);
            else
                AppSettings::addGlossaryEntries(defaults, {*line});
        } else if (present.contains(term)) {
            AppSettings::removeGlossaryEntry(defaults, term);
        }
    }
}

} // namespace DictionaryUndo

int addTerms(platform::UserDefaults& defaults, QUndoStack* undoStack, const QStringList& lines)
{
    QSet<QString> terms;
    for (const QString& line : AppSettings::glossaryLines(lines.join(u'\n')))
        if (const auto entry = GlossaryMatcher::Entry::fromLine(line))
            terms.insert(entry->term.toLower());
    DictionarySnapshot before = DictionaryUndo::snapshot(defaults, terms);
    const int changed = AppSettings::addGlossaryEntries(defaults, lines);
    if (changed > 0 && undoStack)
        undoStack->push(new DictionaryUndoStep(defaults, std::move(before), QStringLiteral("Add Term")));
    return changed;
}

DictionaryUndoStep::DictionaryUndoStep(platform::UserDefaults& defaults, DictionarySnapshot before,
                                       const QString& actionName)
    : m_defaults(&defaults), m_held(std::move(before))
{
    setText(actionName);
}

void DictionaryUndoStep::undo()
{
    swap();
}

void DictionaryUndoStep::redo()
{
    if (!std::exchange(m_made, true))
        return;
    swap();
}

void DictionaryUndoStep::swap()
{
    if (!m_defaults)
        return;
    QSet<QString> terms;
    for (const auto& [term, line] : m_held)
        terms.insert(term);
    DictionarySnapshot replaced = DictionaryUndo::snapshot(*m_defaults, terms);
    DictionaryUndo::restore(*m_defaults, m_held);
    m_held = std::move(replaced);
}

} // namespace nalto::ui
