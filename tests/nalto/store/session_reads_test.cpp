// The store's reads over a real store file: the queries by state, audio and age, a meeting's turns
// whole and by position (on the store's own context and on a reader's context of its own), the turn
// order kept for paging and the summary-currentness cache, and the views made from a meeting's records.
#include "session_store_fixture.h"

#include "nalto/summaries/summary_prompt.h"
#include "store_file_sql.h"

namespace {

class SessionReadsTest : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        // The store's clock is the test's.
        env = SessionStore::Environment::standard();
        env.now = [this] { return clock; };
        store = std::make_unique<SessionStore>(context(), nullptr, env);
    }

    // The saves of a reader's context: nobody saves through it.
    static qint64 noSaves() { return 0; }

    SessionStore::MeetingPtr created()
    {
        auto meeting = store->createSession(Platform::Zoom, TranscriptionLocale::automatic);
        EXPECT_TRUE(meeting.ok());
        return meeting.ok() ? *meeting : nullptr;
    }

    // A finished meeting with turns, saved.
    SessionStore::MeetingPtr finished()
    {
        auto meeting = created();
        turn(meeting, 0, "one");
        turn(meeting, 2, "two");
        turn(meeting, 4, "three");
        EXPECT_TRUE(store->markProcessing(meeting, clock.addSecs(60)).ok());
        EXPECT_TRUE(store->markDone(meeting).ok());
        return meeting;
    }

    QDateTime clock = at(0);
    SessionStore::Environment env;
};

TEST_F(SessionReadsTest, SpeakerListJoinsWithinOneSecondAfterNamesApply)
{
    auto meeting = created();
    const auto add = [&](double start, double end, const char* speaker, AudioTrack track = AudioTrack::Remote) {
        auto t = std::make_shared<TranscriptSegment>(start, end, speaker, "words", track, std::nullopt,
                                                     std::vector<GlossaryMatcher::Repair>{{"a", "b", 0}});
        t->setSession(meeting);
    };
    add(0, 1, "Speaker 1");
    add(1.8, 3, "Speaker 1");  // 0.8 s: joins
    add(4.2, 5, "Speaker 1");  // 1.2 s: stays
    add(5.5, 6, "Speaker 2");  // joins only once named like Speaker 1
    add(6.2, 7, "Ana", AudioTrack::Mic);
    meeting->segments().back()->setTrackRaw(QStringLiteral("odd"));

    const auto merged = SessionReads::mergedSegments(*meeting);
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_TRUE(merged.front().repairs.empty());
    EXPECT_EQ(SessionReads::speakerList(*meeting).size(), 4u);

    meeting->setSpeakerNames({{"Speaker 1", "Ana"}, {"Speaker 2", "Ana"}});
    const auto list = SessionReads::speakerList(*meeting);
    ASSERT_EQ(list.size(), 2u) << "the odd track reads as remote and joins Ana too";
    EXPECT_EQ(list[0].end, 3);
    EXPECT_EQ(list[1].speaker, u"Ana");
    EXPECT_EQ(list[1].start, 4.2);

    ASSERT_TRUE(store->addSpeakerEvent("Bo", true, 5, meeting).ok());
    ASSERT_TRUE(store->addSpeakerEvent("Ana", true, 2, meeting).ok());
    ASSERT_TRUE(store->addSpeakerEvent("Ana", false, 5, meeting).ok());
    const auto activity = SessionReads::speakerActivity(*meeting);
    ASSERT_EQ(activity.size(), 3u);
    EXPECT_EQ(activity[0], (SpeakerActivity{2, "Ana", true}));
    EXPECT_EQ(activity[1], (SpeakerActivity{5, "Bo", true}));
    EXPECT_EQ(activity[2], (SpeakerActivity{5, "Ana", false}));
}

TEST_F(SessionReadsTest, QueriesFindMeetingsByStateAudioAndAge)
{
    std::vector<SessionStore::MeetingPtr> m;
    for (int i = 0; i < 4; ++i) {
        clock = at(i * 100);
        m.push_back(created());
    }
    m[0]->setStateRaw("done");
    m[0]->setEndedAt(at(50));
    m[1]->setStateRaw("failed");
    m[2]->setStateRaw("done");
    m[2]->setAudioDeletedAt(at(1));
    m[2]->setEndedAt(at(250));
    m[3]->setStateRaw("done"); // newest, but no end
    ASSERT_TRUE(store->save().ok());

    auto latest = store->reads().latestDoneSession();
    ASSERT_TRUE(latest.ok());
    EXPECT_EQ(*latest, m[2]);
    auto all = store->reads().allSessions();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(*all, (std::vector{m[3], m[2], m[1], m[0]}));
    auto recent = store->reads().recentSessions(20);
    ASSERT_TRUE(recent.ok());
    EXPECT_EQ(recent->size(), 4u);
    recent = store->reads().recentSessions(2);
    EXPECT_EQ(*recent, (std::vector{m[3], m[2]}));

    auto withAudio = store->reads().sessionsWithAudio();
    ASSERT_TRUE(withAudio.ok());
    EXPECT_EQ(withAudio->size(), 3u);
    for (const auto& meeting : *withAudio)
        EXPECT_NE(meeting, m[2]);

    auto attachment = std::make_shared<MeetingAttachment>(QUuid::createUuid(), "a", "t", AttachmentKind::Image, 1, "", clock);
    attachment->setSession(m[1]);
    ASSERT_TRUE(store->save().ok());
    auto ids = store->reads().attachmentIDsByMeeting();
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(ids->size(), 4);
    EXPECT_EQ(ids->value(m[1]->id()), (QSet<QUuid>{attachment->id()}));
    EXPECT_TRUE(ids->value(m[0]->id()).isEmpty());

    m[1]->setCalendarEventID(QStringLiteral("E"));
    m[3]->setCalendarEventID(QStringLiteral("E"));
    m[3]->setCalendarEventExternalID(QStringLiteral("X"));
    ASSERT_TRUE(store->save().ok());
    auto calendar = context().fetch<MeetingSession>(
        {entityIndex(MeetingEntity::session), SessionReads::recentCalendarPredicate(at(100)), {}, {}});
    ASSERT_TRUE(calendar.ok());
    EXPECT_EQ(*calendar, (std::vector{m[1]}));
    auto unfinished = context().fetch<MeetingSession>(
        {entityIndex(MeetingEntity::session), SessionReads::unfinishedPredicate("failed", "recording"), {}, {}});
    ASSERT_TRUE(unfinished.ok());
    EXPECT_EQ(*unfinished, (std::vector{m[1]}));
}

TEST_F(SessionReadsTest, SessionByIdTellsAFailedFetchFromNoSuchMeeting)
{
    auto meeting = created();
    auto found = store->reads().session(meeting->id());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, meeting);
    found = store->reads().session(QUuid::createUuid());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, nullptr);

    // A store whose table is gone cannot answer: that is an error, not "no meeting".
    auto broken = container->makeContext();
    ASSERT_TRUE(broken.ok());
    storetest::renameTable(path, "MeetingSession", "Gone");
    SessionReads other(**broken, noSaves);
    auto failed = other.session(meeting->id());
    EXPECT_FALSE(failed.ok());
}

// The turns read as values, whole or by position, are the records' turns in display order: turns that
// tie on their times and track go by text, a page at the end is short and one past it empty, and
// unsaved work reads as the records hold it.
TEST_F(SessionReadsTest, TurnsReadByPositionAreThoseOfTheWholeRead)
{
    auto meeting = created();
    // Stored out of order, two of them tied on times and track, a microphone turn beside a remote one.
    turn(meeting, 4, "four");
    turn(meeting, 0, "zero");
    turn(meeting, 0, "mine", AudioTrack::Mic);
    turn(meeting, 2, "b tie");
    turn(meeting, 2, "a tie");
    auto six = turn(meeting, 6, "six");
    auto eight = turn(meeting, 8, "eight");
    eight->setSpeaker(QStringLiteral("Speaker 2"));
    eight->setEnd(12.5);
    ASSERT_TRUE(store->markProcessing(meeting, clock.addSecs(60)).ok());
    ASSERT_TRUE(store->markDone(meeting).ok());
    ASSERT_TRUE(*store->edits().correctText(six, QStringLiteral("six!"), RevisionAuthor::assistant(QStringLiteral("Claude"))));

    std::vector<StoredTurn> records;
    for (const auto& t : meeting->sortedSegments())
        records.push_back(StoredTurn::of(*t));
    QStringList texts;
    for (const StoredTurn& t : records)
        texts << t.turn.text;
    ASSERT_EQ(texts, (QStringList{"mine", "zero", "a tie", "b tie", "four", "six!", "eight"}));
    ASSERT_TRUE(records[5].editedAt && records[5].editor);

    // The read thread's way: a context of its own with nothing unsaved; then the main context with an
    // unsaved edit.
    auto reader = container->makeContext();
    ASSERT_TRUE(reader.ok());
    SessionReads readStore(**reader, noSaves);
    auto read = readStore.session(meeting->id());
    ASSERT_TRUE(read.ok() && *read);
    const std::vector<std::pair<SessionReads*, SessionStore::MeetingPtr>> readers{{&readStore, *read},
                                                                                 {&store->reads(), meeting}};
    for (const auto& [reading, stored] : readers) {
        const bool unsaved = reading == &store->reads();
        SCOPED_TRACE(unsaved ? "unsaved work" : "all saved");
        if (unsaved) {
            meeting->sortedSegments().back()->setText(QStringLiteral("unsaved"));
            records.back().turn.text = QStringLiteral("unsaved");
        }
        auto whole = reading->sortedTurns(stored);
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(*whole, records);
        auto order = reading->turnOrder(stored);
        ASSERT_TRUE(order.ok());
        ASSERT_EQ(order->rows.size(), records.size());
        std::vector<double> starts;
        std::vector<double> ends;
        std::vector<AudioTrack> tracks;
        QStringList speakers;
        for (const StoredTurn& t : records) {
            starts.push_back(t.turn.start);
            ends.push_back(t.turn.end);
            tracks.push_back(t.turn.track);
            speakers << t.turn.speaker;
        }
        EXPECT_EQ(order->starts, starts);
        EXPECT_EQ(order->ends, ends);
        EXPECT_EQ(order->tracks, tracks);
        EXPECT_TRUE(order->speakers.isEmpty());
        // The speakers only when asked for, in the same order.
        auto withSpeakers = reading->turnOrder(stored, true);
        ASSERT_TRUE(withSpeakers.ok());
        EXPECT_EQ(withSpeakers->rows, order->rows);
        EXPECT_EQ(withSpeakers->speakers, speakers);
        // First page, the tie across a page's edge, the last (short) page, past the end, an empty one.
        for (const auto& [from, count] : std::vector<std::pair<qint64, qint64>>{{0, 3}, {3, 3}, {6, 3}, {7, 3}, {20, 3}, {2, 0}}) {
            SCOPED_TRACE(QStringLiteral("from %1, %2 turns").arg(from).arg(count).toStdString());
            auto page = reading->turnsAt(stored, *order, from, count);
            ASSERT_TRUE(page.ok());
            const qint64 first = std::min<qint64>(from, qint64(records.size()));
            const qint64 last = std::min<qint64>(from + count, qint64(records.size()));
            EXPECT_EQ(*page, std::vector<StoredTurn>(records.begin() + first, records.begin() + std::max(first, last)));
        }
    }
}

// The order kept for a meeting read page by page never outlives a save: neither one of the store's
// own nor one made through another connection.
TEST_F(SessionReadsTest, TheTurnOrderKeptForPagingFollowsEverySave)
{
    auto meeting = created();
    turn(meeting, 2, "two");
    turn(meeting, 4, "four");
    ASSERT_TRUE(store->markProcessing(meeting, clock.addSecs(60)).ok());
    ASSERT_TRUE(store->markDone(meeting).ok());

    auto reader = container->makeContext();
    ASSERT_TRUE(reader.ok());
    SessionReads readStore(**reader, noSaves);
    auto read = readStore.session(meeting->id());
    ASSERT_TRUE(read.ok() && *read);
    const auto order = [](SessionReads& from, const SessionStore::MeetingPtr& m, bool speakers) {
        auto o = from.turnOrder(m, speakers);
        EXPECT_TRUE(o.ok());
        return o.ok() ? std::pair{o->starts, o->speakers} : std::pair{std::vector<double>{}, QStringList{"unread"}};
    };
    using Order = std::pair<std::vector<double>, QStringList>;
    EXPECT_EQ(order(readStore, *read, true), (Order{{2, 4}, {"Speaker 1", "Speaker 1"}}));
    EXPECT_EQ(order(readStore, *read, false), (Order{{2, 4}, {}}));

    // Saved through the main context, another connection to the reader.
    auto three = turn(meeting, 3, "three");
    three->setSpeaker(QStringLiteral("Speaker 2"));
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(order(readStore, *read, false), (Order{{2, 3, 4}, {}}));
    EXPECT_EQ(order(readStore, *read, true), (Order{{2, 3, 4}, {"Speaker 1", "Speaker 2", "Speaker 1"}}));

    // The store's own saves.
    EXPECT_EQ(order(store->reads(), meeting, false), (Order{{2, 3, 4}, {}}));
    three->setStart(5);
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(order(store->reads(), meeting, true), (Order{{2, 4, 5}, {"Speaker 1", "Speaker 1", "Speaker 2"}}));
    EXPECT_EQ(order(readStore, *read, true), (Order{{2, 4, 5}, {"Speaker 1", "Speaker 1", "Speaker 2"}}));
}

TEST_F(SessionReadsTest, SummaryCurrentnessFollowsTheTurnsAndNamesItWasTakenFrom)
{
    auto meeting = finished();
    EXPECT_FALSE(store->reads().isSummaryCurrent(meeting)) << "no fingerprint, never current";
    const auto fingerprintNow = [&] {
        meeting->setSummaryFingerprint(
            SummaryPrompt::fingerprint(SessionReads::mergedSegments(*meeting), meeting->speakerNames()));
    };

    meeting->sortedSegments()[1]->setSpeaker(QStringLiteral("Speaker 2"));
    fingerprintNow();
    ASSERT_TRUE(store->save().ok());
    EXPECT_TRUE(store->reads().isSummaryCurrent(meeting));

    // Renames of this meeting and of another change no turn.
    ASSERT_TRUE(store->edits().rename(meeting, "Renamed").ok());
    ASSERT_TRUE(store->edits().rename(created(), "Other").ok());
    EXPECT_TRUE(store->reads().isSummaryCurrent(meeting));

    // A turn's text, saved or not yet, makes the summary out of date.
    meeting->segments().front()->setText(QStringLiteral("changed"));
    EXPECT_FALSE(store->reads().isSummaryCurrent(meeting));
    ASSERT_TRUE(store->save().ok());
    EXPECT_FALSE(store->reads().isSummaryCurrent(meeting));

    // A new fingerprint alone makes the cached answer stale.
    fingerprintNow();
    EXPECT_TRUE(store->reads().isSummaryCurrent(meeting));

    // So do a turn taken out and a speaker named.
    store->context().deleteRecord(meeting->sortedSegments().back());
    EXPECT_FALSE(store->reads().isSummaryCurrent(meeting));
    fingerprintNow();
    EXPECT_TRUE(store->reads().isSummaryCurrent(meeting));
    meeting->setSpeakerNames({{QStringLiteral("Speaker 2"), QStringLiteral("Speaker 1")}});
    EXPECT_FALSE(store->reads().isSummaryCurrent(meeting));
}

TEST_F(SessionReadsTest, OnScreenMaterialIsLiveImagesWithAnOffsetInCallOrder)
{
    auto meeting = finishedMeeting();
    EXPECT_FALSE(SessionReads::hasOnScreenMaterial(*meeting));
    attach(meeting, AttachmentKind::Pdf, 3, 1);
    attach(meeting, AttachmentKind::Image, std::nullopt, 2);
    auto later = attach(meeting, AttachmentKind::Image, 10, 3);
    auto sameTimeSecond = attach(meeting, AttachmentKind::Image, 4, 5);
    auto sameTimeFirst = attach(meeting, AttachmentKind::Image, 4, 4);
    auto gone = attach(meeting, AttachmentKind::Image, 1, 6);
    meeting->setOnScreenMarkdown(QString());
    save();
    context().deleteRecord(gone);

    const auto ordered = SessionReads::orderedAttachments(*meeting);
    EXPECT_EQ(ordered, (std::vector{sameTimeFirst, sameTimeSecond, later}));
    EXPECT_EQ(SessionReads::onScreenFingerprint(*meeting),
              OnScreenRun::fingerprint({later->id(), sameTimeFirst->id(), sameTimeSecond->id()}));
    EXPECT_TRUE(SessionReads::hasOnScreenMaterial(*meeting));
    EXPECT_FALSE(SessionReads::isOnScreenCurrent(*meeting));
    meeting->setOnScreenFingerprint(SessionReads::onScreenFingerprint(*meeting));
    EXPECT_TRUE(SessionReads::isOnScreenCurrent(*meeting));
}

} // namespace
