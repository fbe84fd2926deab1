#include "nalto/search/store_index_source.h"

#include "../store/store_fixture.h"

#include <QDir>
#include <QFileInfo>


namespace {

// What a reader answered for one meeting.
enum class Answer { found, none, error };

template <typename T>
Answer answer(const SearchIndexStore::Read<T>& read)
{
    return !read.ok() ? Answer::error : read.value() ? Answer::found : Answer::none;
}

class StoreIndexSourceTest : public StoreFixture {
protected:
    std::shared_ptr<MeetingSession> doneMeeting(qint64 start = 0)
    {
        auto meeting = newMeeting(QStringLiteral("Review"), start);
        meeting->setStateRaw(QStringLiteral("done"));
        meeting->setEndedAt(at(start + 1800));
        return meeting;
    }
    static void addTurn(const std::shared_ptr<MeetingSession>& meeting, double start, double end, const QString& speaker,
                        const QString& text, const QString& trackRaw = QStringLiteral("remote"))
    {
        auto segment = std::make_shared<TranscriptSegment>(start, end, speaker, text, AudioTrack::Remote, std::nullopt,
                                                           std::vector<GlossaryMatcher::Repair>{});
        segment->setTrackRaw(trackRaw);
        segment->setSession(meeting);
    }
};

} // namespace

TEST_F(StoreIndexSourceTest, BuildsTheDocumentOfADoneMeetingFromTheStoreFile)
{
    auto meeting = doneMeeting();
    addTurn(meeting, 5.2, 6, "Speaker 2", "apart");
    addTurn(meeting, 2.8, 4, "Speaker 2", "joined", "Remote"); // any text but "mic" is the remote track
    addTurn(meeting, 0, 2, "Speaker 2", "first part");
    addTurn(meeting, 0, 1, "Me", "hello", "mic");
    meeting->setSpeakerNames({{"Speaker 2", "Ana"}, {"Speaker 1", "Bo"}});
    meeting->setSummaryMarkdown(QStringLiteral(
        "## Overview\nWe met.\n\nTwice.\n- @ME will send the **deck**\n- @S1 and @S9 agree\n- @? asked"));
    meeting->setSummaryTokens({{"@S1", {"Speaker 1", "Speaker 3"}}});
    meeting->setOnScreenMarkdown(QString::fromUtf8("- [12:05] ⚠ The slide shows *40%*\n- no time here"));
    auto other = doneMeeting(60);
    addTurn(other, 0, 1, "Speaker 1", "not mine");
    save();

    // A fresh container over the same file: the reader sees only what was stored.
    container = open();
    StoreIndexSource source(*container);
    auto reader = source.reader();
    const auto read = reader->document(meeting->id());
    ASSERT_EQ(answer(read), Answer::found);
    const auto& document = read.value();
    EXPECT_EQ(document->id, meeting->id());
    EXPECT_EQ(document->startedAt, at(0));
    EXPECT_EQ(document->turns, (std::vector<SearchDocument::Turn>{{"Me", AudioTrack::Mic, 0, "hello"},
                                                                  {"Ana", AudioTrack::Remote, 0, "first part joined"},
                                                                  {"Ana", AudioTrack::Remote, 5.2, "apart"}}));
    EXPECT_EQ(document->summary, (QStringList{"We met.", "Twice.", "@ME will send the deck",
                                              "Bo / Speaker 3 and Someone agree", "Someone asked"}));
    EXPECT_EQ(document->screens,
              (std::vector<SearchDocument::Screen>{{QString::fromUtf8("⚠ The slide shows 40%"), 725.0},
                                                   {"no time here", std::nullopt}}));
    // The same store gives the same document, and so the same stamp.
    EXPECT_EQ(source.reader()->document(meeting->id()).value()->stamp(), document->stamp());

    const auto lines = reader->namedLines(meeting->id());
    ASSERT_EQ(answer(lines), Answer::found);
    EXPECT_EQ(lines.value()->summary, document->summary);
    EXPECT_EQ(lines.value()->screens, document->screens);

    const auto stored = source.storedMeetings();
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->at(0).id, other->id()); // newest first
    EXPECT_EQ(stored->at(1).id, meeting->id());
    EXPECT_EQ(stored->at(1).endedAt, at(1800));
}

TEST_F(StoreIndexSourceTest, OnlyDoneMeetingsHaveDocuments)
{
    auto meeting = doneMeeting();
    addTurn(meeting, 0, 1, "Speaker 1", "words");
    save();
    StoreIndexSource source(*container);
    EXPECT_EQ(answer(source.reader()->document(QUuid::createUuid())), Answer::none);
    for (const char* state : {"recording", "processing", "failed", "mystery"}) {
        SCOPED_TRACE(state);
        meeting->setStateRaw(QString::fromLatin1(state));
        save();
        auto reader = source.reader();
        EXPECT_EQ(answer(reader->document(meeting->id())), Answer::none);
        EXPECT_EQ(answer(reader->namedLines(meeting->id())), Answer::none);
        EXPECT_TRUE(source.storedMeetings()->empty());
    }
    meeting->setStateRaw(QStringLiteral("done"));
    save();
    EXPECT_EQ(answer(source.reader()->document(meeting->id())), Answer::found);
}

TEST_F(StoreIndexSourceTest, AStoreThatCannotBeReadIsAnErrorNotAMissingMeeting)
{
    auto meeting = doneMeeting();
    addTurn(meeting, 0, 1, "Speaker 1", "words");
    auto recording = newMeeting(QStringLiteral("Later"), 60);
    save();
    StoreIndexSource source(*container);
    const QUuid gone = QUuid::createUuid();
    const struct {
        const char* what;
        QUuid id;
        Answer document;
    } readable[] = {{"done", meeting->id(), Answer::found}, {"gone", gone, Answer::none},
                    {"not done", recording->id(), Answer::none}};
    auto reader = source.reader();
    for (const auto& c : readable) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(reader->document(c.id)), c.document);
        EXPECT_EQ(answer(reader->namedLines(c.id)), c.document);
    }

    // Fetches that fail on a working context: another program takes the store's tables away. With
    // the turns gone the meeting itself still reads and its document does not; with the meetings
    // gone nothing reads, not even whether a meeting is there.
    auto other = SQLiteDatabase::open(path);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.value()->exec("ALTER TABLE TranscriptSegment RENAME TO HiddenTurns").ok());
    const auto failed = reader->document(meeting->id());
    ASSERT_EQ(answer(failed), Answer::error);
    EXPECT_TRUE(failed.error().startsWith("The meeting store ")) << qPrintable(failed.error());
    EXPECT_TRUE(failed.error().endsWith('.'));
    EXPECT_EQ(answer(reader->namedLines(meeting->id())), Answer::found);
    EXPECT_EQ(answer(reader->document(gone)), Answer::none);
    ASSERT_TRUE(other.value()->exec("ALTER TABLE MeetingSession RENAME TO HiddenMeetings").ok());
    for (const auto& c : readable) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(reader->document(c.id)), Answer::error);
        EXPECT_EQ(answer(reader->namedLines(c.id)), Answer::error);
    }
    other.value().reset();

    // A store file that cannot be opened: a new reader's context fails, and every meeting, even one
    // that is not there, reads as that error.
    ASSERT_TRUE(QDir(QFileInfo(path).path()).removeRecursively());
    auto closed = source.reader();
    for (const auto& c : readable) {
        SCOPED_TRACE(c.what);
        const auto document = closed->document(c.id);
        ASSERT_EQ(answer(document), Answer::error);
        EXPECT_TRUE(document.error().startsWith("The meeting store cannot be opened")) << qPrintable(document.error());
        EXPECT_EQ(answer(closed->namedLines(c.id)), Answer::error);
    }
}

TEST_F(StoreIndexSourceTest, UnknownSpeakerWordFollowsTheMeetingsLanguage)
{
    auto meeting = doneMeeting();
    meeting->setSummaryMarkdown(QStringLiteral("- @S9 agreed"));
    save();
    StoreIndexSource source(*container);
    EXPECT_EQ(StoreIndexSource::summaryLines(*meeting), QStringList{"Someone agreed"});
    meeting->setResolvedLocaleIdentifier(QStringLiteral("de-DE"));
    save();
    const auto read = source.reader()->document(meeting->id());
    ASSERT_EQ(answer(read), Answer::found);
    const auto& document = read.value();
    EXPECT_EQ(document->summary, QStringList{"Jemand agreed"});
    EXPECT_TRUE(document->turns.empty());
    EXPECT_TRUE(document->screens.empty());
}

TEST_F(StoreIndexSourceTest, FeedsTheIndexFromTheStore)
{
    auto meeting = doneMeeting();
    addTurn(meeting, 0, 2, "Speaker 1", QString::fromUtf8("We fly to Łódź"));
    save();
    StoreIndexSource source(*container);
    SearchIndex index(source, testsupport::freshDir() + "/SearchIndex/index.sqlite");
    index.writeNow({meeting->id()}, "Ana");
    SearchIndex::SearchRequest request;
    request.query = "lodz";
    request.userName = "Ana";
    request.entries = 1;
    const auto found = index.search(request);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->at(0).id, meeting->id());
    EXPECT_EQ(found->at(0).turnCount, 1);
    ASSERT_EQ(found->at(0).turns.size(), 1u);
    EXPECT_EQ(found->at(0).turns.front().text, QString::fromUtf8("We fly to Łódź"));
}
