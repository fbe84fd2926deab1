// What a recording keeps of its speaker reader's reports, with a reader that calls back from a thread
// of its own and a real store file: speaking changes stored and shown unless paused or late, rosters
// merged in plain string order and saved only when they grow, the live dictionary following them.
#include "nalto/live/live_preview.h"
#include "nalto/sessions/recording/speaker_events.h"
#include "nalto/store/session_store.h"
#include "log_capture.h"
#include "session_store_fixture.h"

#include <QCoreApplication>

#include <thread>

namespace {

// A reader whose reports come from a thread of its own, as the real readers' do.
class ThreadSource : public SpeakerActivitySource {
public:
    void start(const QDateTime&, ActivityCallback onActivity, RosterCallback onRoster) override
    {
        m_activity = std::move(onActivity);
        m_roster = std::move(onRoster);
    }
    void stop() override {}

    void speaking(const QString& name, bool speaking, double at)
    {
        std::thread([&] { m_activity(SpeakerActivity{at, name, speaking}); }).join();
    }
    void roster(const QSet<QString>& names)
    {
        std::thread([&] { m_roster(names); }).join();
    }

private:
    ActivityCallback m_activity;
    RosterCallback m_roster;
};

class SpeakerEventsTest : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        auto created = store->createSession(Platform::Meet, TranscriptionLocale::enUS, QStringLiteral("Google Chrome"));
        ASSERT_TRUE(created.ok());
        meeting = *created;
        current = meeting;
        dictionary = std::make_shared<LiveDictionary>(std::function<QStringList()>{});
        transcript = std::make_unique<LiveTranscript>(TranscriptionLocale::enUS, dictionary);
        live = std::make_unique<LivePreviewState>(transcript.get(), false, std::vector{TranscriptionLocale::enUS},
                                                  QStringList{QStringLiteral("Me Myself")});
        events = std::make_unique<SpeakerEvents>(
            *store, SpeakerEvents::Recording{[this] { return current; }, [this] { return paused; },
                                             [this](const QUuid& id) {
                                                 return withLive && id == meeting->id() ? live.get() : nullptr;
                                             }});
        source.start(meeting->startedAt(), events->activityCallback(meeting->id()),
                     events->rosterCallback(meeting->id()));
    }

    // Runs what the reader's reports posted to the main thread.
    static void settle() { QCoreApplication::processEvents(); }

    QStringList stored() const
    {
        QStringList result;
        for (const auto& event : meeting->speakerEvents())
            result << QStringLiteral("%1 %2 %3").arg(event->name()).arg(event->speaking() ? "on" : "off").arg(event->at());
        result.sort();
        return result;
    }

    void TearDown() override
    {
        events.reset();
        SessionStoreFixture::TearDown();
    }

    SessionStore::MeetingPtr meeting;
    SessionStore::MeetingPtr current;
    bool paused = false;
    bool withLive = true;
    std::shared_ptr<LiveDictionary> dictionary;
    std::unique_ptr<LiveTranscript> transcript;
    std::unique_ptr<LivePreviewState> live;
    std::unique_ptr<SpeakerEvents> events;
    ThreadSource source;
};

TEST_F(SpeakerEventsTest, SpeakingChangesAreStoredAndShownOnlyWhileThisMeetingRecordsUnpaused)
{
    source.speaking(QStringLiteral("Anna"), true, 1.5);
    EXPECT_TRUE(stored().isEmpty()) << "the reader's thread stores nothing itself";
    settle();
    EXPECT_EQ(stored(), QStringList{"Anna on 1.5"});
    EXPECT_EQ(live->speakers().events().size(), 1u);

    paused = true;
    source.speaking(QStringLiteral("Anna"), false, 4);
    settle();
    paused = false;
    source.speaking(QStringLiteral("Bo"), true, 6);
    settle();
    EXPECT_EQ(stored(), (QStringList{"Anna on 1.5", "Bo on 6"}));
    EXPECT_EQ(live->speakers().events().size(), 2u);

    // Without a live preview the change is still stored.
    withLive = false;
    source.speaking(QStringLiteral("Bo"), false, 7);
    settle();
    EXPECT_EQ(stored().size(), 3);
    withLive = true;

    // A report that arrives once the recording stopped, or another meeting records, is dropped.
    source.speaking(QStringLiteral("Cy"), true, 8);
    current = nullptr;
    settle();
    auto other = store->createSession(Platform::Zoom, TranscriptionLocale::enUS);
    ASSERT_TRUE(other.ok());
    current = *other;
    source.speaking(QStringLiteral("Cy"), true, 9);
    settle();
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(live->speakers().events().size(), 2u);
}

TEST_F(SpeakerEventsTest, RostersMergeInPlainStringOrderAndSaveOnlyWhenTheyGrow)
{
    paused = true; // a paused recording still takes rosters
    source.roster({QStringLiteral("bo")});
    settle();
    EXPECT_EQ(meeting->participantNames(), QStringList{"bo"});
    EXPECT_EQ(dictionary->participants, QStringList{"bo"});

    source.roster({QStringLiteral("bo"), QStringLiteral("Anna")});
    settle();
    // Upper case sorts before lower case in plain order.
    EXPECT_EQ(meeting->participantNames(), (QStringList{"Anna", "bo"}));
    EXPECT_EQ(dictionary->participants, (QStringList{"Anna", "bo"}));
    EXPECT_EQ(live->speakers().others().size(), 2);

    const qint64 saves = store->saves();
    source.roster({QStringLiteral("Anna")});
    settle();
    EXPECT_EQ(store->saves(), saves) << "a roster of known names saves nothing";
    EXPECT_EQ(meeting->participantNames(), (QStringList{"Anna", "bo"}));

    current = nullptr;
    source.roster({QStringLiteral("Zed")});
    settle();
    EXPECT_EQ(meeting->participantNames(), (QStringList{"Anna", "bo"}));
}

// A save that fails is said in the log with the store's sentence, and what it held is not lost: the
// speaking change is saved with the next one, the names with the next roster.
TEST_F(SpeakerEventsTest, AFailedSaveIsLoggedAndWhatItHeldIsSavedNextTime)
{
    LogCapture log;
    failSaves();
    source.speaking(QStringLiteral("Anna"), true, 1.5);
    source.roster({QStringLiteral("Anna")});
    settle();
    const QString id = brisko::uuidText(meeting->id());
    EXPECT_EQ(log.messages().filter(QStringLiteral("Keeping the speaking change of session %1 failed: ").arg(id)).size(), 1)
        << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(log.messages().filter(QStringLiteral("Keeping the participants of session %1 failed: ").arg(id)).size(), 1);
    EXPECT_TRUE(StoreFixture::stored<SpeakerEventRecord>(MeetingEntity::speakerEvent, *container).empty());

    allowSaves();
    source.speaking(QStringLiteral("Bo"), true, 3);
    source.roster({QStringLiteral("Anna")});
    settle();
    QStringList kept;
    for (const auto& event : StoreFixture::stored<SpeakerEventRecord>(MeetingEntity::speakerEvent, *container))
        kept << QStringLiteral("%1 %2").arg(event->name()).arg(event->at());
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"Anna 1.5", "Bo 3"}));
    const auto meetings = StoreFixture::stored<MeetingSession>(MeetingEntity::session, *container);
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings.front()->participantNames(), QStringList{"Anna"});
}

TEST_F(SpeakerEventsTest, ReportsPostedBeforeTheHandlersWentAwayDoNothing)
{
    source.speaking(QStringLiteral("Anna"), true, 1);
    source.roster({QStringLiteral("Anna")});
    events.reset();
    settle();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(meeting->participantNames().isEmpty());
}

} // namespace
