// The meeting page's Speakers card and first-meeting tip drawn under Xvfb with the real coordinator,
// in the light and the dark scheme: a merged speaker, a row whose sample plays, each empty text, the
// Accessibility notice on the page of a meeting being recorded, the note after processing again and
// the tip, each passing the layout check (the pictures saved in <build>/screenshots/detail); and the card's
// buttons read back over the accessibility bus.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/meeting/page/speakers_card.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/transcriber.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "atspi_readback.h"
#include "capture_fixture.h"
#include "untrusted_recording.h"
#include "meeting_library.h"
#include "view_shots.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include "meeting_parts.h"

using nalto::ui::MeetingPage;
using nalto::ui::Playback;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

QJsonObject turn(double start, double end, const char* track, const char* speaker, const char* text)
{
    return QJsonObject{{"start", start}, {"end", end}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

class SilentPlayback final : public Playback {
public:
    bool isPlaying() const override { return true; }
};

SessionAudio::KeyProvider keyProvider()
{
    return []() -> brisko::Result<AudioSeal::Key, KeyError> { return AudioSeal::Key{}; };
}

class SpeakersCardShots : public OnDisplay {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        OnDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        library = mcptest::MeetingLibrary::open(testsupport::freshDir() + QStringLiteral("/default.store"), now);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        auto work = AfterCallWork::Environment::standard(KeySource::keyring());
        work.openingKey = keyProvider();
        work.fullUserName = [] { return QStringLiteral("Dana User"); };
        coordinator->work().setEnvironment(std::move(work));
        defaults.set(QString(MeetingPage::setupShownKey), true);

        const QJsonArray turns{
            turn(0, 14, "remote", "Speaker 1", "Before we get to hiring, the road map needs one more pass"),
            turn(15, 20, "mic", "Me", "Fine, I will send it around tonight"),
            turn(21, 30, "remote", "Speaker 2", "It goes out on Friday, with the budget attached"),
            turn(31, 40, "remote", "Speaker 3", "And the launch moves by two days")};
        const QJsonObject base{{"start", now.addDays(-1).toString(Qt::ISODate)}, {"seconds", 3600}};
        auto with = [&](QJsonObject m) {
            for (auto it = base.begin(); it != base.end(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        library->add(QJsonObject{
            {"meetings",
             QJsonArray{with({{"key", "sync"},
                              {"title", "Weekly product sync"},
                              {"attendees", QJsonArray{"Ana Lima", "Jürgen Müller"}},
                              {"speakerNames", QJsonObject{{"Speaker 1", "Jürgen Müller"}, {"Speaker 3", "Jürgen Müller"}}},
                              {"turns", turns}}),
                        with({{"key", "mine"}, {"title", "Notes to self"}, {"turns", QJsonArray{turn(0, 5, "mic", "Me", "A note")}}}),
                        with({{"key", "failed"}, {"title", "Budget review"}, {"state", "failed"}}),
                        with({{"key", "live"},
                              {"title", "Design review"},
                              {"state", "recording"},
                              {"participants", QJsonArray{"Ana Lima", "Ben Ortiz", "Dana User"}}})}}});

        const QUuid id = library->id("sync");
        ASSERT_TRUE(QDir().mkpath(DataDirectory::sessionFolder(id, DataDirectory::root())));
        std::vector<float> samples(16000 * 45);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.2f * float(std::sin(double(i) * 0.17));
        const QString track = testsupport::freshDir() + QStringLiteral("/remote.caf");
        ASSERT_TRUE(SoundFile::writeCaf(track, 16000, 1, samples).ok());
        ASSERT_TRUE(SessionAudio::saveVoiceSamples(id, track, {{"Speaker 1", {0, 8}}, {"Speaker 2", {21, 29}}}, keyProvider())
                        .ok());
    }
    void TearDown() override
    {
        page.reset();
        coordinator.reset();
    }

    // The meeting of `key`, or with none the meeting being recorded.
    MeetingPage& show(const char* key)
    {
        page.reset();
        MeetingPage::Environment env{dashboard, library->store(), defaults,
                                     [this] { return AppSettings::userName(defaults); }, testsupport::meetingParts(coordinator.get())};
        env.soundOutput = [](const QByteArray&) -> brisko::Result<std::unique_ptr<Playback>, QString> {
            return std::unique_ptr<Playback>(new SilentPlayback);
        };
        env.accessibilityTrusted = [] { return false; };
        page = std::make_unique<MeetingPage>(std::move(env));
        page->resize(760, 620);
        page->setMeeting(key ? library->meeting(library->id(key)) : coordinator->recording().currentSession());
        showAndWait(*page);
        settleLayout();
        return *page;
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<MeetingPage> page;
};

} // namespace

TEST_F(SpeakersCardShots, MergedPlayingAndEmptyCardsWithTheTipFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        const QString suffix = QLatin1Char('-') + schemeName(scheme);

        MeetingPage& p = show("sync");
        nalto::ui::SpeakersCard* card = p.speakersCard();
        ASSERT_TRUE(card->isVisible());
        ASSERT_TRUE(p.tip()->isVisible());
        ASSERT_NE(card->playButton("Jürgen Müller"), nullptr);
        card->playButton("Jürgen Müller")->click();
        settleLayout();
        EXPECT_EQ(p.player().playingID(), "speaker:Speaker 1+Speaker 3");
        EXPECT_EQ(layoutProblems(*page, {"Stop", "Hear a sample of Speaker 2's voice", "Dismiss"}), QStringList());
        saveScreenshot(*page, "speakers-merged-playing-tip" + suffix);

        for (const char* key : {"mine", "failed", "live"}) {
            show(key);
            EXPECT_EQ(layoutProblems(*page), QStringList()) << key;
            saveScreenshot(*page, QStringLiteral("speakers-empty-%1").arg(key) + suffix);
        }
    }
}

TEST_F(SpeakersCardShots, TheButtonsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    MeetingPage& p = show("sync");
    p.speakersCard()->playButton("Speaker 2")->click();
    settleLayout();
    const auto tree = testsupport::ownBusSubtree(p.speakersCard());
    ASSERT_TRUE(tree) << "the card did not reach the accessibility bus";
    QStringList buttons;
    for (const auto& element : *tree)
        if (element.role.contains(QStringLiteral("button")))
            buttons << element.name;
    EXPECT_EQ(buttons, (QStringList{"Hear a sample of Jürgen Müller's voice", "Rename or merge this speaker", "Stop",
                                    "Rename or merge this speaker"}));
    const QStringList labels = testsupport::busNames(*tree, QStringLiteral("label"));
    EXPECT_TRUE(labels.contains("Jürgen Müller")) << qPrintable(labels.join(", "));
    EXPECT_TRUE(labels.contains(QStringLiteral("23 s \u00B7 2 turns \u00B7 was Speaker 1 + Speaker 3")))
        << qPrintable(labels.join(", "));
}

TEST_F(SpeakersCardShots, BothNoticesFitInBothSchemes)
{
    // The note left after processing "sync" again failed.
    const QString folder = DataDirectory::sessionFolder(library->id("sync"), DataDirectory::root());
    std::vector<float> samples(16000 * 3, 0.1f);
    for (const char* track : {"/mic.caf", "/remote.caf"})
        ASSERT_TRUE(SoundFile::writeCaf(folder + QLatin1StringView(track), 16000, 1, samples).ok());
    auto work = coordinator->work().environment();
    work.transcribe = [](const TranscriptionPipeline&, const QString&, const QString&, TranscriptionLocale,
                         std::stop_token) -> brisko::Result<TranscriptionPipeline::Output, TranscriptionError> {
        return brisko::fail(TranscriptionError(TranscriberError::noAudio()));
    };
    work.sealingKey = keyProvider();
    coordinator->work().setEnvironment(std::move(work));
    coordinator->edits().reprocess(library->meeting(library->id("sync")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return coordinator->work().reprocessNotes().contains(library->id("sync")) && !coordinator->work().isDraining(); }, 20000));

    // A call recorded while the app may not read the accessibility tree.
    coordinator->setRecordingEnvironment(untrustedRecording());
    coordinator->setSpeakerNamesEnabled(true);
    coordinator->recording().startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->recording().startQueued() && !coordinator->recording().isStarting(); }, 20000));
    ASSERT_TRUE(coordinator->recording().speakersNeedAccessibility());

    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        const QString suffix = QLatin1Char('-') + schemeName(scheme);
        show(nullptr);
        ASSERT_NE(page->speakersCard()->accessibilityNotice(), nullptr);
        EXPECT_EQ(layoutProblems(*page, {"Why?", "Open Settings"}), QStringList());
        saveScreenshot(*page, "speakers-accessibility-notice" + suffix);
        show("sync");
        ASSERT_TRUE(page->reprocessFailureNotice()->isVisible());
        EXPECT_EQ(layoutProblems(*page, {"Dismiss"}), QStringList());
        saveScreenshot(*page, "reprocess-failure-note" + suffix);
    }
    page.reset();
    coordinator->recording().stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->recording().phase().isRecording(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->work().isDraining(); }, 20000));
}
