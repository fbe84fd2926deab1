// The five system actions over a recorder whose start can be held: what each answers in every state,
// what it does to the recorder, and how it waits for a start under way.

#include "nalto/shell/system_shortcuts.h"
#include "nalto/store/meeting_session.h"

#include "task_wait.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

namespace {

using Status = ShortcutRecorder::Status;

// A recorder with a state set by the test. A start under way is held until release(), which sets the
// state the start ended in.
class HeldRecorder : public ShortcutRecorder {
public:
    Status status() const override { return current; }
    QCoro::Task<> startEnded() override
    {
        ++waits;
        if (held)
            co_await held->future();
    }
    QCoro::Task<std::optional<QString>> startAndWait() override
    {
        ++starts;
        current = afterStart;
        co_return startFailure;
    }
    void stop() override { calls << QStringLiteral("stop"); current = {}; }
    void pause() override { calls << QStringLiteral("pause"); current.isPaused = true; }
    void resume() override { calls << QStringLiteral("resume"); current.isPaused = false; }
    bool announcesStarts() const override { return false; }

    void holdStart()
    {
        current = {false, true, false};
        held = std::make_unique<QPromise<void>>();
        held->start();
    }
    void release(Status ended)
    {
        current = ended;
        held->finish();
    }

    Status current;
    Status afterStart{true, false, false};
    std::optional<QString> startFailure;
    std::unique_ptr<QPromise<void>> held;
    QStringList calls;
    int starts = 0;
    int waits = 0;
};

const Status idle{};
const Status recording{true, false, false};
const Status paused{true, false, true};
const Status starting{false, true, false};

struct ActionCase {
    const char* name;
    ShortcutAction action;
    Status before;
    // When set, the state is a held start that then ends in this state.
    std::optional<Status> startEndsIn;
    QString answer;
    bool refused;
    QStringList calls;
    int starts;
};

class ShortcutAnswers : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ShortcutAnswers, AnswerAndActOnTheRecorder)
{
    const ActionCase& c = GetParam();
    HeldRecorder recorder;
    recorder.current = c.before;
    if (c.startEndsIn)
        recorder.holdStart();
    SystemShortcuts shortcuts(recorder, [] { return SessionStore::Fetched<SessionStore::MeetingPtr>(nullptr); },
                              [](const QUuid&) {});
    QCoro::Task<ShortcutAnswer> task = shortcuts.perform(c.action);
    if (c.startEndsIn) {
        // The action waits for the start before it decides anything.
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.calls.isEmpty());
        EXPECT_EQ(recorder.starts, 0);
        recorder.release(*c.startEndsIn);
    }
    const std::optional<ShortcutAnswer> answer = testsupport::finish(std::move(task));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, c.answer);
    EXPECT_EQ(answer->refused, c.refused);
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(recorder.starts, c.starts);
}

const QString already = QStringLiteral("Nalto is already transcribing.");
const QString notTranscribing = QStringLiteral("Nalto isn't transcribing.");
const QString stillStarting = QString::fromLatin1(SystemShortcuts::stillStarting);

INSTANTIATE_TEST_SUITE_P(
    Actions, ShortcutAnswers,
    ::testing::Values(
        ActionCase{"StartWhileRecording", ShortcutAction::start, recording, {}, already, false, {}, 0},
        ActionCase{"StartWhilePaused", ShortcutAction::start, paused, {}, already, false, {}, 0},
        ActionCase{"StartWhenIdle", ShortcutAction::start, idle, {}, "Nalto is transcribing.", false, {}, 1},
        ActionCase{"StartDuringAStartThatSucceeds", ShortcutAction::start, starting, recording, already, false, {}, 0},
        ActionCase{"StartDuringAStartThatFails", ShortcutAction::start, starting, idle, "Nalto is transcribing.",
                   false, {}, 1},
        ActionCase{"StartWhileStillStarting", ShortcutAction::start, starting, starting, stillStarting, true, {}, 0},
        ActionCase{"StopWhileRecording", ShortcutAction::stop, recording, {}, "Nalto stopped transcribing.", false,
                   {"stop"}, 0},
        ActionCase{"StopDuringAStartThatSucceeds", ShortcutAction::stop, starting, recording,
                   "Nalto stopped transcribing.", false, {"stop"}, 0},
        ActionCase{"StopDuringAStartThatFails", ShortcutAction::stop, starting, idle, notTranscribing, false, {}, 0},
        ActionCase{"StopWhenIdle", ShortcutAction::stop, idle, {}, notTranscribing, false, {}, 0},
        ActionCase{"StopWhileStillStarting", ShortcutAction::stop, starting, starting, stillStarting, true, {}, 0},
        ActionCase{"PauseWhenPaused", ShortcutAction::pause, paused, {}, "Nalto is already paused.", false, {}, 0},
        ActionCase{"PauseWhileRecording", ShortcutAction::pause, recording, {}, "Nalto paused transcribing.", false,
                   {"pause"}, 0},
        ActionCase{"PauseDuringAStartThatSucceeds", ShortcutAction::pause, starting, recording,
                   "Nalto paused transcribing.", false, {"pause"}, 0},
        ActionCase{"PauseWhenIdle", ShortcutAction::pause, idle, {}, notTranscribing, false, {}, 0},
        ActionCase{"ResumeWhenPaused", ShortcutAction::resume, paused, {}, "Nalto resumed transcribing.", false,
                   {"resume"}, 0},
        ActionCase{"ResumeWhileRunning", ShortcutAction::resume, recording, {}, already, false, {}, 0},
        ActionCase{"ResumeWhenIdle", ShortcutAction::resume, idle, {}, notTranscribing, false, {}, 0},
        ActionCase{"ResumeWhileStillStarting", ShortcutAction::resume, starting, starting, stillStarting, true, {},
                   0}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST(Shortcuts, AFailedStartRefusesWithItsMessage)
{
    HeldRecorder recorder;
    recorder.afterStart = idle;
    recorder.startFailure = QStringLiteral("Nalto couldn't start transcribing.");
    SystemShortcuts shortcuts(recorder, [] { return SessionStore::Fetched<SessionStore::MeetingPtr>(nullptr); },
                              [](const QUuid&) {});
    const auto answer = testsupport::finish(shortcuts.perform(ShortcutAction::start));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (ShortcutAnswer{"Nalto couldn't start transcribing.", true}));
}

TEST(Shortcuts, OpenLatestWithNoFinishedMeetingSaysSo)
{
    HeldRecorder recorder;
    int opened = 0;
    SystemShortcuts shortcuts(recorder, [] { return SessionStore::Fetched<SessionStore::MeetingPtr>(nullptr); },
                              [&](const QUuid&) { ++opened; });
    const auto answer = testsupport::finish(shortcuts.perform(ShortcutAction::openLatest));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (ShortcutAnswer{"There are no finished meetings in Nalto yet.", false}));
    EXPECT_EQ(opened, 0);
}

// "Open Latest Meeting" hands the meeting to the app's handler, whichever day it is from, and says so.
TEST(Shortcuts, OpenLatestHandsTheMeetingOnAndSaysItOpens)
{
    HeldRecorder recorder;
    for (const QDateTime& start : {QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc().addDays(-30)}) {
        SCOPED_TRACE(start.toString(Qt::ISODate).toStdString());
        const auto latest = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, start,
                                                             TranscriptionLocale::automatic, QStringLiteral("Sync"));
        QList<QUuid> opened;
        SystemShortcuts shortcuts(
            recorder, [latest] { return SessionStore::Fetched<SessionStore::MeetingPtr>(latest); },
            [&](const QUuid& id) { opened << id; });
        const auto answer = testsupport::finish(shortcuts.perform(ShortcutAction::openLatest));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (ShortcutAnswer{"Opening your latest meeting.", false}));
        EXPECT_EQ(opened, QList<QUuid>{latest->id()});
    }
}

TEST(Shortcuts, OpenLatestPassesTheStoresErrorOn)
{
    HeldRecorder recorder;
    objectstore::StoreError error;
    error.kind = objectstore::StoreError::Kind::io;
    error.message = QStringLiteral("disk I/O error");
    SystemShortcuts shortcuts(
        recorder, [error] { return SessionStore::Fetched<SessionStore::MeetingPtr>(brisko::fail(error)); },
        [](const QUuid&) {});
    const auto answer = testsupport::finish(shortcuts.perform(ShortcutAction::openLatest));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->refused);
    EXPECT_EQ(answer->text, error.description());
}

TEST(Shortcuts, NamesRoundTrip)
{
    for (ShortcutAction action : allShortcutActions)
        EXPECT_EQ(shortcutActionFromRaw(rawValue(action)), action);
    EXPECT_EQ(shortcutActionFromRaw("Start"), std::nullopt);
    EXPECT_EQ(rawValue(ShortcutAction::openLatest), "open-latest");
    EXPECT_EQ(shortcutTitle(ShortcutAction::openLatest), "Open Latest Meeting");
}

} // namespace
