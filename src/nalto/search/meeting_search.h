#pragma once
// Searching meetings in memory: the details of a meeting in the dashboard list (title, event, people,
// file names), the counts text of a meeting's hit, and find within a meeting, where one match may
// run across consecutive turns of one speaker. Every comparison is made on folded texts.
//
// Turn is any value with start, end (seconds), speaker, text and track, such as MergedSegment.

#include "nalto/search/search_highlight.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace MeetingSearch {

struct TranscriptHit {
    QString speaker;
    double start = 0;
    QString snippet;
    std::int64_t count = 0;
    bool operator==(const TranscriptHit&) const = default;
};

struct SummaryHit {
    QString snippet;
    std::int64_t count = 0;
    bool operator==(const SummaryHit&) const = default;
};

struct Hit {
    std::optional<TranscriptHit> transcript;
    std::optional<SummaryHit> summary;
    std::optional<SummaryHit> onScreen;
    bool operator==(const Hit&) const = default;

    // "2 in transcript · 1 in summary"; none when the counts add up to less than 2.
    std::optional<QString> countsText() const;
    // Whether there is a counts text, told without making it.
    bool hasCountsText() const;
};

struct FindMatch {
    struct Piece {
        std::int64_t segment = 0; // index of the turn in the list searched
        std::int64_t start = 0;   // character offsets within that turn's text, half-open
        std::int64_t end = 0;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    bool operator==(const FindMatch&) const = default;
};

struct Details {
    QString title;
    std::optional<QString> calendarEventTitle;
    QStringList people;    // attendees, then participants, then the names chosen for speakers
    QStringList fileNames; // attached files
};

// The folded text a meeting's details are searched in.
QString searchText(const Details& details);
bool matches(const Details& details, QStringView query);
// The first (label, value) whose value contains the query.
std::optional<std::pair<QString, QString>> matchedField(const std::vector<std::pair<QString, QStringList>>& fields,
                                                        QStringView query);

// The next current match: with none yet, -1 goes to the last and anything else to the first; then
// wrapping around. None when there are no matches.
std::optional<std::int64_t> step(std::optional<std::int64_t> current, std::int64_t by, std::int64_t count);

// Runs of turns joined for find: same track and speaker, the next starting at most maxGap seconds
// after the previous ends (an overlap joins too). Each run lists turn indices.
template <typename Turn>
std::vector<std::vector<std::int64_t>> runs(const std::vector<Turn>& turns, double maxGap)
{
    std::vector<std::vector<std::int64_t>> result;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (!result.empty()) {
            const Turn& last = turns[std::size_t(result.back().back())];
            if (last.track == turns[i].track && last.speaker == turns[i].speaker
                && turns[i].start - last.end <= maxGap) {
                result.back().push_back(std::int64_t(i));
                continue;
            }
        }
        result.push_back({std::int64_t(i)});
    }
    return result;
}

// A run of turns as find reads it: its turns' texts joined by single spaces and folded, with each
// turn's index, offset and length in characters. Made once for the many queries over one transcript.
struct FindRun {
    std::vector<std::int64_t> turns;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans; // (offset, characters) per turn
    SearchHighlight::FoldedText joined;
};
using FindRuns = std::vector<FindRun>;

FindRun findRun(const std::vector<std::pair<std::int64_t, QString>>& texts);

template <typename Turn>
FindRuns findRuns(const std::vector<Turn>& turns)
{
    FindRuns result;
    for (const auto& run : runs(turns, 1.0)) {
        std::vector<std::pair<std::int64_t, QString>> texts;
        texts.reserve(run.size());
        for (std::int64_t index : run)
            texts.emplace_back(index, turns[std::size_t(index)].text);
        result.push_back(findRun(texts));
    }
    return result;
}

// The matches of the query in the runs, by run and position; offsets are in characters.
std::vector<FindMatch> find(const FindRuns& runs, QStringView query);

// The same over turns, joined and folded for this query only.
template <typename Turn>
std::vector<FindMatch> find(const std::vector<Turn>& turns, QStringView query)
{
    if (query.isEmpty())
        return {};
    return find(findRuns(turns), query);
}

} // namespace MeetingSearch
