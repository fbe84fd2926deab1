// Fuzzes the dictionary with what comes from outside: the bytes are cut at NUL bytes into a text and
// dictionary lines (typed by users, sent by AI apps), and the whole input is also read as the JSON
// arguments of the dictionary tools. Whatever comes in, a parsed line must read back as the same
// entry, every repair must name an occurrence of its term in the repaired text, and the tools must
// either refuse with a sentence or hand back lines that all parse.
#include "nalto/dictionary/dictionary_suggestions.h"
#include "nalto/dictionary/glossary_matcher.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QString text = QString::fromUtf8(parts.front());
    QStringList lines;
    for (qsizetype i = 1; i < parts.size(); ++i)
        lines.append(QString::fromUtf8(parts[i]));

    if (const auto entry = GlossaryMatcher::Entry::fromLine(text)) {
        if (GlossaryMatcher::Entry::fromLine(entry->line()) != entry)
            std::abort();
    }

    const GlossaryMatcher::Lines inForce(lines, lines.size() / 2);
    const GlossaryMatcher::Repaired repaired = GlossaryMatcher::repair(text, inForce);
    for (const GlossaryMatcher::Repair& repair : repaired.repairs) {
        const auto places = GlossaryMatcher::occurrences(repair.term, repaired.text);
        if (repair.occurrence < 0 || std::size_t(repair.occurrence) >= places.size())
            std::abort();
    }
    if (GlossaryMatcher::marks(repaired.repairs, repaired.text).size() > repaired.repairs.size())
        std::abort();

    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (json.isObject()) {
        const auto added = DictionarySuggestions::addTerms(json.object(), lines);
        if (added.ok()) {
            for (const QString& line : added->lines)
                if (!GlossaryMatcher::Entry::fromLine(line))
                    std::abort();
        } else if (added.error().message.isEmpty()) {
            std::abort();
        }
        (void)DictionarySuggestions::removeTerms(json.object(), lines);
    }
    (void)DictionarySuggestions::suggestions(text, lines.value(0), lines);
    return 0;
}
