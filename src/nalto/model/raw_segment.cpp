#include "nalto/model/raw_segment.h"

#include "platform/text/unicode_text.h"

#include <algorithm>
#include <cmath>

namespace {

// The segment being built while splitting.
struct Building {
    double start = 0;
    double end = 0;
    QString text;
    std::vector<TimedRun> runs;
    bool untimed = false; // one of the runs had no usable timing
};

} // namespace

bool TimedRun::hasUsableTiming() const
{
    return start && end && std::isfinite(*start) && std::isfinite(*end);
}

std::vector<RawSegment> RawSegment::splitAtPauses(const std::vector<TimedRun>& runs, double start, double end,
                                                  double gap)
{
    std::vector<RawSegment> out;
    std::optional<Building> building;
    const auto finish = [&] {
        const QString text = building->text.trimmed();
        if (!text.isEmpty()) {
            const std::optional<double> confidence = weightedConfidence(building->runs);
            if (building->untimed)
                building->runs.clear();
            out.push_back(RawSegment{building->start, std::max(building->start, building->end), text, std::nullopt,
                                     confidence, std::move(building->runs)});
        }
        building.reset();
    };
    for (const TimedRun& run : runs) {
        if (!run.hasUsableTiming()) {
            if (!building)
                building = Building{start, end, run.text, {}, false};
            else
                building->text += run.text;
        } else {
            if (building && *run.start - building->end > gap)
                finish();
            if (!building) {
                building = Building{*run.start, *run.end, run.text, {}, false};
            } else {
                building->end = std::max(building->end, *run.end);
                building->text += run.text;
            }
        }
        building->runs.push_back(run);
        if (!run.hasUsableTiming())
            building->untimed = true;
    }
    if (building)
        finish();
    return out;
}

std::optional<RawSegment> RawSegment::fromRuns(const std::vector<TimedRun>& runs)
{
    QString joined;
    std::optional<double> start;
    std::optional<double> end;
    for (const TimedRun& run : runs) {
        joined += run.text;
        if (run.start)
            start = start ? std::min(*start, *run.start) : *run.start;
        if (run.end)
            end = end ? std::max(*end, *run.end) : *run.end;
    }
    const QString text = joined.trimmed();
    if (text.isEmpty() || !start || !end)
        return std::nullopt;
    return RawSegment{*start, std::max(*start, *end), text, std::nullopt, weightedConfidence(runs), runs};
}

std::optional<double> RawSegment::weightedConfidence(const std::vector<TimedRun>& runs)
{
    double sum = 0;
    int total = 0;
    for (const TimedRun& run : runs) {
        const int words = platform::text::wordCount(run.text);
        if (run.confidence && words > 0) {
            total += words;
            sum += *run.confidence * words;
        }
    }
    if (total <= 0)
        return std::nullopt;
    return sum / total;
}
