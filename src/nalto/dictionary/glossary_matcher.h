#pragma once
// The user's dictionary at work on transcript text. A repair is one place where a dictionary term
// replaced what the recogniser heard; turns keep their repairs as a JSON array of such objects.

#include <QJsonObject>
#include <QString>
#include <optional>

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
};
