// The session store over a real store file: which saves reach the index and `changes`, the
// lifecycle operations, titles and calendar links, audio retention in a temporary data root,
// and speaker names in stored texts (the reads are session_reads_test.cpp's).
#include "base/uuid_text.h"
#include "log_capture.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/file_ops.h"
#include "nalto/store/session_store.h"
#include "nalto/summaries/summary_prompt.h"
#include "store_file_sql.h"
#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <sys/stat.h>
#include <utime.h>

namespace {

using objectstore::FetchRequest;

class SessionStoreTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The data directory's own folder operations work on its root; start each test empty.
        root = DataDirectory::root();
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        env = SessionStore::Environment::standard();
        env.now = [this] { return clock; };
        env.dataRoot = [this] { return root; };
        makeStore();
    }

    void makeStore()
    {
        store.reset();
        store = std::make_unique<SessionStore>(context(), [this](const QSet<QUuid>& ids) { reported.push_back(ids); },
                                               env);
    }

    SessionStore::MeetingPtr created(Platform platform = Platform::Zoom, const std::optional<QString>& app = {})
    {
        auto meeting = store->createSession(platform, TranscriptionLocale::automatic, app);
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
        reported.clear();
        return meeting;
    }

    // A meeting with one turn, being processed, with its mic track on disk.
    SessionStore::MeetingPtr processingWithAudio()
    {
        auto meeting = created();
        turn(meeting, 0, "hello");
        EXPECT_TRUE(store->markProcessing(meeting, clock).ok());
        touch(folder(meeting->id()) + "/mic.caf", clock);
        return meeting;
    }

    static void touch(const QString& path, const QDateTime& modified)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
        ASSERT_EQ(utime(path.toUtf8().constData(), &times), 0);
    }

    QString folder(const QUuid& id) const { return DataDirectory::sessionFolder(id, root); }

    // One retention pass as the coordinator makes it, with the removal on the test's thread.
    SessionStore::Result<int> retain(const QDateTime& now)
    {
        auto plan = store->planRetention(now, root);
        if (!plan.ok())
            return brisko::fail(plan.error());
        const std::vector<QUuid> removed = plan->removal.run([](const QUuid&) { return true; });
        return store->markAudioRemoved(plan->due, removed, now);
    }

    QDateTime clock = at(0);
    QString root;
    SessionStore::Environment env;
    std::vector<QSet<QUuid>> reported;
    std::unique_ptr<SessionStore> store;
};

// ---- Change notices -----------------------------------------------------------------------------

TEST_F(SessionStoreTest, SavesOfARecordingMeetingReachNeitherTheIndexNorChanges)
{
    auto meeting = created();
    EXPECT_EQ(meeting->title(), u"Meeting");
    ASSERT_TRUE(store->recordPauses({-2.5}, meeting).ok());
    ASSERT_TRUE(store->addSpeakerEvent("Ana", true, 1.5, meeting).ok());
    ASSERT_TRUE(store->addParticipants({"Ana"}, meeting).ok());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(store->changes(), 0);
    EXPECT_EQ(store->saves(), 4);
    EXPECT_EQ(meeting->pauseOffsets(), (QList<double>{0.0}));
}

TEST_F(SessionStoreTest, ASaveTouchingAFinishedMeetingReportsItOnceAndRaisesChangesByOne)
{
    auto meeting = finished();
    QSignalSpy spy(store.get(), &SessionStore::changesChanged);
    const qint64 before = store->changes();
    for (const auto& t : meeting->segments())
        t->setText(t->text() + QStringLiteral("!"));
    auto revision = std::make_shared<TranscriptRevision>(clock, TranscriptRevision::Kind::text, 0.0, std::nullopt, "a",
                                                         "b", RevisionAuthor::user());
    revision->setSession(meeting);
    ASSERT_TRUE(store->save().ok());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), (QSet<QUuid>{meeting->id()}));
    EXPECT_EQ(store->changes(), before + 1);
    EXPECT_EQ(spy.count(), 1);

    // Speaker events never count, whatever the state; an orphan turn is ignored.
    reported.clear();
    ASSERT_TRUE(store->addSpeakerEvent("Bo", false, 3, meeting).ok());
    auto orphan = std::make_shared<TranscriptSegment>(0, 1, "S", "t", AudioTrack::Remote, std::nullopt,
                                                      std::vector<GlossaryMatcher::Repair>{});
    context().insert(orphan);
    ASSERT_TRUE(store->save().ok());
    EXPECT_TRUE(reported.empty());

    // Deleting reports the meeting too.
    ASSERT_TRUE(store->edits().deleteSession(meeting).ok());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported.front().contains(meeting->id()));
}

TEST_F(SessionStoreTest, EachSaveNamesTheMeetingsItInsertedChangedAndDeletedRecordingOnesIncluded)
{
    std::vector<SessionStore::SavedMeetings> saves;
    QObject::connect(store.get(), &SessionStore::meetingsSaved, store.get(),
            [&](const SessionStore::SavedMeetings& saved) { saves.push_back(saved); });
    using Ids = QSet<QUuid>;

    // A new recording is an insertion, though the index hears nothing of it.
    auto recording = created();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().inserted, Ids{recording->id()});
    EXPECT_TRUE(saves.back().changed.isEmpty());
    EXPECT_TRUE(reported.empty());

    // A turn of it changes the meeting; a renamed finished meeting is changed once with its turns.
    turn(recording, 0, "hello");
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(saves.back().changed, Ids{recording->id()});
    auto done = finished();
    saves.clear();
    ASSERT_TRUE(store->edits().rename(done, QStringLiteral("Plans")).ok());
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().changed, Ids{done->id()});
    EXPECT_TRUE(saves.back().inserted.isEmpty());

    // A deletion takes its turns with it and names the meeting only as deleted.
    ASSERT_TRUE(store->edits().deleteSession(done).ok());
    EXPECT_EQ(saves.back().deleted, Ids{done->id()});
    EXPECT_TRUE(saves.back().changed.isEmpty());

    // A failed save names nothing, and its meetings do not come back with the next one.
    saves.clear();
    const QUuid duplicate = QUuid::createUuid();
    for (int i = 0; i < 2; ++i) {
        auto attachment = std::make_shared<MeetingAttachment>(duplicate, "a", "t", AttachmentKind::Image, 1, "", clock);
        attachment->setSession(recording);
    }
    ASSERT_FALSE(store->save().ok());
    EXPECT_TRUE(saves.empty());
    ASSERT_TRUE(store->save().ok());
    EXPECT_TRUE(saves.empty());
}

TEST_F(SessionStoreTest, AnUnknownStateCountsAsFinishedAndChangesRiseWithoutAClient)
{
    store = std::make_unique<SessionStore>(context(), nullptr, env);
    auto meeting = created();
    meeting->setStateRaw(QStringLiteral("archived"));
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(store->changes(), 1);

    QSignalSpy spy(store.get(), &SessionStore::changesChanged);
    store->setChanges(1);
    EXPECT_EQ(spy.count(), 0);
    store->setChanges(5);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SessionStoreTest, MeetingsOfAFailedSaveAreReportedWithTheNextOneThatSucceeds)
{
    auto meeting = finished();
    auto other = finished();
    const QUuid duplicate = QUuid::createUuid();
    for (int i = 0; i < 2; ++i) {
        auto attachment = std::make_shared<MeetingAttachment>(duplicate, "a", "t", AttachmentKind::Image, 1, "", clock);
        attachment->setSession(meeting);
    }
    ASSERT_FALSE(store->save().ok());
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(meeting->attachments().empty()) << "the failed edit is gone";

    other->setTitle(QStringLiteral("Other"));
    ASSERT_TRUE(store->save().ok());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), (QSet<QUuid>{meeting->id(), other->id()}));
}

// ---- Lifecycle ----------------------------------------------------------------------------------

TEST_F(SessionStoreTest, LifecycleMovesStateTimesAndMessages)
{
    auto meeting = created(Platform::Zoom, QStringLiteral("Zoom"));
    EXPECT_EQ(meeting->title(), u"Zoom meeting");
    EXPECT_EQ(meeting->startedAt(), clock);
    EXPECT_EQ(meeting->state(), SessionState::recording);

    meeting->setErrorMessage(QStringLiteral("old"));
    ASSERT_TRUE(store->markProcessing(meeting, at(100)).ok());
    EXPECT_EQ(meeting->state(), SessionState::processing);
    EXPECT_EQ(meeting->endedAt(), at(100));
    EXPECT_FALSE(meeting->errorMessage());

    clock = at(500);
    ASSERT_TRUE(store->markFailed(meeting, QStringLiteral("The meeting audio is empty.")).ok());
    EXPECT_EQ(meeting->state(), SessionState::failed);
    EXPECT_EQ(meeting->errorMessage(), u"The meeting audio is empty.");
    EXPECT_EQ(meeting->endedAt(), at(100)) << "a present end stays";

    auto open = created();
    ASSERT_TRUE(store->markDone(open).ok());
    EXPECT_EQ(open->endedAt(), at(500));
    EXPECT_EQ(open->state(), SessionState::done);

    ASSERT_TRUE(store->addParticipants({"Cy"}, open).ok());
    const qint64 saves = store->saves();
    ASSERT_TRUE(store->addParticipants({"Cy"}, open).ok());
    EXPECT_EQ(store->saves(), saves) << "nothing new, nothing saved";
    ASSERT_TRUE(store->addParticipants({"Bea", "Al"}, open).ok());
    EXPECT_EQ(open->participantNames(), (QStringList{"Al", "Bea", "Cy"}));
}

TEST_F(SessionStoreTest, FinishingWithoutAudioKeepsATranscriptOrFails)
{
    auto withTurns = created();
    turn(withTurns, 0, "hello");
    touch(folder(withTurns->id()) + "/mic.caf", clock);
    ASSERT_TRUE(store->finishProcessing(withTurns, QStringLiteral("The recordings key is missing.")).ok());
    EXPECT_EQ(withTurns->state(), SessionState::done);
    EXPECT_FALSE(withTurns->errorMessage());
    EXPECT_EQ(withTurns->audioDeletedAt(), clock);
    EXPECT_FALSE(QFile::exists(folder(withTurns->id()) + "/mic.caf"));

    auto empty = created();
    ASSERT_TRUE(store->finishProcessing(empty, QStringLiteral("The recordings key is missing.")).ok());
    EXPECT_EQ(empty->state(), SessionState::failed);
    EXPECT_EQ(empty->errorMessage(), u"The recordings key is missing.");
    EXPECT_EQ(empty->audioDeletedAt(), clock);
}

TEST_F(SessionStoreTest, AudioThatCannotBeRemovedStaysUnmarkedAndGoesOnALaterRetentionPass)
{
    auto meeting = processingWithAudio();
    const QString mic = folder(meeting->id()) + "/mic.caf";
    touch(folder(meeting->id()) + "/remote.nlta", clock);

    // The real removal, with the file system refusing it until told otherwise.
    bool refusing = true;
    env.deleteSessionAudio = [&](const QUuid& id, const QString& dataRoot) {
        return DataDirectory::deleteSessionAudio(id, dataRoot, [&](const QString& entry) -> DataDirectory::Status {
            if (refusing)
                return brisko::fail(FileError{QStringLiteral("removed"), entry, EBUSY});
            return FileOps::removeItem(entry);
        });
    };
    makeStore();
    const QString logged = QStringLiteral("Could not delete audio for %1: %2")
                               .arg(brisko::uuidText(meeting->id()),
                                    FileError{QStringLiteral("removed"), mic, EBUSY}.description());
    const auto storedHasAudio = [&] {
        auto fresh = container->makeContext();
        auto stored = (*fresh)->fetch<MeetingSession>({entityIndex(MeetingEntity::session), {}, {}, {}});
        return stored.ok() && stored->size() == 1 && stored->front()->hasAudio();
    };

    {
        LogCapture log;
        ASSERT_TRUE(store->finishProcessing(meeting, QStringLiteral("The recordings key is missing.")).ok());
        EXPECT_EQ(log.count(logged), 1) << qPrintable(log.messages().join('\n'));
    }
    EXPECT_EQ(meeting->state(), SessionState::done) << "the transcript is kept all the same";
    EXPECT_FALSE(meeting->audioDeletedAt()) << "audio still on disk is not marked deleted";
    EXPECT_TRUE(QFile::exists(mic));
    EXPECT_TRUE(storedHasAudio());

    // Retention tries again on every pass: refused, it logs and leaves the meeting unmarked.
    const QDateTime due = clock.addSecs(SessionStore::retentionSeconds);
    {
        LogCapture log;
        auto removed = retain(due);
        ASSERT_TRUE(removed.ok());
        EXPECT_EQ(*removed, 0);
        EXPECT_EQ(log.count(logged), 1);
    }
    EXPECT_FALSE(meeting->audioDeletedAt());

    refusing = false;
    auto removed = retain(due.addSecs(3600));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, 1);
    EXPECT_EQ(meeting->audioDeletedAt(), due.addSecs(3600));
    EXPECT_FALSE(QFile::exists(mic));
    EXPECT_FALSE(QFile::exists(folder(meeting->id()) + "/remote.nlta"));
    EXPECT_FALSE(storedHasAudio());
}

TEST_F(SessionStoreTest, FinishingAMeetingWhoseTranscriptCannotBeReadChangesNothing)
{
    auto meeting = processingWithAudio();
    const QString mic = folder(meeting->id()) + "/mic.caf";

    // Another context, whose turn list of the meeting is not read yet.
    auto fresh = container->makeContext();
    ASSERT_TRUE(fresh.ok());
    SessionStore other(**fresh, nullptr, env);
    auto found = other.reads().session(meeting->id());
    ASSERT_TRUE(found.ok() && *found);
    const auto mine = *found;

    storetest::renameTable(path, "TranscriptSegment", "Unreadable");
    auto status = other.finishProcessing(mine, QStringLiteral("The recordings key is missing."));
    ASSERT_FALSE(status.ok()) << "a meeting with a transcript is never failed for want of one";
    EXPECT_TRUE(status.error().isStoreError());
    EXPECT_TRUE(status.error().description().contains(u"TranscriptSegment")) << qPrintable(status.error().description());
    EXPECT_EQ(mine->state(), SessionState::processing);
    EXPECT_FALSE(mine->errorMessage());
    EXPECT_FALSE(mine->audioDeletedAt());
    EXPECT_TRUE(QFile::exists(mic)) << "nothing is removed on a decision that was not made";
    auto stored = store->reads().session(meeting->id());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ((*stored)->state(), SessionState::processing);

    // Once the list reads again, the same call keeps the transcript.
    storetest::renameTable(path, "Unreadable", "TranscriptSegment");
    ASSERT_TRUE(other.finishProcessing(mine, QStringLiteral("The recordings key is missing.")).ok());
    EXPECT_EQ(mine->state(), SessionState::done);
    EXPECT_EQ(mine->audioDeletedAt(), clock);
    EXPECT_FALSE(QFile::exists(mic));
}

TEST_F(SessionStoreTest, DeletingRemovesBothFoldersThenTheRecord)
{
    auto meeting = finished();
    touch(folder(meeting->id()) + "/mic.caf", clock);
    const QString attachments = DataDirectory::attachmentsURL() + "/" + brisko::uuidText(meeting->id());
    touch(attachments + "/x.nlta", clock);
    ASSERT_TRUE(store->edits().deleteSession(meeting).ok());
    EXPECT_FALSE(QDir(folder(meeting->id())).exists());
    EXPECT_FALSE(QDir(attachments).exists());
    auto found = store->reads().session(meeting->id());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, nullptr);
}

TEST_F(SessionStoreTest, AFailedFolderRemovalKeepsTheMeetingAndMarksAudioThatIsGone)
{
    auto meeting = finished();
    const FileError denied{QStringLiteral("removed"), QStringLiteral("/x"), EACCES};

    // The Sessions folder cannot be removed: everything stays, audio included.
    touch(folder(meeting->id()) + "/mic.caf", clock);
    env.removeSessionFolder = [&](const QUuid&) -> brisko::Status<FileError> { return brisko::fail(denied); };
    makeStore();
    auto status = store->edits().deleteSession(meeting);
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().isStoreError());
    EXPECT_EQ(status.error().description(), denied.description());
    EXPECT_FALSE(meeting->isDeleted());
    EXPECT_EQ(meeting->segments().size(), 3u);
    EXPECT_TRUE(meeting->hasAudio());

    // The audio went, then the attachments folder failed: the meeting no longer claims audio.
    env = SessionStore::Environment::standard();
    env.now = [this] { return clock; };
    env.dataRoot = [this] { return root; };
    env.removeSessionFolder = [this](const QUuid& id) -> brisko::Status<FileError> {
        QDir(folder(id)).removeRecursively();
        return {};
    };
    env.removeAttachmentsFolder = [&](const QUuid&) -> brisko::Status<FileError> { return brisko::fail(denied); };
    makeStore();
    ASSERT_FALSE(store->edits().deleteSession(meeting).ok());
    EXPECT_FALSE(meeting->isDeleted());
    EXPECT_EQ(meeting->audioDeletedAt(), clock);
    auto fresh = container->makeContext();
    auto stored = (*fresh)->fetch<MeetingSession>({entityIndex(MeetingEntity::session), {}, {}, {}});
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_FALSE(stored->front()->hasAudio()) << "the mark is saved";
}

// ---- Titles and calendar ------------------------------------------------------------------------

CalendarEvent event(const QString& title, const QString& linkText = {})
{
    CalendarEvent e;
    e.identifier = QStringLiteral("EV1");
    e.title = title;
    e.start = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    e.end = e.start.addSecs(1800);
    e.attendees = {QStringLiteral("Ana"), QStringLiteral("Bo")};
    e.linkText = linkText;
    e.externalIdentifier = QStringLiteral("X1");
    return e;
}

TEST_F(SessionStoreTest, TitlePrecedenceIsTypedThenEventThenGeneratedThenDefault)
{
    auto meeting = created(Platform::Meet, QStringLiteral("Google Chrome"));
    EXPECT_EQ(meeting->title(), u"Google Chrome meeting");

    ASSERT_TRUE(store->edits().applyGeneratedTitle("Q3 pricing review", meeting).ok());
    EXPECT_EQ(meeting->title(), u"Q3 pricing review");

    ASSERT_TRUE(store->edits().setCalendarEvent(event("Weekly sync", "https://zoom.us/j/1"), meeting, false).ok());
    EXPECT_EQ(meeting->title(), u"Weekly sync");
    EXPECT_EQ(meeting->platform(), Platform::Meet) << "a known platform is never changed by a link";
    EXPECT_EQ(meeting->calendarEventLink(), u"https://zoom.us/j/1");
    EXPECT_EQ(meeting->attendeeNames(), (QStringList{"Ana", "Bo"}));
    EXPECT_FALSE(meeting->calendarLinkChosenAt());

    EXPECT_FALSE(store->edits().canUseGeneratedTitle(meeting));
    ASSERT_TRUE(store->edits().applyGeneratedTitle("Dropped", meeting).ok());
    EXPECT_EQ(meeting->title(), u"Weekly sync");
    EXPECT_EQ(meeting->generatedTitle(), u"Q3 pricing review");

    store->edits().clearCalendarEvent(meeting);
    EXPECT_EQ(meeting->title(), u"Q3 pricing review");
    EXPECT_TRUE(meeting->attendeeNames().isEmpty());
    EXPECT_FALSE(meeting->calendarEventID());
    EXPECT_FALSE(meeting->calendarEventLink());

    ASSERT_TRUE(store->edits().rename(meeting, QStringLiteral("  Board prep \n")).ok());
    EXPECT_EQ(meeting->title(), u"Board prep");
    const auto renamedAt = meeting->renamedAt();
    ASSERT_TRUE(renamedAt);
    clock = clock.addSecs(5);
    ASSERT_TRUE(store->edits().rename(meeting, QStringLiteral("   ")).ok());
    ASSERT_TRUE(store->edits().rename(meeting, QStringLiteral("Board prep")).ok());
    EXPECT_EQ(meeting->renamedAt(), renamedAt);

    ASSERT_TRUE(store->edits().setCalendarEvent(event("Other event"), meeting, true).ok());
    EXPECT_EQ(meeting->title(), u"Board prep");
    EXPECT_EQ(meeting->calendarEventTitle(), u"Other event");
    EXPECT_EQ(meeting->calendarLinkChosenAt(), clock);
    EXPECT_FALSE(meeting->calendarEventLink()) << "an event without a link leaves none";
}

TEST_F(SessionStoreTest, UnlinkingFallsBackToThePlatformsDefaultTitle)
{
    struct Case {
        Platform platform;
        const char* expected;
    };
    for (const Case& c : {Case{Platform::Meet, "Google Meet meeting"}, Case{Platform::Unknown, "Meeting"},
                          Case{Platform::SlackHuddle, "Slack huddle meeting"}}) {
        auto meeting = created(c.platform, QStringLiteral("Google Chrome"));
        ASSERT_TRUE(store->edits().setCalendarEvent(event("Sync"), meeting, false).ok());
        store->edits().clearCalendarEvent(meeting);
        EXPECT_EQ(meeting->title(), QString::fromUtf8(c.expected));
    }
    auto unlinked = created(Platform::Zoom, QStringLiteral("Zoom"));
    unlinked->setAttendeeNames({"Ana"});
    store->edits().clearCalendarEvent(unlinked);
    EXPECT_EQ(unlinked->title(), u"Zoom meeting") << "no link, no title change";
    EXPECT_TRUE(unlinked->attendeeNames().isEmpty());

    // A meeting of no known platform takes the one its event's link leads to, never one that the
    // event's words or a look-alike host name.
    struct Linked {
        const char* linkText;
        Platform platform;
    };
    for (const Linked& l : {Linked{"https://us02web.zoom.us/j/9", Platform::Zoom},
                            Linked{"https://meet.google.com/abc-defg-hij Zoom backup: zoom.us/j/1", Platform::Meet},
                            Linked{"https://zoom.us.evil.example/j/9 on Zoom", Platform::Unknown},
                            Linked{"https://teams.microsoft.com/l/meetup-join/1 or zoom.us/j/1", Platform::Unknown}}) {
        SCOPED_TRACE(l.linkText);
        auto unknown = created(Platform::Unknown);
        ASSERT_TRUE(store->edits().setCalendarEvent(event("Zoom sync", QString::fromUtf8(l.linkText)), unknown, false).ok());
        EXPECT_EQ(unknown->platform(), l.platform);
    }
}

TEST_F(SessionStoreTest, ACapturedAppChangeRetitlesOnlyAppDefaultTitles)
{
    auto chrome = created(Platform::Meet, QStringLiteral("Google Chrome"));
    ASSERT_TRUE(store->edits().updateTitle("Zoom", Platform::Zoom, chrome).ok());
    EXPECT_EQ(chrome->title(), u"Zoom meeting");
    EXPECT_EQ(chrome->platform(), Platform::Zoom);

    const qint64 saves = store->saves();
    ASSERT_TRUE(store->edits().updateTitle("Zoom", Platform::Zoom, chrome).ok());
    EXPECT_EQ(store->saves(), saves);

    auto plain = created(Platform::Unknown);
    ASSERT_TRUE(store->edits().updateTitle("Zoom", Platform::Zoom, plain).ok());
    EXPECT_EQ(plain->title(), u"Meeting");
    EXPECT_EQ(plain->platform(), Platform::Zoom) << "the platform still changes";

    auto typed = created(Platform::Zoom, QStringLiteral("Zoom"));
    ASSERT_TRUE(store->edits().rename(typed, "Zoom meeting!").ok());
    ASSERT_TRUE(store->edits().rename(typed, "Slack meeting").ok());
    ASSERT_TRUE(store->edits().updateTitle("Zoom", Platform::Zoom, typed).ok());
    EXPECT_EQ(typed->title(), u"Slack meeting");
}

// ---- Retention ----------------------------------------------------------------------------------

TEST_F(SessionStoreTest, ExpiredAudioGoesAfterTwelveHoursAndTheFolderStays)
{
    auto due = finished();       // ended at at(60)
    auto notYet = finished();
    notYet->setEndedAt(at(61));
    auto failedNoEnd = created();
    failedNoEnd->setStateRaw(QStringLiteral("failed"));
    auto processing = created();
    processing->setStateRaw(QStringLiteral("processing"));
    ASSERT_TRUE(store->save().ok());
    for (const auto& m : {due, notYet, failedNoEnd, processing}) {
        touch(folder(m->id()) + "/mic.caf", at(0));
        touch(folder(m->id()) + "/remote.nlta", at(0));
        touch(folder(m->id()) + "/Samples/Speaker 1.nlta", at(0));
        touch(folder(m->id()) + "/notes.txt", at(0));
    }

    const QDateTime now = at(60 + SessionStore::retentionSeconds);
    auto removed = retain(now);
    ASSERT_TRUE(removed.ok()) << qPrintable(removed.error().description());
    EXPECT_EQ(*removed, 2) << "the meeting ended 43,200 s ago and the failed one measured from its start";

    EXPECT_EQ(due->audioDeletedAt(), now);
    EXPECT_EQ(failedNoEnd->audioDeletedAt(), now);
    EXPECT_FALSE(notYet->audioDeletedAt()) << "43,199 s keeps it";
    EXPECT_FALSE(processing->audioDeletedAt());
    EXPECT_FALSE(QFile::exists(folder(due->id()) + "/mic.caf"));
    EXPECT_FALSE(QFile::exists(folder(due->id()) + "/remote.nlta"));
    EXPECT_FALSE(QDir(folder(due->id()) + "/Samples").exists());
    EXPECT_TRUE(QFile::exists(folder(due->id()) + "/notes.txt")) << "the folder and other files stay";
    EXPECT_TRUE(QFile::exists(folder(notYet->id()) + "/mic.caf"));
    EXPECT_TRUE(QFile::exists(folder(processing->id()) + "/mic.caf"));
    EXPECT_EQ(due->segments().size(), 3u);

    const qint64 saves = store->saves();
    auto again = retain(now);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(store->saves(), saves) << "a pass that deletes nothing saves nothing";
}

TEST_F(SessionStoreTest, OrphanedFoldersLoseOldAudioOnly)
{
    auto meeting = finished();
    meeting->setEndedAt(at(1'000'000)); // its own audio is not due
    ASSERT_TRUE(store->save().ok());
    const QDateTime now = at(100'000);
    const QDateTime old = now.addSecs(-SessionStore::retentionSeconds);

    const QUuid orphan = QUuid::createUuid();
    const QUuid fresh = QUuid::createUuid();
    touch(folder(orphan) + "/mic.caf", old);
    touch(folder(orphan) + "/Samples/a.nlta", old);
    touch(folder(orphan) + "/keep.txt", old);
    touch(folder(fresh) + "/mic.caf", old);
    touch(folder(fresh) + "/Samples/new.nlta", now.addSecs(-10));
    touch(folder(meeting->id()) + "/mic.caf", old);
    touch(root + "/Sessions/not-a-uuid/mic.caf", old);
    QDir().mkpath(folder(QUuid::createUuid()));

    auto removed = retain(now);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, 0) << "orphans are not counted";
    EXPECT_FALSE(QFile::exists(folder(orphan) + "/mic.caf"));
    EXPECT_FALSE(QDir(folder(orphan) + "/Samples").exists());
    EXPECT_TRUE(QFile::exists(folder(orphan) + "/keep.txt"));
    EXPECT_TRUE(QFile::exists(folder(fresh) + "/mic.caf")) << "a newer file anywhere below keeps it";
    EXPECT_TRUE(QFile::exists(folder(meeting->id()) + "/mic.caf"));
    EXPECT_TRUE(QFile::exists(root + "/Sessions/not-a-uuid/mic.caf"));
}

TEST_F(SessionStoreTest, RetentionMarksOnlyMeetingsWhoseAudioWentAndThatAreStillFinished)
{
    // The removal runs on a worker while the main thread goes on: by the time the marks are stored,
    // a due meeting may have been deleted, put back into processing or held back from the removal.
    auto removed = finished();
    auto deleted = finished();
    auto reprocessed = finished();
    auto heldBack = finished();
    for (const auto& m : {removed, deleted, reprocessed, heldBack})
        touch(folder(m->id()) + "/mic.caf", at(0));
    const QDateTime now = at(60 + SessionStore::retentionSeconds);

    const qint64 saves = store->saves();
    auto plan = store->planRetention(now, root);
    ASSERT_TRUE(plan.ok());
    ASSERT_EQ(plan->due.size(), 4u);
    std::vector<QUuid> asked;
    const std::vector<QUuid> gone = plan->removal.run([&](const QUuid& id) {
        asked.push_back(id);
        return id != heldBack->id();
    });
    EXPECT_EQ(asked.size(), 4u) << "each due meeting is asked about just before its removal";
    EXPECT_EQ(gone.size(), 3u);
    EXPECT_TRUE(QFile::exists(folder(heldBack->id()) + "/mic.caf"));
    EXPECT_EQ(store->saves(), saves) << "the plan and the removal save nothing";

    ASSERT_TRUE(store->edits().deleteSession(deleted).ok());
    ASSERT_TRUE(store->markProcessing(reprocessed, *reprocessed->endedAt()).ok());
    auto marked = store->markAudioRemoved(plan->due, gone, now);
    ASSERT_TRUE(marked.ok());
    EXPECT_EQ(*marked, 1);
    EXPECT_EQ(removed->audioDeletedAt(), now);
    EXPECT_FALSE(reprocessed->audioDeletedAt());
    EXPECT_FALSE(heldBack->audioDeletedAt());
    EXPECT_EQ(*store->markAudioRemoved(plan->due, gone, now), 0) << "a mark is stored once";
}

// ---- Speaker names ------------------------------------------------------------------------------

TEST_F(SessionStoreTest, SummaryTokensReadAsNamesWithTheUnknownSpeakerInTheMeetingsLanguage)
{
    auto meeting = finished();
    meeting->setSpeakerNames({{"Speaker 1", "Ana"}, {"Speaker 2", "Bo"}, {"Speaker 3", "Ana"}});
    meeting->setSummaryTokens({{"@S1", {"Speaker 1"}}, {"@S2", {"Speaker 1", "Speaker 2"}}, {"@S3", {"Speaker 1", "Speaker 3"}},
                               {"@S4", {"Speaker 9"}}, {"@S5", {}}});
    meeting->setSummaryMarkdown(QStringLiteral("@ME met @S2. @S1 and @S3 spoke. @S4 too. @S5, @S6, @? and @MEETING-room."));
    EXPECT_EQ(meeting->summaryWithNames("Me"),
              u"Me met Ana / Bo. Ana spoke. Speaker 9 too. Someone, Someone, Someone and @MEETING-room.")
        << "two labels named Ana read as Ana once, and the repeated name collapses";

    struct Case {
        const char* chosen;
        std::optional<QString> resolved;
        QString word;
    };
    for (const Case& c : std::vector<Case>{{"auto", "pl-PL", "Kto\u015B"},
                                           {"auto", std::nullopt, "Someone"},
                                           {"de-DE", std::nullopt, "Jemand"},
                                           {"es-ES", std::nullopt, "Alguien"},
                                           {"fr-FR", std::nullopt, "Quelqu\u2019un"},
                                           {"it-IT", std::nullopt, "Qualcuno"},
                                           {"nb-NO", std::nullopt, "Noen"},
                                           {"pt-BR", std::nullopt, "Algu\u00E9m"},
                                           {"en-US", std::nullopt, "Someone"}}) {
        meeting->setLocaleIdentifier(QString::fromLatin1(c.chosen));
        meeting->setResolvedLocaleIdentifier(c.resolved);
        meeting->setOnScreenMarkdown(QStringLiteral("- [00:05] @? showed a chart"));
        EXPECT_EQ(meeting->onScreenWithNames("Me"), QStringLiteral("- [00:05] ") + c.word + QStringLiteral(" showed a chart"))
            << c.chosen;
    }

    meeting->setSummaryMarkdown(QStringLiteral("No tokens here."));
    EXPECT_EQ(meeting->summaryWithNames("Me"), u"No tokens here.");
    meeting->setSummaryMarkdown(std::nullopt);
    EXPECT_FALSE(meeting->summaryWithNames("Me"));
    meeting->setSummaryMarkdown(QStringLiteral("@ME"));
    context().deleteRecord(meeting);
    EXPECT_FALSE(meeting->summaryWithNames("Me")) << "a deleted meeting reads none";
}

} // namespace
