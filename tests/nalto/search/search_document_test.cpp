#include "nalto/search/search_document.h"

#include <gtest/gtest.h>


namespace {

const QUuid meetingId("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");

SearchDocument fullDocument()
{
    SearchDocument d;
    d.id = meetingId;
    d.startedAt = fromReferenceSeconds(764000000.5);
    d.turns = {{"Ana", AudioTrack::Mic, 0, "hello"}, {"Speaker 2", AudioTrack::Remote, 12.5, "hi there"}};
    d.summary = {"@ME will send the deck"};
    d.screens = {{QString::fromUtf16(u"\u26A0 The slide shows 40%"), 725.0}, {"no time", std::nullopt}};
    return d;
}

} // namespace

TEST(SearchDocumentStamp, MatchesTheDigestOfItsSeparatedFields)
{
    SearchDocument empty;
    empty.id = meetingId;
    empty.startedAt = fromReferenceSeconds(764000000.0);
    // SHA-256 of "<UUID>␟764000000.0␟summary␟screens␟" (␟ = 0x1F).
    EXPECT_EQ(empty.stamp(), "4d5492694d4179478a4c15ad52a61fbfe1f61c93eec56b51c9e73899f54b7576");
    EXPECT_EQ(fullDocument().stamp(), "3de5e818dbd671a87399585bd8597c5d6e10d2912b237f90a46512307b73df9e");
    EXPECT_EQ(fullDocument().stamp(), fullDocument().stamp());
}

TEST(SearchDocumentStamp, ChangesWithAnyCharacterOrAMovedWord)
{
    const QString base = fullDocument().stamp();
    const std::vector<std::function<void(SearchDocument&)>> edits = {
        [](SearchDocument& d) { d.turns[0].text = "hellp"; },
        [](SearchDocument& d) { d.turns[1].track = AudioTrack::Mic; },
        [](SearchDocument& d) { d.turns[1].start = 12.25; },
        [](SearchDocument& d) { d.summary[0] += "."; },
        [](SearchDocument& d) { d.screens[1].start = 0.0; },
        [](SearchDocument& d) { d.screens[0].text = "x"; },
        // A word moved from a turn's text to its speaker.
        [](SearchDocument& d) { d.turns[1] = {"Speaker 2 hi", AudioTrack::Remote, 12.5, "there"}; },
        // A summary line moved to the screens.
        [](SearchDocument& d) {
            d.screens.insert(d.screens.begin(), {d.summary[0], std::nullopt});
            d.summary.clear();
        },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SearchDocument d = fullDocument();
        edits[i](d);
        EXPECT_NE(d.stamp(), base) << "edit " << i;
    }
}

TEST(SearchDocumentNumbers, WritesTheShortestRoundTripWithAFraction)
{
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"}, {12.5, "12.5"}, {3600.0, "3600.0"}, {0.1, "0.1"}, {-0.5, "-0.5"}, {0.0, "0.0"}, {1e20, "1e+20"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(numberText(value), text);
    EXPECT_EQ(referenceSeconds(QDateTime::fromString("2001-01-01T00:00:10Z", Qt::ISODate)), 10.0);
}
