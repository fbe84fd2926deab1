// The Speakers card on a real meeting page over a real store file and the real coordinator,
// offscreen: the rows (only the other side, merged names, lengths, the detail line), the rename menu
// (suggestions, "Merge into", "Other name…" through a scripted prompt, giving labels back), the
// empty texts per state, the two notices, and the voice samples written from a generated remote track
// (sealed with the private keyring's key): the button only where a sample exists, playing and stopping
// across rows through a scripted output, and a damaged sample logged.

#include "nalto/ui/kit/banner.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/meeting/page/speakers_card.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/transcript/transcript_player.h"
#include "nalto/transcription/transcriber.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "capture_fixture.h"
#include "untrusted_recording.h"
#include "log_capture.h"
#include "meeting_library.h"
#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include "meeting_parts.h"

using nalto::ui::MeetingPage;
using nalto::ui::SpeakersCard;
using nalto::ui::Playback;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);

QJsonObject turn(double start, double end, const char* track, const char* speaker)
{
    return QJsonObject{{"start", start}, {"end", end}, {"track", track}, {"speaker", speaker}, {"text", "words"}};
}

class ScriptedDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText&, std::function<void(bool)> answer) override { answer(false); }
    void prompt(const nalto::ui::PromptText& text, std::function<void(std::optional<QString>)> answer) override
    {
        asked << text;
        answer(reply);
    }
    std::optional<QString> reply;
    QList<nalto::ui::PromptText> asked;
};

// Plays nothing but remembers what it was given and what stopped.
struct Output {
    QList<QByteArray> played;
    int stopped = 0;
};

class QuietPlayback final : public Playback {
public:
    explicit QuietPlayback(Output& output) : m_output(output) {}
    ~QuietPlayback() override { ++m_output.stopped; }
    bool isPlaying() const override { return true; }

private:
    Output& m_output;
};

QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

QAction* menuAction(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
        if (action->menu())
            if (QAction* inner = menuAction(action->menu(), title))
                return inner;
    }
    return nullptr;
}

const AudioSeal::Key testKey = [] {
    AudioSeal::Key key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return key;
}();

SessionAudio::KeyProvider keyProvider()
{
    return []() -> brisko::Result<AudioSeal::Key, KeyError> { return testKey; };
}

class SpeakersCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    }
    void TearDown() override
    {
        page.reset();
        coordinator.reset();
    }

    void add(const char* key, const char* state, QJsonArray turns, QJsonObject extra = {})
    {
        QJsonObject m{{"key", key},   {"title", key},          {"state", state},
                      {"start", now.addSecs(-7200).toString(Qt::ISODate)}, {"seconds", 600}, {"turns", turns}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            m.insert(it.key(), it.value());
        library->add(QJsonObject{{"meetings", QJsonArray{m}}});
    }
    std::shared_ptr<MeetingSession> stored(const char* key) { return library->meeting(library->id(key)); }

    // The meeting of `key`, or with none the meeting being recorded.
    SpeakersCard& show(const char* key)
    {
        if (!page) {
            MeetingPage::Environment env{dashboard, library->store(), defaults,
                                         [this] { return AppSettings::userName(defaults); }, testsupport::meetingParts(coordinator.get())};
            env.dialogs = &dialogs;
            env.accessibilityTrusted = [this] { return trusted; };
            env.soundOutput = [this](const QByteArray& bytes) -> brisko::Result<std::unique_ptr<Playback>, QString> {
                output.played << bytes;
                return std::unique_ptr<Playback>(new QuietPlayback(output));
            };
            page = std::make_unique<MeetingPage>(std::move(env));
            page->resize(900, 700);
            page->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        }
        page->setMeeting(key ? stored(key) : coordinator->recording().currentSession());
        return *page->speakersCard();
    }

    QStringList names() const
    {
        QStringList list;
        for (const auto& speaker : page->speakersCard()->speakers())
            list << speaker.displayName;
        return list;
    }

    void choose(const QString& speaker, const QString& title)
    {
        QToolButton* button = page->speakersCard()->renameButton(speaker);
        ASSERT_NE(button, nullptr) << qPrintable(speaker);
        QAction* action = menuAction(button->menu(), title);
        ASSERT_NE(action, nullptr) << qPrintable(title);
        action->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Writes the meeting's remote track (a tone per label's span) and its voice samples from it.
    void writeSamples(const char* key, const SessionAudio::Spans& spans)
    {
        const QUuid id = library->id(key);
        const QString folder = DataDirectory::sessionFolder(id, DataDirectory::root());
        ASSERT_TRUE(QDir().mkpath(folder));
        const double rate = 16000;
        std::vector<float> samples(size_t(rate * 30));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / rate));
        const QString track = testsupport::freshDir() + QStringLiteral("/remote.caf");
        ASSERT_TRUE(SoundFile::writeCaf(track, rate, 1, samples).ok());
        ASSERT_TRUE(SessionAudio::saveVoiceSamples(id, track, spans, sampleKey).ok());
    }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    ScriptedDialogs dialogs;
    Output output;
    bool trusted = true;
    // What samples are sealed with.
    SessionAudio::KeyProvider sampleKey = keyProvider();
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<MeetingPage> page;
};

} // namespace

TEST(SpeakerTexts, DetailLinesSampleIdsAndMergeOrder)
{
    using S = SpeakerRenames::Speaker;
    EXPECT_EQ(nalto::ui::speakerDetailLine(S{{"Speaker 1"}, "Speaker 1", 720, 8}), "12 min \u00B7 8 turns");
    EXPECT_EQ(nalto::ui::speakerDetailLine(S{{"Speaker 2"}, "Ben", 45, 1}), "45 s \u00B7 1 turn \u00B7 was Speaker 2");
    EXPECT_EQ(nalto::ui::speakerDetailLine(S{{"Speaker 1", "Speaker 3"}, "Ana", 180, 5}),
              "3 min \u00B7 5 turns \u00B7 was Speaker 1 + Speaker 3");
    EXPECT_EQ(nalto::ui::voiceSampleID({"Speaker 1", "Speaker 3"}), "speaker:Speaker 1+Speaker 3");
    // Numbers by value, case ignored, the row's own name left out.
    const std::vector<S> speakers{S{{"Speaker 10"}, "Speaker 10", 1, 1}, S{{"Speaker 2"}, "Speaker 2", 1, 1},
                                  S{{"x"}, "bea", 1, 1}, S{{"y"}, "Ana", 1, 1}};
    EXPECT_EQ(nalto::ui::mergeTargets(speakers, "Ana"), (QStringList{"bea", "Speaker 2", "Speaker 10"}));
}

TEST_F(SpeakersCardTest, RowsListOnlyTheOtherSideAndMergeByName)
{
    add("call", "done",
        {turn(0, 10, "mic", "Me"), turn(10, 40, "remote", "Speaker 1"), turn(40, 50, "remote", "Speaker 2"),
         turn(50, 45, "remote", "Speaker 2"), turn(60, 90, "remote", "Speaker 3")},
        {{"attendees", QJsonArray{"Ana", "Ben Ortiz", "Dana User"}}, {"participants", QJsonArray{"ben.ortiz", "Cleo"}}});
    SpeakersCard& card = show("call");
    EXPECT_EQ(names(), (QStringList{"Speaker 1", "Speaker 2", "Speaker 3"}));
    // A turn ending before its start counts with 0 s.
    ASSERT_NE(card.detailLabel("Speaker 2"), nullptr);
    EXPECT_EQ(card.detailLabel("Speaker 2")->text(), "10 s \u00B7 2 turns");

    // Suggestions: attendees then the roster, one per person, without the user; "Merge into" the others.
    QToolButton* rename = card.renameButton("Speaker 1");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->toolTip(), "Rename or merge this speaker");
    EXPECT_EQ(rename->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(menuTitles(rename->menu()), (QStringList{"Ana", "Ben Ortiz", "Cleo", "—", "Merge into", "Other name…"}));
    EXPECT_EQ(menuTitles(menuAction(rename->menu(), "Merge into")->menu()), (QStringList{"Speaker 2", "Speaker 3"}));

    // Speaker 1 and Speaker 3 both named Ana: one row with the sums, and Ana is no longer offered.
    choose("Speaker 1", "Ana");
    choose("Speaker 3", "Ana");
    EXPECT_EQ(names(), (QStringList{"Ana", "Speaker 2"}));
    EXPECT_EQ(card.detailLabel("Ana")->text(), "1 min \u00B7 2 turns \u00B7 was Speaker 1 + Speaker 3");
    EXPECT_EQ(menuTitles(card.renameButton("Ana")->menu()),
              (QStringList{"Ben Ortiz", "Cleo", "—", "Merge into", "Other name…", "—", "Split into Speaker 1, Speaker 3"}));
    choose("Ana", "Split into Speaker 1, Speaker 3");
    EXPECT_EQ(names(), (QStringList{"Speaker 1", "Speaker 2", "Speaker 3"}));
    EXPECT_TRUE(stored("call")->speakerNames().isEmpty());

    // "Merge into" another speaker's label; "Use "Speaker 2" again" gives it back.
    choose("Speaker 2", "Speaker 3");
    EXPECT_EQ(names(), (QStringList{"Speaker 1", "Speaker 3"}));
    EXPECT_EQ(card.detailLabel("Speaker 3")->text(), "40 s \u00B7 3 turns \u00B7 was Speaker 2 + Speaker 3");
    choose("Speaker 3", "Split into Speaker 2, Speaker 3");

    // The scripted prompt names Speaker 2 "Ben"; the last item then gives the label back.
    dialogs.reply = QStringLiteral("  Ben \n");
    choose("Speaker 2", "Other name…");
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].dialog.message, "Name this speaker");
    EXPECT_EQ(dialogs.asked[0].dialog.informative,
              "Applies to every turn of Speaker 2 in this meeting, in the transcript and the export.");
    EXPECT_EQ(dialogs.asked[0].dialog.buttons, (QStringList{"Rename", "Cancel"}));
    EXPECT_EQ(dialogs.asked[0].placeholder, "Name");
    EXPECT_EQ(dialogs.asked[0].text, "");
    EXPECT_EQ(names(), (QStringList{"Speaker 1", "Ben", "Speaker 3"}));
    EXPECT_EQ(menuTitles(card.renameButton("Ben")->menu()).last(), "Use \"Speaker 2\" again");

    // The prompt holds the chosen name; a name of spaces and a cancel do nothing.
    dialogs.reply = QStringLiteral("   ");
    choose("Ben", "Other name…");
    EXPECT_EQ(dialogs.asked[1].text, "Ben");
    dialogs.reply = std::nullopt;
    choose("Ben", "Other name…");
    EXPECT_EQ(names(), (QStringList{"Speaker 1", "Ben", "Speaker 3"}));

    choose("Ben", "Use \"Speaker 2\" again");
    EXPECT_EQ(names(), (QStringList{"Speaker 1", "Speaker 2", "Speaker 3"}));
    EXPECT_FALSE(menuTitles(card.renameButton("Speaker 2")->menu()).contains("Use \"Speaker 2\" again"));

    // Naming a label with itself stores nothing.
    dialogs.reply = QStringLiteral("Speaker 2");
    choose("Speaker 2", "Other name…");
    EXPECT_TRUE(stored("call")->speakerNames().isEmpty());
}

// The body is made again for what it shows (the speakers, their times, the names offered), never for
// a change it does not show, such as a rename of the meeting or a turn's words.
TEST_F(SpeakersCardTest, TheCardIsDrawnAgainOnlyWhenWhatItShowsChanges)
{
    add("call", "done", {turn(0, 10, "mic", "Me"), turn(10, 40, "remote", "Speaker 1"), turn(40, 50, "remote", "Speaker 2")},
        {{"attendees", QJsonArray{"Ana"}}});
    SpeakersCard& card = show("call");
    auto meeting = stored("call");
    SessionStore& store = library->store();
    const auto save = [&] { ASSERT_TRUE(store.save().ok()); };
    const int first = card.builds();

    ASSERT_TRUE(store.edits().rename(meeting, "Renamed").ok());
    meeting->sortedSegments()[1]->setText(QStringLiteral("other words"));
    save();
    card.refresh();
    EXPECT_EQ(card.builds(), first) << "nothing the card shows changed";
    QLabel* detail = card.detailLabel("Speaker 1");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), "30 s \u00B7 1 turn");

    // A turn's end changes Speaker 1's talk time.
    meeting->sortedSegments()[1]->setEnd(70);
    save();
    EXPECT_EQ(card.builds(), first + 1);
    EXPECT_EQ(card.detailLabel("Speaker 1")->text(), "1 min \u00B7 1 turn");

    // Another attendee is offered in every row's menu.
    meeting->setAttendeeNames({"Ana", "Ben"});
    save();
    EXPECT_EQ(card.builds(), first + 2);
    EXPECT_EQ(menuTitles(card.renameButton("Speaker 2")->menu()).mid(0, 2), (QStringList{"Ana", "Ben"}));

    // A turn's speaker moves a row.
    meeting->sortedSegments()[2]->setSpeaker(QStringLiteral("Speaker 1"));
    save();
    EXPECT_EQ(names(), (QStringList{"Speaker 1"}));
    EXPECT_EQ(card.builds(), first + 3);
}

TEST_F(SpeakersCardTest, OneSpeakerHasNoMergeMenuAndNamesArePlainText)
{
    add("one", "done", {turn(0, 5, "remote", "Speaker 1")}, {{"speakerNames", QJsonObject{{"Speaker 1", "<b>Bo</b> & Co"}}}});
    SpeakersCard& card = show("one");
    ASSERT_EQ(names(), QStringList{"<b>Bo</b> & Co"});
    const QStringList titles = menuTitles(card.renameButton("<b>Bo</b> & Co")->menu());
    EXPECT_FALSE(titles.contains("Merge into"));
    EXPECT_TRUE(titles.contains("Other name…"));
    auto* name = card.row("<b>Bo</b> & Co")->findChild<QLabel*>("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

TEST_F(SpeakersCardTest, AnEmptyListSaysWhy)
{
    const QJsonObject people{{"attendees", QJsonArray{"Ana", "Ben"}}, {"participants", QJsonArray{"Ana", "Dana User", "Ben"}}};
    add("mine", "done", {turn(0, 5, "mic", "Me")});
    add("processing", "processing", {});
    add("failed", "failed", {});
    add("roster", "recording", {}, people);
    add("calendar-only", "recording", {}, {{"attendees", QJsonArray{"Ana", "Ben"}}});

    const struct {
        const char* key;
        QStringList texts;
    } cases[] = {
        {"mine", {"Only your side was heard."}},
        {"processing", {"Available once the transcript is ready."}},
        {"failed", {"Available once the transcript is ready."}},
        {"roster", {"In the call: Ana, Ben", "Who spoke, and for how long, once the transcript is ready."}},
        {"calendar-only", {"Available once the transcript is ready."}},
    };
    for (const auto& c : cases) {
        SpeakersCard& card = show(c.key);
        EXPECT_TRUE(card.isVisible()) << c.key;
        EXPECT_EQ(card.emptyTexts(), c.texts) << c.key;
        EXPECT_EQ(card.accessibilityNotice(), nullptr) << c.key;
    }
}

TEST_F(SpeakersCardTest, SamplesPlayAndStopAcrossRows)
{
    // The recordings key of the private keyring, as the app seals and opens samples.
    NALTO_NEED_SERVICE(testsupport::keyring());
    auto work = coordinator->work().environment();
    work.openingKey = KeySource::keyring().opening;
    coordinator->work().setEnvironment(std::move(work));
    sampleKey = KeySource::keyring().sealing;
    // Speaker 1's longest turns tie: the earlier one is the sample. Speaker 3 has no sample file.
    add("call", "done",
        {turn(0, 4, "remote", "Speaker 1"), turn(5, 9, "remote", "Speaker 1"), turn(10, 16, "remote", "Speaker 2"),
         turn(20, 22, "remote", "Speaker 3")});
    writeSamples("call", {{"Speaker 1", {0, 4}}, {"Speaker 2", {10, 16}}});
    SpeakersCard& card = show("call");
    ASSERT_EQ(names(), (QStringList{"Speaker 1", "Speaker 2", "Speaker 3"}));
    EXPECT_EQ(card.playButton("Speaker 3"), nullptr);
    QToolButton* one = card.playButton("Speaker 1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->toolTip(), "Hear a sample of Speaker 1's voice");
    EXPECT_EQ(one->accessibleName(), "Hear a sample of Speaker 1's voice");

    one->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->player().playingID(), "speaker:Speaker 1");
    ASSERT_EQ(output.played.size(), 1);
    // The unsealed bytes: a 4-s mono 16-bit WAV of 16 kHz.
    EXPECT_TRUE(output.played[0].startsWith("RIFF"));
    EXPECT_EQ(output.played[0].size(), 44 + 4 * 16000 * 2);
    EXPECT_EQ(card.playButton("Speaker 1")->toolTip(), "Stop");
    EXPECT_EQ(card.playButton("Speaker 2")->toolTip(), "Hear a sample of Speaker 2's voice");

    // The other row stops the first and plays its own; its own button stops it.
    card.playButton("Speaker 2")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->player().playingID(), "speaker:Speaker 2");
    EXPECT_EQ(output.stopped, 1);
    EXPECT_EQ(output.played.size(), 2);
    EXPECT_EQ(output.played[1].size(), 44 + 6 * 16000 * 2);
    card.playButton("Speaker 2")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page->player().playingID().isEmpty());
    EXPECT_EQ(output.stopped, 2);

    // A merged speaker plays the sample of the label with its longest turn.
    choose("Speaker 1", "Speaker 2");
    ASSERT_NE(card.playButton("Speaker 2"), nullptr);
    card.playButton("Speaker 2")->click();
    EXPECT_EQ(page->player().playingID(), "speaker:Speaker 1+Speaker 2");
    EXPECT_EQ(output.played.last().size(), 44 + 6 * 16000 * 2);

    // The page leaving the screen stops what played, and so does another meeting.
    page->hide();
    EXPECT_TRUE(page->player().playingID().isEmpty());
    page->show();
    card.playButton("Speaker 2")->click();
    ASSERT_FALSE(page->player().playingID().isEmpty());
    add("other", "done", {});
    show("other");
    EXPECT_TRUE(page->player().playingID().isEmpty());

    // Once the audio is deleted there are no buttons.
    stored("call")->setAudioDeletedAt(now);
    ASSERT_TRUE(library->store().save().ok());
    show("call");
    EXPECT_EQ(card.playButton("Speaker 2"), nullptr);
}

TEST_F(SpeakersCardTest, ADamagedSampleIsLoggedAndPlaysNothing)
{
    add("call", "done", {turn(0, 4, "remote", "Speaker 1")});
    writeSamples("call", {{"Speaker 1", {0, 4}}});
    const QString path = SessionAudio::voiceSampleURL(library->id("call"), "Speaker 1");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 5] = char(bytes[bytes.size() - 5] ^ 0x5a);
    file.seek(0);
    file.write(bytes);
    file.close();

    SpeakersCard& card = show("call");
    ASSERT_NE(card.playButton("Speaker 1"), nullptr);
    LogCapture log;
    card.playButton("Speaker 1")->click();
    EXPECT_TRUE(page->player().playingID().isEmpty());
    EXPECT_TRUE(output.played.isEmpty());
    const QStringList failures = log.messages().filter(QStringLiteral("failed"));
    ASSERT_EQ(failures.size(), 1) << qPrintable(log.messages().join('\n'));
    EXPECT_TRUE(failures[0].startsWith("Opening the voice sample failed: ")) << qPrintable(failures[0]);
}

TEST_F(SpeakersCardTest, TheAccessibilityNoticeShowsOnlyOnTheRecordingMeetingsPage)
{
    add("older", "done", {turn(0, 5, "remote", "Speaker 1")});
    coordinator->setRecordingEnvironment(untrustedRecording());
    coordinator->setSpeakerNamesEnabled(true);
    coordinator->recording().startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->recording().startQueued() && !coordinator->recording().isStarting(); }, 20000));
    ASSERT_TRUE(coordinator->recording().phase().isRecording()) << coordinator->recording().phase().message().toStdString();
    ASSERT_TRUE(coordinator->recording().speakersNeedAccessibility());

    trusted = false;
    SpeakersCard& card = show(nullptr);
    ASSERT_NE(card.accessibilityNotice(), nullptr);
    auto* notice = qobject_cast<nalto::ui::CardNotice*>(card.accessibilityNotice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), "Speakers won't be named: Nalto doesn't have Accessibility access.");
    QStringList buttons;
    for (auto* button : notice->findChildren<QPushButton*>())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Why?", "Open Settings"}));
    EXPECT_EQ(card.emptyTexts(), QStringList{"Available once the transcript is ready."});

    // Never on an older meeting's page; and gone once the app is trusted.
    show("older");
    EXPECT_EQ(card.accessibilityNotice(), nullptr);
    trusted = true;
    show(nullptr);
    EXPECT_EQ(card.accessibilityNotice(), nullptr);

    coordinator->recording().stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->recording().phase().isRecording(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->work().isDraining(); }, 20000));
}

// A run that failed over the meeting's transcript says so where the page says how processing went,
// above the cards, in words that name no file; the Speakers card holds only its notes about names.
TEST_F(SpeakersCardTest, AFailedRunsNoteShowsAboveTheCardsUntilDismissed)
{
    add("call", "done", {turn(0, 2, "remote", "Speaker 1")});
    const QUuid id = library->id("call");
    const QString folder = DataDirectory::sessionFolder(id, DataDirectory::root());
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<float> samples(16000 * 3, 0.1f);
    for (const char* track : {"/mic.caf", "/remote.caf"})
        ASSERT_TRUE(SoundFile::writeCaf(folder + QLatin1StringView(track), 16000, 1, samples).ok());
    auto work = coordinator->work().environment();
    const TranscriptionError failure(TranscriberError::noAudio());
    work.transcribe = [failure](const TranscriptionPipeline&, const QString&, const QString&, TranscriptionLocale,
                                std::stop_token) -> brisko::Result<TranscriptionPipeline::Output, TranscriptionError> {
        return brisko::fail(failure);
    };
    work.sealingKey = keyProvider();
    coordinator->work().setEnvironment(std::move(work));
    coordinator->edits().reprocess(stored("call"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->work().reprocessNotes().contains(id) && !coordinator->work().isDraining(); },
                                20000));

    SpeakersCard& card = show("call");
    EXPECT_EQ(card.reprocessNotice(), nullptr);
    EXPECT_EQ(names(), QStringList{"Speaker 1"});
    QWidget* notice = page->reprocessFailureNotice();
    ASSERT_TRUE(notice->isVisible());
    auto* banner = notice->findChild<nalto::ui::Banner*>();
    ASSERT_NE(banner, nullptr);
    QStringList texts;
    for (auto* label : banner->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Nalto couldn't transcribe this meeting again: ") + failure.description() +
                               QStringLiteral(" The transcript is as it was.")))
        << qPrintable(texts.join(u'|'));
    auto* dismiss = banner->findChild<QPushButton*>();
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    dismiss->click();
    EXPECT_FALSE(coordinator->work().reprocessNotes().contains(id));
    EXPECT_FALSE(notice->isVisible());
}
