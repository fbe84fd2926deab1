#include "nalto/speakers/speaker_spans.h"

#include "nalto/speakers/speaker_activity.h"
#include "platform/text/unicode_text.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

struct LabelTotal {
    QString label;
    double total = 0;
};

bool beginsWithSpace(const QString& text)
{
    return !text.isEmpty() && text.front().isSpace();
}

bool endsWithSpace(const QString& text)
{
    return !text.isEmpty() && text.back().isSpace();
}

struct Word {
    std::size_t firstRun = 0;
    std::size_t endRun = 0; // one past the last
    double start = 0;
    double end = 0;
    bool endsSentence = false;
};

// The words of the runs, or none when a word's first run has no start or any run has no end.
std::optional<std::vector<Word>> wordsOf(const std::vector<TimedRun>& runs)
{
    std::vector<Word> words;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i == 0 || beginsWithSpace(runs[i].text) || endsWithSpace(runs[i - 1].text))
            words.push_back(Word{i, i + 1, 0, 0, false});
        else
            words.back().endRun = i + 1;
    }
    for (Word& word : words) {
        if (!runs[word.firstRun].start)
            return std::nullopt;
        word.start = *runs[word.firstRun].start;
        QString text;
        for (std::size_t i = word.firstRun; i < word.endRun; ++i) {
            if (!runs[i].end)
                return std::nullopt;
            word.end = i == word.firstRun ? *runs[i].end : std::max(word.end, *runs[i].end);
            text += runs[i].text;
        }
        const QStringView trimmed = platform::text::trimmedHorizontally(text, platform::text::Blanks::spaceAndTab);
        word.endsSentence = trimmed.endsWith(u'.') || trimmed.endsWith(u'?') || trimmed.endsWith(u'!');
    }
    return words;
}

// Moves each change of label that falls inside a sentence to the nearest sentence end within
// `tolerance` seconds, walking the changes from the first with a floor that only rises.
void snapToSentenceEnds(const std::vector<Word>& words, std::vector<QString>& labels, double tolerance)
{
    const std::size_t n = words.size();
    std::size_t floor = 0;
    std::size_t b = 1;
    while (b < n) {
        if (labels[b] == labels[b - 1]) {
            ++b;
            continue;
        }
        std::size_t e = b + 1;
        while (e < n && labels[e] == labels[b])
            ++e;
        const double changeAt = words[b].start;
        std::size_t p = b;
        if (!words[b - 1].endsSentence) {
            std::optional<std::size_t> best;
            const auto distance = [b](std::size_t k) { return k > b ? k - b : b - k; };
            for (std::size_t k = floor + 1; k < e; ++k)
                if (words[k - 1].endsSentence && std::abs(words[k].start - changeAt) <= tolerance
                    && (!best || distance(k) < distance(*best)))
                    best = k;
            if (best)
                p = *best;
        }
        if (p < b)
            std::fill(labels.begin() + std::ptrdiff_t(p), labels.begin() + std::ptrdiff_t(b), labels[b]);
        else if (p > b)
            std::fill(labels.begin() + std::ptrdiff_t(b), labels.begin() + std::ptrdiff_t(p), labels[b - 1]);
        floor = p;
        b = p + 1;
    }
}

} // namespace

SpeakerSpans::SpeakerSpans(std::vector<SpeakerTurn> spans)
    : m_spans(std::move(spans))
{
    m_endsSoFar.reserve(m_spans.size());
    m_ordered = true;
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        const SpeakerTurn& span = m_spans[i];
        if (std::isnan(span.start) || std::isnan(span.end) || (i > 0 && span.start < m_spans[i - 1].start))
            m_ordered = false;
        m_endsSoFar.push_back(i == 0 ? span.end : std::max(m_endsSoFar.back(), span.end));
    }
}

std::optional<QString> SpeakerSpans::dominantLabel(double start, double end, double slack) const
{
    std::size_t from = 0;
    if (m_ordered && std::isfinite(start) && std::isfinite(end) && std::isfinite(slack)) {
        // A span that ends before both the range's start and its start less the slack can neither
        // overlap the range nor be near it; one second more keeps rounding at that edge out of the
        // question. Ends so far only grow, so all such spans come first.
        const double reach = std::min(start, start - slack) - 1.0;
        from = std::size_t(std::lower_bound(m_endsSoFar.begin(), m_endsSoFar.end(), reach) - m_endsSoFar.begin());
    }
    return walk(from, start, end, slack);
}

std::optional<QString> SpeakerSpans::walk(std::size_t from, double start, double end, double slack) const
{
    QVarLengthArray<LabelTotal, 8> totals; // a handful of voices: no allocation per word
    const SpeakerTurn* nearest = nullptr;
    double nearestDistance = 0;
    for (std::size_t i = from; i < m_spans.size(); ++i) {
        const SpeakerTurn& span = m_spans[i];
        if (span.start > end + slack)
            break;
        const double overlap = std::min(span.end, end) - std::max(span.start, start);
        if (overlap > 0) {
            const auto it = std::find_if(totals.begin(), totals.end(),
                                         [&](const LabelTotal& t) { return t.label == span.speaker; });
            if (it == totals.end())
                totals.push_back(LabelTotal{span.speaker, overlap});
            else
                it->total += overlap;
            continue;
        }
        const double distance = std::max(span.start - end, start - span.end);
        if (distance <= slack && (!nearest || distance < nearestDistance)) {
            nearest = &span;
            nearestDistance = distance;
        }
    }
    if (!totals.empty()) {
        const LabelTotal* best = &totals.front();
        for (const LabelTotal& t : totals)
            if (t.total > best->total)
                best = &t;
        return best->label;
    }
    if (nearest)
        return nearest->speaker;
    return std::nullopt;
}

std::optional<std::vector<RawSegment>> SpeakerSpans::splitBySpeaker(const RawSegment& segment, double slack,
                                                                    double snapTolerance) const
{
    const std::optional<std::vector<Word>> found = wordsOf(segment.runs);
    if (!found || found->size() < 2)
        return std::nullopt;
    const std::vector<Word>& words = *found;

    std::vector<std::optional<QString>> labelled;
    labelled.reserve(words.size());
    for (const Word& word : words)
        labelled.push_back(dominantLabel(word.start, word.end, slack));
    for (std::size_t i = 1; i < labelled.size(); ++i)
        if (!labelled[i])
            labelled[i] = labelled[i - 1];
    for (std::size_t i = labelled.size() - 1; i-- > 0;)
        if (!labelled[i])
            labelled[i] = labelled[i + 1];
    // Without any label every word would take the segment's own speaker: one label, nothing to split.
    if (!labelled.front())
        return std::nullopt;
    std::vector<QString> labels;
    labels.reserve(labelled.size());
    for (std::optional<QString>& label : labelled)
        labels.push_back(std::move(*label));
    if (std::all_of(labels.begin(), labels.end(), [&](const QString& l) { return l == labels.front(); }))
        return std::nullopt;

    snapToSentenceEnds(words, labels, snapTolerance);

    std::vector<RawSegment> pieces;
    for (std::size_t first = 0; first < words.size();) {
        std::size_t last = first + 1;
        while (last < words.size() && labels[last] == labels[first])
            ++last;
        const std::vector<TimedRun> runs(segment.runs.begin() + std::ptrdiff_t(words[first].firstRun),
                                         segment.runs.begin() + std::ptrdiff_t(words[last - 1].endRun));
        if (std::optional<RawSegment> piece = RawSegment::fromRuns(runs)) {
            piece->speaker = labels[first];
            pieces.push_back(std::move(*piece));
        }
        first = last;
    }
    if (pieces.size() < 2)
        return std::nullopt;
    return pieces;
}

std::optional<QString> SpeakerActivity::dominantLabel(const std::vector<SpeakerTurn>& spans, double start, double end,
                                                      double slack)
{
    return SpeakerSpans(spans).dominantLabel(start, end, slack);
}

std::optional<std::vector<RawSegment>> SpeakerActivity::splitBySpeaker(const RawSegment& segment,
                                                                       const std::vector<SpeakerTurn>& spans,
                                                                       double slack, double snapTolerance)
{
    return SpeakerSpans(spans).splitBySpeaker(segment, slack, snapTolerance);
}
