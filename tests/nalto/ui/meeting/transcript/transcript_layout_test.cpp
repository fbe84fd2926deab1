// The transcript's row layout over a real store file: headers and where they break, attachments and
// pauses beside the turns, the names and colour slots, marks, the time column's sample, and when the
// cache builds a new layout.

#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/ui/meeting/transcript/transcript_layout.h"

#include "meeting_library.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace nalto::ui;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

QJsonObject turn(double start, double end, const char* track, const char* speaker, const char* text = "words")
{
    return QJsonObject{{"start", start}, {"end", end}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

// Ten units a character, so a sample's width tells which sample was measured.
double measure(const QString& text)
{
    return 10.0 * double(text.size());
}

// The rows as short words: "H:name", "T:text", "A:file", "P:start".
QStringList words(const Layout& layout)
{
    QStringList out;
    for (const Row& row : layout.rows) {
        if (const auto* h = std::get_if<HeaderRow>(&row))
            out << QStringLiteral("H:") + h->name + (h->first ? QStringLiteral("!") : QString());
        else if (const auto* t = std::get_if<TurnRow>(&row))
            out << QStringLiteral("T:") + t->segment->text();
        else if (const auto* a = std::get_if<AttachmentRow>(&row))
            out << QStringLiteral("A:") + a->attachment->fileName();
        else
            out << QStringLiteral("P:") + QString::number(std::get<PauseRow>(row).span.start);
    }
    return out;
}

class TranscriptLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { library = mcptest::MeetingLibrary::open(testsupport::freshDir() + "/t.store", now); }

    std::shared_ptr<MeetingSession> add(const char* key, QJsonArray turns, const char* state = "done",
                                        QJsonArray attachments = {}, QJsonObject names = {})
    {
        QJsonObject m{{"key", key},     {"title", key},   {"state", state}, {"start", now.addDays(-1).toString(Qt::ISODate)},
                      {"seconds", 7200}, {"turns", turns}, {"speakerNames", names}};
        if (!attachments.isEmpty())
            m.insert("attachments", attachments);
        library->add(QJsonObject{{"meetings", QJsonArray{m}}});
        return library->meeting(library->id(key));
    }
    void save() { ASSERT_TRUE(library->store().save().ok()); }

    std::unique_ptr<mcptest::MeetingLibrary> library;
};

TEST_F(TranscriptLayoutTest, AnEmptyMeetingHasNoRowsAndTheShortGutter)
{
    auto meeting = add("empty", {});
    const Layout layout = Layout::build(*meeting, "Me", measure);
    EXPECT_TRUE(layout.rows.empty());
    EXPECT_TRUE(layout.order.empty());
    EXPECT_TRUE(layout.marks.empty());
    EXPECT_EQ(layout.gutter, 52); // "00:00", then 2 more
}

TEST_F(TranscriptLayoutTest, HeadersBreakOnGapsNamesSidesAndEventRows)
{
    struct Case {
        const char* name;
        QJsonArray turns;
        QStringList rows;
    };
    const Case cases[] = {
        {"30.0 s joins", {turn(0, 4, "remote", "Speaker 1", "a"), turn(34, 36, "remote", "Speaker 1", "b")},
         {"H:Speaker 1!", "T:a", "T:b"}},
        {"30.1 s splits", {turn(0, 4, "remote", "Speaker 1", "a"), turn(34.1, 36, "remote", "Speaker 1", "b")},
         {"H:Speaker 1!", "T:a", "H:Speaker 1", "T:b"}},
        {"another speaker", {turn(0, 4, "remote", "Speaker 1", "a"), turn(5, 6, "remote", "Speaker 2", "b")},
         {"H:Speaker 1!", "T:a", "H:Speaker 2", "T:b"}},
        {"the user named like a remote speaker",
         {turn(0, 4, "mic", "Me", "a"), turn(5, 6, "remote", "Speaker 1", "b"), turn(7, 8, "remote", "Speaker 1", "c")},
         {"H:Ana!", "T:a", "H:Ana", "T:b", "T:c"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto meeting = add(QByteArray::number(i++).constData(), c.turns, "done", {}, QJsonObject{{"Speaker 1", "Ana"}, {"Speaker 2", "Ben"}});
        QStringList expected = c.rows;
        expected.replaceInStrings("Speaker 1", "Ana").replaceInStrings("Speaker 2", "Ben");
        EXPECT_EQ(words(Layout::build(*meeting, "Ana", measure)), expected);
    }
}

TEST_F(TranscriptLayoutTest, ANameTheUserSharesKeepsItsOwnColour)
{
    auto meeting = add("same", {turn(0, 4, "mic", "Me", "a"), turn(5, 6, "remote", "Speaker 1", "b"),
                                turn(7, 8, "remote", "Speaker 7", "c")},
                       "done", {}, QJsonObject{{"Speaker 1", "Ana"}});
    const Layout layout = Layout::build(*meeting, "Ana", measure);
    ASSERT_EQ(layout.rows.size(), 6u);
    const auto& mine = std::get<HeaderRow>(layout.rows[0]);
    const auto& theirs = std::get<HeaderRow>(layout.rows[2]);
    EXPECT_FALSE(mine.paletteSlot.has_value());
    ASSERT_TRUE(theirs.paletteSlot.has_value());
    // A label without a chosen name shows as itself.
    EXPECT_EQ(std::get<HeaderRow>(layout.rows[4]).name, "Speaker 7");
    EXPECT_EQ(std::get<TurnRow>(layout.rows[5]).speaker, "Speaker 7");
    EXPECT_NE(std::get<HeaderRow>(layout.rows[4]).paletteSlot, theirs.paletteSlot);
}

TEST_F(TranscriptLayoutTest, AttachmentsAndPausesSitAfterTheirTurnAttachmentsFirst)
{
    const QJsonArray files{QJsonObject{{"name", "early.pdf"}, {"at", -5.0}, {"addedAt", now.toString(Qt::ISODate)}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}},
                           QJsonObject{{"name", "exact.pdf"}, {"at", 10.0}, {"addedAt", now.toString(Qt::ISODate)}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}},
                           QJsonObject{{"name", "late.pdf"}, {"at", 12.0}, {"addedAt", now.toString(Qt::ISODate)}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}},
                           QJsonObject{{"name", "none.pdf"}, {"addedAt", now.toString(Qt::ISODate)}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}}};
    auto meeting = add("events",
                       {turn(0, 4, "remote", "Speaker 1", "a"), turn(10, 11, "remote", "Speaker 1", "b"),
                        turn(20, 21, "remote", "Speaker 1", "c")},
                       "done", files);
    meeting->setPauseOffsets({-2, -1, 11, 15});
    save();
    const Layout layout = Layout::build(*meeting, "Me", measure);
    EXPECT_EQ(words(layout), (QStringList{"A:early.pdf", "P:-2", "H:Speaker 1", "T:a", "T:b", "A:exact.pdf",
                                          "A:late.pdf", "P:11", "H:Speaker 1", "T:c"}));
    EXPECT_EQ(layout.order.size(), 3u);

    // Recording, processing or failed: no event rows at all.
    for (const char* state : {"recording", "processing", "failed"}) {
        SCOPED_TRACE(state);
        meeting->setStateRaw(QString::fromLatin1(state));
        EXPECT_EQ(words(Layout::build(*meeting, "Me", measure)), (QStringList{"H:Speaker 1!", "T:a", "T:b", "T:c"}));
    }
}

TEST_F(TranscriptLayoutTest, AnOddPauseListEndsAtTheMeetingsEndOrNotAtAll)
{
    auto meeting = add("odd", {turn(0, 4, "remote", "Speaker 1", "a")});
    meeting->setPauseOffsets({30});
    save();
    Layout layout = Layout::build(*meeting, "Me", measure);
    ASSERT_EQ(layout.rows.size(), 3u);
    EXPECT_EQ(std::get<PauseRow>(layout.rows[2]).span, (PauseSpan{30, 7200}));
    meeting->setEndedAt(std::nullopt);
    save();
    EXPECT_EQ(Layout::build(*meeting, "Me", measure).rows.size(), 2u);
}

TEST_F(TranscriptLayoutTest, TheGutterMeasuresTheLatestTimeShown)
{
    struct Case {
        double lastTurn;
        double pause;
        double gutter;
    };
    const Case cases[] = {{3599, 0, 52}, {3600, 0, 72}, {100, 3600, 72}, {100, 3599, 52}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        auto meeting = add(QByteArray("g").append(QByteArray::number(i++)).constData(),
                           {turn(0, 1, "mic", "Me"), turn(c.lastTurn, c.lastTurn + 1, "mic", "Me")});
        if (c.pause > 0)
            meeting->setPauseOffsets({c.pause, c.pause + 10});
        save();
        EXPECT_EQ(Layout::build(*meeting, "Me", measure).gutter, c.gutter);
    }
}

TEST_F(TranscriptLayoutTest, MarksComeFromTheStoredRepairsAndUndecodableOnesGiveNone)
{
    auto meeting = add("marks", {turn(0, 4, "remote", "Speaker 1", "We met Acme today"),
                                 turn(5, 6, "remote", "Speaker 1", "Acme again")});
    const auto turns = meeting->sortedSegments();
    turns[0]->setDictionaryRepairs({{"Acme", "ack me", 0}});
    turns[1]->setDictionaryRepairsData(QByteArray("not json"));
    save();
    const Layout layout = Layout::build(*meeting, "Me", measure);
    const auto& marks = layout.marksOf(turns[0]->persistentId());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].range, (GlossaryMatcher::Span{7, 11}));
    EXPECT_EQ(marks[0].heard, "ack me");
    EXPECT_TRUE(layout.marksOf(turns[1]->persistentId()).empty());
    EXPECT_EQ(layout.marks.size(), 2u);
}

// A rename, another meeting's save and a save of nothing keep the layout; every change of what the
// rows show builds a new one, saved or not.
TEST_F(TranscriptLayoutTest, TheCacheBuildsAgainOnlyWhenWhatItShowsChanges)
{
    auto meeting = add("shown", {turn(0, 4, "mic", "Me", "a"), turn(5, 8, "remote", "S1", "b")});
    add("other", {turn(0, 4, "mic", "Me", "x")});
    auto other = library->meeting(library->id("other"));
    SessionStore& store = library->store();
    LayoutCache cache;
    QString me = "Me";
    cache.layout(*meeting, me, measure);
    cache.layout(*meeting, me, measure);
    ASSERT_EQ(cache.builds(), 1);
    const auto first = [&] { return std::get<TurnRow>(cache.cached()->rows[1]).segment; };

    struct Case {
        const char* change;
        std::function<void()> make;
        bool builds;
    };
    const std::vector<Case> cases{
        {"a rename of the meeting", [&] { ASSERT_TRUE(store.edits().rename(meeting, "Renamed").ok()); }, false},
        {"another meeting's save", [&] { other->setTitle("Other"); save(); }, false},
        {"a save of nothing", [&] { save(); }, false},
        {"a turn's text", [&] { first()->setText("edited"); }, true},
        {"that text saved", [&] { save(); }, false},
        {"a turn's speaker", [&] { first()->setSpeaker("S2"); }, true},
        {"a new turn", [&] {
             auto added = std::make_shared<TranscriptSegment>(9, 10, "S1", "c", AudioTrack::Remote, std::nullopt,
                                                              std::vector<GlossaryMatcher::Repair>{});
             added->setSession(meeting);
         }, true},
        {"the new turn saved", [&] { save(); }, true}, // its stored identity
        {"a turn taken out", [&] { store.context().deleteRecord(first()); }, true},
        {"a speaker named", [&] { meeting->setSpeakerNames({{"S1", "Ana"}}); }, true},
        {"a pause", [&] { meeting->setPauseOffsets({60, 90}); }, true},
        {"the meeting's end", [&] { meeting->setEndedAt(now); }, true},
        {"the meeting's state", [&] { meeting->setStateRaw("failed"); }, true},
        {"the user's name", [&] { me = "Ana"; }, true},
    };
    for (const Case& c : cases) {
        const int before = cache.builds();
        c.make();
        cache.layout(*meeting, me, measure);
        EXPECT_EQ(cache.builds(), before + (c.builds ? 1 : 0)) << c.change;
        cache.layout(*meeting, me, measure);
        EXPECT_EQ(cache.builds(), before + (c.builds ? 1 : 0)) << c.change << ", asked again";
    }
    EXPECT_EQ(std::get<HeaderRow>(cache.cached()->rows[0]).name, "Ana") << "the rows read the meeting now";
}

} // namespace
