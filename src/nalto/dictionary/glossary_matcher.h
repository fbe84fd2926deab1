#pragma once
// The user's dictionary at work on transcript text. A repair is one place where a dictionary term
// replaced what the recogniser heard; turns keep their repairs as a JSON array of such objects.

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

class GlossaryMatcher {
public:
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
