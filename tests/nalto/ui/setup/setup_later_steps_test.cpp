// The setup window's choices, diagnostics and ready steps offscreen over the real objects they work on
// (setup_steps_fixture.h): what each switch writes and starts, the two answers and what they store, the
// ready step's reads, and a whole run as a new user makes it.

#include "nalto/system/app_settings.h"
#include "nalto/transcription/parakeet_models.h"
#include "nalto/transcription/voice_gate.h"

#include "log_capture.h"
#include "queued_work.h"
#include "served_models.h"
#include "setup_steps_fixture.h"

#include <QSslConfiguration>

using namespace setupsteps;

TEST_F(LaterSteps, TheSummariesRowNeedsFifteenAndAHalfGibibytes)
{
    const std::pair<std::uint64_t, QStringList> cases[] = {
        {16'642'998'271ULL,
         {"Transcribe calls automatically", "Name speakers", "Use calendar titles", "Show Nalto in the taskbar"}},
        {16'642'998'272ULL,
         {"Transcribe calls automatically", "Name speakers", "Use calendar titles", "Summarize meetings",
          "Show Nalto in the taskbar"}},
    };
    for (const auto& [bytes, expected] : cases) {
        prepare("summariesEnabled=false", bytes);
        FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn});
        open();
        ASSERT_TRUE(choices()) << bytes;
        EXPECT_EQ(titles(), expected) << bytes;
        EXPECT_EQ(choices()->modelPicker() != nullptr, expected.size() == 5) << bytes;
    }
}

TEST_F(LaterSteps, TheAccessibilityRowShowsWhileSpeakerNamesAreOnAndTheBusIsOff)
{
    trusted = false;
    prepare("speakerNames=true");
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn});
    open();
    ChoicesStep* step = choices();
    ASSERT_TRUE(step);
    // The first read runs on a worker; its answer redraws the step.
    ASSERT_TRUE(until([&] { return shown(step->accessibilityRow()); }));
    EXPECT_TRUE(shown(step->allowAccessibilityButton()));
    EXPECT_EQ(step->allowAccessibilityButton()->text(), "Allow Accessibility…");
    EXPECT_TRUE(shown(step->whyButton()));
    EXPECT_EQ(step->whyButton()->text(), "Why?");
    press(step->allowAccessibilityButton());
    EXPECT_EQ(busRequests, 1);
    EXPECT_EQ(panes, QList{PermissionHelp::accessibility});

    toggle(step->speakerNamesSwitch());
    EXPECT_FALSE(coordinator->speakerNamesEnabled());
    EXPECT_EQ(defaults->value("speakerNames").toString(), "false");
    EXPECT_FALSE(shown(step->accessibilityRow()));

    trusted = true;
    toggle(step->speakerNamesSwitch());
    EXPECT_TRUE(coordinator->speakerNamesEnabled());
    ASSERT_TRUE(until([&] { return view->permissions().readsSettled() && !shown(step->accessibilityRow()); }));
}

TEST_F(LaterSteps, SummariesOnDownloadsTheModelWhichGoesOnAfterContinueAndClosingAndSwitchingOff)
{
    prepare("summariesEnabled=false");
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn});
    const LocalModel& selected = model->selected();
    server.file(modelPath(selected)).stallAfter = servedModel.size() / 3;
    open();
    toggle(choices()->summariesSwitch());
    EXPECT_TRUE(coordinator->summariesEnabled());
    EXPECT_FALSE(dialogs.asked.size()) << "the step's menu asks nothing";
    ASSERT_TRUE(until([&] { return transfersOf(selected) == 1; }));
    EXPECT_TRUE(model->downloadRunning());

    toggle(choices()->summariesSwitch());
    EXPECT_FALSE(coordinator->summariesEnabled());
    EXPECT_TRUE(model->downloadRunning()) << "switching off stops no download";
    toggle(choices()->summariesSwitch());
    press(view->continueButton());
    EXPECT_EQ(view->shownStep(), Step::diagnostics);
    view->close();
    view.reset();
    EXPECT_TRUE(model->downloadRunning());
    server.resumeStalled();
    ASSERT_TRUE(until([&] { return model->state().kind == Kind::ready; }));
    EXPECT_EQ(transfersOf(selected), 1);
}

TEST_F(LaterSteps, AnotherModelPickedWhileSummariesAreOffIsSelectedAndNothingIsFetched)
{
    prepare("summariesEnabled=false", 64 * gib);
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn});
    open();
    const LocalModel& other = model->selected().id == balanced.id ? large : balanced;
    auto* menu = choices()->modelPicker();
    ASSERT_TRUE(menu);
    const int index = menu->findData(other.id);
    ASSERT_GE(index, 0);
    menu->setCurrentIndex(index);
    emit menu->activated(index);
    settle();
    EXPECT_EQ(model->selected().id, other.id);
    EXPECT_EQ(choices()->modelNote()->text(), other.note);
    // A download begun by what the choice queued would still be running, or have fetched the model.
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(transfersOf(other), 0);
    EXPECT_FALSE(model->downloadRunning());
}

TEST_F(LaterSteps, SpeechModelsAreAskedForEachShowingWithEnglishTheDiarizationOncePerProcess)
{
    prepare();
    coordinator->setEnabledLanguages({TranscriptionLocale::deDE});
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome});
    open();
    press(view->notNowButton());
    ASSERT_TRUE(choices());
    EXPECT_EQ(speechRequests, 0) << "English is off";
    ASSERT_TRUE(until([&] { return preparations.load() == 1; }));

    coordinator->setEnabledLanguages({TranscriptionLocale::enUS, TranscriptionLocale::deDE});
    press(view->backButton());
    EXPECT_EQ(view->shownStep(), Step::signIn);
    press(view->notNowButton());
    EXPECT_EQ(speechRequests, 1);
    press(view->backButton());
    press(view->notNowButton());
    EXPECT_EQ(speechRequests, 2) << "asked again each time the step shows";
    settle();
    EXPECT_EQ(preparations.load(), 1) << "prepared once in the process";
}

TEST_F(LaterSteps, TheTaskbarSwitchWritesShowInDock)
{
    prepare();
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn});
    open();
    EXPECT_FALSE(choices()->taskbarSwitch()->isChecked());
    toggle(choices()->taskbarSwitch());
    EXPECT_TRUE(state->showInDock());
    EXPECT_EQ(defaults->value("showInDock").toString(), "true");
    toggle(choices()->taskbarSwitch());
    EXPECT_FALSE(state->showInDock());
    EXPECT_EQ(defaults->value("showInDock").toString(), "false");
}

TEST_F(LaterSteps, ANewUserSeesNoCheckmarkAndSendingGrantsMovesOnAndUploadsWhatWaits)
{
    prepare();
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices});
    open();
    ASSERT_EQ(view->shownStep(), Step::diagnostics);
    auto* step = qobject_cast<DiagnosticsStep*>(view->stepView());
    ASSERT_TRUE(step);
    QStringList lines;
    for (const QLabel* line : step->lines())
        lines << line->text();
    EXPECT_EQ(lines, (QStringList{"Never audio, transcripts, titles, names or your account",
                                  "You can read every report before it's sent",
                                  "Change it any time in Settings → General"}));
    press(step->privacyLink());
    EXPECT_EQ(opened, QStringList{DiagnosticsStep::privacyURL()});
    EXPECT_TRUE(DiagnosticsStep::privacyURL().endsWith("/privacy#diagnostics"));

    EXPECT_FALSE(shown(view->continueButton()));
    ASSERT_TRUE(shown(answers()));
    EXPECT_EQ(answers()->declineButton()->text(), "Don't Send");
    EXPECT_EQ(answers()->grantButton()->text(), "Send Diagnostics");
    for (const QPushButton* button : {answers()->declineButton(), answers()->grantButton()}) {
        EXPECT_FALSE(DiagnosticsAnswers::isMarked(button)) << qPrintable(button->text());
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_TRUE(button->shortcut().isEmpty());
    }
    EXPECT_EQ(view->defaultControl(), nullptr) << "Return presses neither answer";

    putPendingCrash();
    EXPECT_EQ(uploads, 0);
    press(answers()->grantButton());
    EXPECT_EQ(reports->consent(), DiagnosticsConsent::granted);
    EXPECT_EQ(view->shownStep(), Step::ready);
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::signIn, Step::choices, Step::diagnostics}));
    ASSERT_TRUE(until([&] { return uploads > 0; })) << "granting sends what waits";
}

TEST_F(LaterSteps, AnAnswerGivenBeforeCarriesTheCheckmarkAndTheOtherReplacesIt)
{
    prepare();
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices});
    open();
    press(answers()->declineButton());
    EXPECT_EQ(reports->consent(), DiagnosticsConsent::declined);
    EXPECT_EQ(view->shownStep(), Step::ready);
    press(view->backButton());
    ASSERT_EQ(view->shownStep(), Step::diagnostics);
    EXPECT_TRUE(DiagnosticsAnswers::isMarked(answers()->declineButton()));
    EXPECT_FALSE(DiagnosticsAnswers::isMarked(answers()->grantButton()));
    press(answers()->grantButton());
    EXPECT_EQ(reports->consent(), DiagnosticsConsent::granted);
    EXPECT_EQ(view->shownStep(), Step::ready);

    // Given on the General page: the step shows it and still waits for an answer.
    prepare();
    reports->setConsent(true);
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices});
    open();
    ASSERT_EQ(view->shownStep(), Step::diagnostics);
    EXPECT_TRUE(DiagnosticsAnswers::isMarked(answers()->grantButton()));
    EXPECT_FALSE(DiagnosticsAnswers::isMarked(answers()->declineButton()));
}

TEST_F(LaterSteps, UnderThePolicyOrInADevelopmentBuildBothAnswersStoreTheConsent)
{
    for (const bool development : {false, true}) {
        for (const bool grant : {false, true}) {
            prepare({}, enoughMemory, development);
            if (!development) {
                // The organisation's policy file.
                const QString folder = qEnvironmentVariable("XDG_CONFIG_DIRS") + "/app.nalto";
                ASSERT_TRUE(QDir().mkpath(folder));
                ASSERT_TRUE(testsupport::writeSettingsFile(folder + "/Nalto.conf", "DiagnosticsDisabled=true"));
            }
            FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices});
            open();
            ASSERT_TRUE(shown(answers()));
            press(grant ? answers()->grantButton() : answers()->declineButton());
            EXPECT_EQ(reports->consent(), grant ? DiagnosticsConsent::granted : DiagnosticsConsent::declined)
                << development << grant;
            EXPECT_EQ(view->shownStep(), Step::ready);
        }
    }
}

TEST_F(LaterSteps, ClosingOnTheDiagnosticsStepLeavesTheConsentUnaskedAndTheStepUnfinished)
{
    prepare();
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices});
    open();
    view->close();
    settle();
    EXPECT_EQ(reports->consent(), DiagnosticsConsent::unasked);
    EXPECT_EQ(finished(), (Steps{Step::welcome, Step::signIn, Step::choices}));
    open();
    EXPECT_EQ(view->shownStep(), Step::diagnostics);
}

TEST_F(LaterSteps, TheReadyStepReadsTheNotificationServiceOnlyWithTheReminderOnAndAsksNothing)
{
    for (const bool reminder : {false, true}) {
        prepare();
        coordinator->setRecordingReminderEnabled(reminder);
        notificationReads = 0;
        FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices, Step::diagnostics});
        open();
        ASSERT_EQ(view->shownStep(), Step::ready);
        auto* step = qobject_cast<ReadyStep*>(view->stepView());
        ASSERT_TRUE(step);
        EXPECT_EQ(notificationReads, reminder ? 1 : 0) << reminder;
        QStringList texts;
        for (const QLabel* label : step->card()->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        EXPECT_EQ(texts.size(), 6);
        EXPECT_EQ(texts.value(0), "Nalto lives in the tray");
        EXPECT_EQ(view->defaultControl(), view->doneButton());
        press(view->doneButton());
        EXPECT_FALSE(view->isVisible());
        EXPECT_TRUE(finished().count(Step::ready));
    }
}

TEST_F(LaterSteps, ANewUserRunsThroughTheWholeSetup)
{
    prepare();
    FirstRun::saveFinishedSteps(*defaults, {});
    open();
    ASSERT_EQ(view->shownStep(), Step::welcome);
    press(view->continueButton());
    press(view->notNowButton());
    ASSERT_TRUE(choices());
    toggle(choices()->summariesSwitch());
    press(view->continueButton());
    press(view->backButton());
    ASSERT_TRUE(choices());
    press(view->continueButton());
    press(answers()->grantButton());
    press(view->doneButton());
    EXPECT_EQ(defaults->value(FirstRun::finishedStepsKey).toStringList(), (QStringList{"0", "2", "3", "4"}));
    EXPECT_EQ(reports->consent(), DiagnosticsConsent::granted);
    ASSERT_TRUE(until([&] { return model->state().kind == Kind::ready && preparations.load() == 1; }));
    EXPECT_EQ(transfersOf(model->selected()), 1);
    EXPECT_EQ(preparations.load(), 1);
}

TEST_F(LaterSteps, DoneAsksForTheSpeechModelsAndClosingAnotherWayDoesNot)
{
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done);
        prepare("enabledLanguages=en-US, de-DE\nliveTranscription=true");
        FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn, Step::choices, Step::diagnostics});
        open();
        ASSERT_EQ(view->shownStep(), Step::ready);
        trace->clear();
        if (done)
            press(view->doneButton());
        else
            view->close();
        settle();
        EXPECT_EQ(*trace, done ? std::vector<std::string>{"prepare 2 live"} : std::vector<std::string>{});
    }
}

// The app's own downloads against the loopback server: the speech models once with English on, never
// with it off; the diarization models' preparation once, however often the step shows.
TEST_F(LaterSteps, TheAppsDownloadsReachTheServerOnceEach)
{
    LogCapture log;
    testsupport::ServedModels served;
    const QUrl base = server.url("/speech");
    const QByteArray body = testsupport::randomBytes(64 * 1024, 5);
    int speechTransfers = 0;
    int diarizationTransfers = 0;
    for (const ModelRow& row : {ParakeetModels::modelRow(base), VoiceGate::modelRow(base)}) {
        served.use(row.id, body);
        testsupport::ServedFile file;
        file.body = body;
        file.onRequest = [&](const testsupport::ServedRequest&, testsupport::ServedFile&) { ++speechTransfers; };
        server.serve(row.files.front().url.path(), file);
    }
    for (const ModelRow& row : {AudioDiarizer::segmentationRow(base), AudioDiarizer::embeddingRow(base)}) {
        testsupport::ServedFile file;
        file.status = 404;
        file.onRequest = [&](const testsupport::ServedRequest&, testsupport::ServedFile&) { ++diarizationTransfers; };
        server.serve(row.files.front().url.path(), file);
    }
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration::setDefaultConfiguration(server.tlsConfiguration());
    appPreparations = true;
    const QByteArray address = base.toString().toUtf8();
    prepare("parakeetModelsBaseURL=" + address + "\ndiarizationModelsBaseURL=" + address);
    coordinator->setEnabledLanguages({TranscriptionLocale::deDE});
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome});
    open();
    press(view->notNowButton());
    ASSERT_TRUE(choices());
    ASSERT_TRUE(until([&] { return log.messages().join("\n").contains("Diarization models failed to download"); }));
    EXPECT_EQ(speechTransfers, 0) << "English is off";
    EXPECT_EQ(diarizationTransfers, 1);

    coordinator->setEnabledLanguages({TranscriptionLocale::enUS});
    press(view->backButton());
    press(view->notNowButton());
    ASSERT_TRUE(until([&] { return ParakeetModels::isReady(*defaults) && VoiceGate::isReady(*defaults); }));
    ASSERT_TRUE(until([&] { return !ParakeetModels::isDownloading() && !VoiceGate::isDownloading(); }));
    EXPECT_EQ(speechTransfers, 2);
    press(view->backButton());
    press(view->notNowButton());
    EXPECT_FALSE(ParakeetModels::isDownloading());
    EXPECT_FALSE(VoiceGate::isDownloading());
    EXPECT_EQ(speechTransfers, 2) << "asked again, nothing fetched again";
    EXPECT_EQ(diarizationTransfers, 1) << "prepared once";
    QSslConfiguration::setDefaultConfiguration(before);
}
