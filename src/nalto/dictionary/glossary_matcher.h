#pragma once
// The user's dictionary at work on transcript text. An entry is one term with the other forms it is
// heard as; a repair is one place where a dictionary term replaced what the recogniser heard; turns
// keep their repairs as a JSON array of such objects.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

class GlossaryMatcher {
public:
    // One dictionary entry. Its line form is the term alone, or the term, " = " and the heard forms
    // joined with " | " ("Anna = Ana | Anne").
    struct Entry {
        QString term;
        QStringList aliases; // the other forms the term is heard as

        // Keeps, in order, each alias that is not empty and whose lowercased form differs from the
        // lowercased term and from every alias kept before it. The term is taken as given.
        Entry(QString term, const QStringList& aliases);

        // A line cut at every "=": the first piece trimmed of spaces and tabs is the term, the second,
        // cut at every "|", gives the aliases, each trimmed. None for an empty term or more than one "=".
        static std::optional<Entry> fromLine(QStringView line);
        QString line() const;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Repair {
        QString term;       // the dictionary term written into the text
        QString heard;      // what the recogniser had written
        int occurrence = 0; // which occurrence of `term` in the text, from 0

        friend bool operator==(const Repair&, const Repair&) = default;

        QJsonObject toJson() const
        {
            return QJsonObject{{QStringLiteral("term"), term},
                               {QStringLiteral("heard"), heard},
                               {QStringLiteral("occurrence"), occurrence}};
        }
        // Exactly the three keys with their types; anything else is not a repair.
        static std::optional<Repair> fromJson(const QJsonObject& object)
        {
            const auto term = object.value(QStringLiteral("term"));
            const auto heard = object.value(QStringLiteral("heard"));
            const auto occurrence = object.value(QStringLiteral("occurrence"));
            if (!term.isString() || !heard.isString() || !occurrence.isDouble())
                return std::nullopt;
            const double n = occurrence.toDouble();
            if (n != static_cast<double>(static_cast<int>(n)))
                return std::nullopt;
            return Repair{term.toString(), heard.toString(), static_cast<int>(n)};
        }
    };

    // A whole-word occurrence: [start, end) in user-perceived characters.
    struct Span {
        int start = 0;
        int end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // Every place where `needle` stands as a whole word (no letter or number right before or after),
    // compared character by character as written (canonically equivalent forms are equal), never
    // overlapping.
    static std::vector<Span> occurrences(QStringView needle, QStringView text);

    // Carries a turn's repairs across an edit of its text: a repair keeps its place when it lies
    // wholly before the edited stretch, or wholly after it (shifted), and gets the occurrence number
    // its place has in the new text; repairs the edit touches are dropped.
    static std::vector<Repair> rebase(const std::vector<Repair>& repairs, QStringView from, QStringView to);
};
