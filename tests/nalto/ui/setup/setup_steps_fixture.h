#pragma once
// The setup window over the real objects its choices, diagnostics and ready steps work on: the
// coordinator over a settings file of its own driving the real summary model, whose hub is a loopback
// HTTPS server that counts the model's transfers; the dashboard state; the real diagnostics hub, whose
// service is the same server; the setup state. The speech models' downloads, the diarization models'
// preparation and the accessibility and notification reads are counted hooks.

#include "brisko/diagnostics/diagnostics_queue.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/setup/choices_step.h"
#include "nalto/ui/setup/closing_steps.h"
#include "nalto/ui/setup/setup_view.h"
#include "nalto/ui/setup/step_layout.h"
#include "nalto/system/first_run.h"
#include "nalto/transcription/diarization.h"
#include "nalto/transcription/transcription_pipeline.h"

#include "../../../brisko/diagnostics/diagnostics_fixture.h"
#include "../state/manual_state_clock.h"
#include "../settings/summary_model_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QUuid>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace summaryfixture;
using brisko::diagnostics::Diagnostics;
using brisko::diagnostics::DiagnosticsConsent;
using FirstRun::Step;
using nalto::ui::DashboardState;
using nalto::ui::ChoicesStep;
using nalto::ui::DiagnosticsAnswers;
using nalto::ui::DiagnosticsStep;
using nalto::ui::ReadyStep;
using nalto::ui::SetupView;
using Kind = SummaryModel::State::Kind;
using Steps = std::set<Step>;

namespace setupsteps {

constexpr std::uint64_t enoughMemory = ChoicesStep::summariesMemory;

class LaterSteps : public SummaryFixture {
protected:
    void SetUp() override
    {
        SummaryFixture::SetUp();
        qputenv("XDG_CONFIG_DIRS", (testsupport::freshDir("xdg") + "/xdg").toLocal8Bit());
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        hub = &server;
        for (const LocalModel& entry : LocalModel::all()) {
            testsupport::ServedFile file;
            file.body = servedModel;
            file.onRequest = [this, id = entry.id](const testsupport::ServedRequest&, testsupport::ServedFile&) {
                ++transfers[id];
            };
            server.serve(modelPath(entry), file);
        }
        for (const char* path : {"/v1/diagnostics", "/v1/metrics"}) {
            testsupport::ServedFile file;
            file.status = 201;
            file.onRequest = [this](const testsupport::ServedRequest&, testsupport::ServedFile&) { ++uploads; };
            server.serve(QString::fromLatin1(path), file);
        }
    }

    void TearDown() override
    {
        view.reset();
        setup.reset();
        reports.reset();
        state.reset();
        qunsetenv("XDG_CONFIG_DIRS");
        SummaryFixture::TearDown();
    }

    // Everything over `settings`, the window not yet made.
    void prepare(const QByteArray& settings = {}, std::uint64_t memory = enoughMemory, bool developmentBuild = false)
    {
        view.reset();
        setup.reset();
        reports.reset();
        state.reset();
        makeModel(settings, memory, {});
        this->memory = memory;
        DashboardState::Environment environment{*defaults, stateClock, QStringLiteral("1.4.0"), [] {},
                                                std::nullopt, std::nullopt};
        state = std::make_unique<DashboardState>(std::move(environment));
        hubFolder = testsupport::freshDir("hub") + "/Diagnostics";
        brisko::diagnostics::DiagnosticsIdentity identity{server.url("/"), hubFolder,
                                                          "diagnostics", "2.4.0", developmentBuild, "app.nalto"};
        Diagnostics::Environment hubEnvironment;
        hubEnvironment.computerInfo = [] { return diagnosticstest::fixedComputer(); };
        hubEnvironment.upload.caCertificates = {testsupport::HttpsServer::certificateAuthority()};
        reports = std::make_unique<Diagnostics>(identity, *defaults, hubEnvironment);
        setup = std::make_unique<SetupState>(*defaults);
    }

    // Opens the window as the app does.
    void open()
    {
        setup->startAtFirstUnfinishedStep(false);
        if (!view) {
            nalto::ui::SetupEnvironment environment{*setup};
            environment.orchestrator = coordinator.get();
            environment.dashboard = state.get();
            environment.summaryModel = model.get();
            environment.diagnostics = reports.get();
            environment.permissions.accessibilityTrusted = [this] { return trusted.load(); };
            environment.permissions.requestAccessibilityBus = [this] { ++busRequests; };
            environment.permissions.openSettings = [this](PermissionHelp help) { panes << help; };
            environment.permissions.notificationsDenied = [this] {
                ++notificationReads;
                return false;
            };
            environment.memory = [this] { return memory; };
            environment.downloadSpeechModels = [this] { ++speechRequests; };
            environment.prepareDiarization = [this] { ++preparations; };
            if (appPreparations) {
                // What the app hands in.
                environment.downloadSpeechModels = [this] { TranscriptionPipeline::prepareModelsInBackground(*defaults); };
                environment.prepareDiarization = [this] {
                    AudioDiarizer([this] { return AudioDiarizer::appSource(*defaults); }).prepare();
                };
            }
            environment.diarizationStarted = &diarizationFlag;
            environment.openUrl = [this](const QString& url) { opened << url; };
            view = std::make_unique<SetupView>(std::move(environment));
        }
        view->show();
        settle();
    }

    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }
    void press(QPushButton* button)
    {
        ASSERT_TRUE(shown(button)) << qPrintable(button->text());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    void toggle(QCheckBox* box)
    {
        ASSERT_TRUE(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        settle();
    }

    ChoicesStep* choices() const { return qobject_cast<ChoicesStep*>(view->stepView()); }
    DiagnosticsAnswers* answers() const { return view->diagnosticsAnswers(); }
    QStringList titles() const
    {
        QStringList texts;
        for (const QCheckBox* box : choices()->switches())
            texts << box->accessibleName();
        return texts;
    }
    Steps finished() const { return FirstRun::finishedSteps(*defaults); }
    int transfersOf(const LocalModel& entry) const { return transfers.value(entry.id); }

    // A crash report waiting in the hub's queue for an answer.
    void putPendingCrash()
    {
        using namespace brisko::diagnostics;
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        const QueuedDiagnostic record{id, "crash", "2026-12-16",
                                      JSONValue(QJsonObject{{"diagnosticMetaData", QJsonObject{{"signal", "SIGSEGV"}}}}),
                                      ReportOrigin{"2.4.0", "release"}};
        const QString folder = DiagnosticsQueue(hubFolder).pendingFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + u'/' + id + ".json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(record.toJson()).toJson());
    }

    testsupport::HttpsServer server;
    QString hubFolder;
    QHash<QString, int> transfers;
    int uploads = 0;
    std::uint64_t memory = enoughMemory;
    std::atomic<bool> trusted{true};
    int busRequests = 0;
    QList<PermissionHelp> panes;
    int notificationReads = 0;
    int speechRequests = 0;
    std::atomic<int> preparations{0};
    std::atomic<bool> diarizationFlag{false};
    // The app's own downloads in place of the counting hooks.
    bool appPreparations = false;
    QStringList opened;
    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<Diagnostics> reports;
    std::unique_ptr<SetupState> setup;
    std::unique_ptr<SetupView> view;
};

} // namespace setupsteps
