#pragma once
// Why a stored performance report (or one of its records) could not be read back.

#include <QString>

namespace brisko::diagnostics {

struct ReportDecodeError {
    enum class Kind {
        missingKey,     // a required key is absent
        wrongType,      // a key holds another JSON type than the record writes
        unknownOutcome, // an attachments outcome this program does not know
    };
    Kind kind = Kind::missingKey;
    QString key; // where: "steps", "steps[2].step", "attachments.outcome"

    QString description() const;
    bool operator==(const ReportDecodeError&) const = default;
};

} // namespace brisko::diagnostics
