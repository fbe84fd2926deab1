#pragma once
// What one summary run gives back, the box through which the checked commitments travel from
// between the model's two passes to the end of the run, and the run's own failure.

#include "nalto/summaries/commitments.h"

#include <QString>

#include <optional>
#include <vector>

struct SummaryRun {
    // Filled once by the follow-up prompt while the runner is between its first and second turns, and
    // read once the runner has returned: the builder runs inside the runner and cannot hand its list
    // back through the runner's result.
    struct CheckedBox {
        std::vector<Commitments::Item> items;
    };

    QString commitmentsReply;                   // the first reply as the model wrote it
    std::vector<Commitments::Item> commitments; // the checked list the second prompt showed, numbered from 1
    QString reply;                              // the second reply as the model wrote it, thinking included
    std::optional<QString> title;               // the cleaned title; none without a title turn or a usable reply

    bool operator==(const SummaryRun&) const = default;
};

// A run that cannot start.
enum class SummaryError { modelMissing };

// The sentence stored in the meeting's summary error.
QString message(SummaryError error);
