// A meeting's performance report through the work after its call: the app's collector over a
// diagnostics hub on the test's root with sharing granted, the real drain task with processing, the
// summary pass and the on-screen pass (sealed slides read by Tesseract), a scripted pipeline and
// summarizer, and for the battery holds the power source over the stand-in UPower. What each report
// holds, when it goes, and what goes with a failed run or a deleted meeting.
#include "orchestrator_fixture.h"

#include "brisko/diagnostics/diagnostics.h"
#include "nalto/files/sound_file.h"
#include "nalto/metrics/meeting_performance_adapter.h"
#include "nalto/metrics/meeting_performance.h"
#include "nalto/sessions/orchestrator/background_work.h"
#include "nalto/sessions/orchestrator/coordinator_adapters.h"
#include "nalto/system/power_source.h"
#include "nalto/transcription/transcriber_error.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>

#include <cmath>
#include <string>

namespace {

using namespace orchestratortest;
using brisko::diagnostics::Diagnostics;
using brisko::diagnostics::DiagnosticsIdentity;
using brisko::diagnostics::DiagnosticsQueue;
using brisko::diagnostics::MetricReport;
using brisko::diagnostics::MetricStep;
using brisko::diagnostics::StepLog;
using Output = TranscriptionPipeline::Output;
using Answer = brisko::Result<Output, TranscriptionError>;
using MeetingPtr = SessionStore::MeetingPtr;

// The coordinator with the call's hand-over to processing open to the tests.
class WorkCoordinator : public SessionOrchestrator {
public:
    using SessionOrchestrator::SessionOrchestrator;
    using SessionOrchestrator::drainQueues;
};

AudioSeal::Key trackKey()
{
    AudioSeal::Key key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<unsigned char>(i * 5 + 3);
    return key;
}

QStringList stepNames(const MetricReport& report)
{
    QStringList names;
    for (const MetricStep& step : report.steps)
        names << step.step;
    return names;
}

// Lists compared as one line each, so that a failure reads as text.
std::string line(const QStringList& items)
{
    return items.join(QStringLiteral(" | ")).toStdString();
}

// UPower as python3-dbusmock plays it on the private session bus.
const QString upowerTestBus = QStringLiteral("performance-upower");

QDBusConnection upowerBus()
{
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), upowerTestBus);
}

QDBusMessage callUPower(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"), interface, method);
    message.setArguments(arguments);
    return upowerBus().call(message, QDBus::Block, 10000);
}

void setOnBattery(bool value)
{
    const QDBusMessage reply = callUPower(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                                          {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery"),
                                           QVariant::fromValue(QDBusVariant(value))});
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
}

// The daemon with one internal battery that powers the machine, and nothing else.
void oneBatteryOnly()
{
    const QDBusMessage devices =
        callUPower(QStringLiteral("org.freedesktop.UPower"), QStringLiteral("EnumerateDevices"), {});
    ASSERT_NE(devices.type(), QDBusMessage::ErrorMessage) << qPrintable(devices.errorMessage());
    for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(devices.arguments().value(0)))
        callUPower(QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("RemoveDevice"), {QVariant::fromValue(path)});
    const QDBusMessage added = callUPower(QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddDischargingBattery"),
                                          {QStringLiteral("BAT0"), QStringLiteral("Battery"), 80.0, qlonglong(3600)});
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << qPrintable(added.errorMessage());
}

class PerformanceTest : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        NALTO_NEED_SERVICE(testsupport::keyring());
        // No managed setting of this machine turns diagnostics off.
        qputenv("XDG_CONFIG_DIRS", testsupport::freshDir(QStringLiteral("xdg")).toLocal8Bit());
        root = DataDirectory::root();
        ASSERT_TRUE(DataDirectory::prepare(root).ok());
        auto key = AudioKey::currentOrCreate();
        ASSERT_TRUE(key.ok()) << qPrintable(key.error().description());
        slideKey = *key;

        const QString hubRoot = testsupport::freshDir(QStringLiteral("hub"));
        hubDefaults = std::make_unique<platform::UserDefaults>(hubRoot + QStringLiteral("/Nalto.conf"));
        hubDefaults->set(QStringLiteral("diagnostics.consent"), QStringLiteral("granted"));
        hubDefaults->set(QStringLiteral("diagnostics.installId"), QStringLiteral("5f0c1d8e-9a7b-4c3d-8e2f-1a2b3c4d5e6f"));
        identity = {QUrl(QStringLiteral("https://127.0.0.1:9/")), hubRoot + QStringLiteral("/Diagnostics"),
                    QStringLiteral("diagnostics"), QStringLiteral("2.4.0"), false, QStringLiteral("app.nalto")};
        hub = std::make_unique<Diagnostics>(identity, *hubDefaults);
        collector = std::make_unique<MeetingPerformance>(MeetingPerformance::Environment{
            .measuring = [this] { return sharing; },
            .hub = hub.get(),
            .modelsFolder = DataDirectory::modelsURL(),
            .audioProcesses = [] { return brisko::Result<std::vector<AudioProcess>, CaptureError>(std::vector<AudioProcess>{}); },
            .ownPid = 4242,
        });
        // Each report as it is queued, in order, and where the passes stood at that moment.
        QObject::connect(hub.get(), &Diagnostics::pendingMetricsCountChanged, hub.get(), [this] {
            for (const auto& item : DiagnosticsQueue(identity.directory).metrics()) {
                if (seen.contains(item.id))
                    continue;
                seen.insert(item.id);
                reports.push_back(item.report);
                timeline << QStringLiteral("report ") + stepNames(item.report).join(u',');
            }
        });
        script->answer = [](const QString&) {
            return Answer(Output{{MergedSegment{0, 2, QStringLiteral("Speaker 1"), QStringLiteral("The price is agreed."),
                                                AudioTrack::Remote, std::nullopt, {}}},
                                 TranscriptionLocale::enUS});
        };
    }

    void TearDown() override
    {
        if (summaryHold)
            summaryHold->release.set_value();
        coordinator.reset();
        // Background work of a coordinator gone mid-run finishes on its own threads, and may call
        // back into this fixture until it has.
        BackgroundWork::pool().waitForDone();
        QCoreApplication::processEvents();
        collector.reset();
        hub.reset();
        qunsetenv("XDG_CONFIG_DIRS");
        SessionStoreFixture::TearDown();
    }

    struct Script {
        std::function<Answer(const QString&)> answer;
    };

    WorkCoordinator& make(const QByteArray& settings, std::unique_ptr<CoordinatorPowerSource> power = nullptr,
                          bool modelInstalled = true)
    {
        const QString settingsPath = testsupport::freshDir() + QStringLiteral("/settings.conf");
        EXPECT_TRUE(testsupport::writeSettingsFile(settingsPath, "autoRecordEnabled=false\nliveTranscription=false\n" + settings));
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        services.summaryModel = std::make_unique<ScriptedSummaryModel>(trace, Kind::ready, modelInstalled, summaries);
        services.power = power ? std::move(power) : std::make_unique<ScriptedPower>(powerState);
        services.performance = std::make_unique<MeetingPerformanceAdapter>(*collector);
        services.onScreenLoader = loader;
        coordinator = std::make_unique<WorkCoordinator>(std::move(services));

        AfterCallWork::Environment work = AfterCallWork::Environment::standard(KeySource::keyring());
        work.openingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(trackKey()); };
        work.sealingKey = work.openingKey;
        work.fullUserName = [] { return QStringLiteral("Test User"); };
        // As the pipeline does while measuring: each finished step goes into the run's log.
        work.transcribe = [s = script](const TranscriptionPipeline& configured, const QString& mic, const QString&,
                                       TranscriptionLocale, std::stop_token) {
            if (configured.steps) {
                configured.steps->append(MetricStep{.step = QStringLiteral("transcription"), .seconds = 2});
                configured.steps->append(MetricStep{.step = QStringLiteral("diarization"), .seconds = 1});
            }
            return s->answer(mic);
        };
        coordinator->work().setEnvironment(std::move(work));
        QObject::connect(&coordinator->work().passes(), &MeetingPasses::changed, coordinator.get(),
                         [this](MeetingPasses::Field field) {
                             if (field == MeetingPasses::Field::summarizingID && coordinator->work().passes().summarizingID())
                                 timeline << QStringLiteral("summary");
                             if (field == MeetingPasses::Field::readingID && coordinator->work().passes().readingID())
                                 timeline << QStringLiteral("reading");
                         });
        coordinator->start();
        return *coordinator;
    }

    // A meeting whose call was recorded: both tracks, three seconds, waiting for processing.
    MeetingPtr recorded()
    {
        auto made = store->createSession(Platform::Zoom, TranscriptionLocale::enUS);
        EXPECT_TRUE(made.ok());
        MeetingPtr meeting = *made;
        EXPECT_TRUE(DataDirectory::createSessionFolder(meeting->id()).ok());
        std::vector<float> samples(3 * 16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(double(i) * 0.17));
        for (const char* track : {"/mic.caf", "/remote.caf"})
            EXPECT_TRUE(SoundFile::writeCaf(DataDirectory::sessionFolder(meeting->id(), root) + QLatin1StringView(track),
                                            16000, 1, samples)
                            .ok());
        EXPECT_TRUE(store->markProcessing(meeting, meeting->startedAt().addSecs(3)).ok());
        return meeting;
    }

    // A slide shown during the call, sealed in the attachments folder.
    void showSlide(const MeetingPtr& meeting)
    {
        attachSlide(meeting, 1, meeting->startedAt().addSecs(1),
                    {QStringLiteral("Atlas roadmap"), QStringLiteral("Phase 2 owner Dana")}, slideKey);
        ASSERT_FALSE(HasFailure()) << "the slide was not sealed";
        ASSERT_TRUE(store->save().ok());
    }

    bool drained()
    {
        return serveUntil([this] { return !coordinator->work().isDraining(); });
    }

    QString root;
    AudioSeal::Key slideKey;
    DiagnosticsIdentity identity;
    std::unique_ptr<platform::UserDefaults> hubDefaults;
    std::unique_ptr<Diagnostics> hub;
    std::unique_ptr<MeetingPerformance> collector;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<PowerSource> powerSource; // outlives the coordinator that uses it
    std::unique_ptr<WorkCoordinator> coordinator;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    Trace trace = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<SummaryScript> summaries = std::make_shared<SummaryScript>();
    std::shared_ptr<PowerState> powerState = std::make_shared<PowerState>();
    std::shared_ptr<ScriptedLoader> loader = std::make_shared<ScriptedLoader>();
    bool sharing = true;
    Hold* summaryHold = nullptr;
    QSet<QString> seen;
    std::vector<MetricReport> reports;
    QStringList timeline;
};

// --- when the report goes ---------------------------------------------------------------------------

TEST_F(PerformanceTest, TheReportGoesOnceAfterTheLastPassThatFollowsProcessing)
{
    struct Case {
        const char* name;
        QByteArray settings;
        bool modelInstalled;
        bool onBattery;
        bool slide;
        QStringList timeline;
    };
    const QString processed = QStringLiteral("report transcription,diarization");
    const std::vector<Case> cases = {
        {"summaries off: nothing follows", "summariesEnabled=false", true, false, false, {processed}},
        {"a summary follows", "summariesEnabled=true", true, false, false,
         {QStringLiteral("summary"), processed + QStringLiteral(",summary")}},
        {"no model in use: the summary waits, the report does not", "summariesEnabled=true", false, false, false,
         {processed}},
        {"held on battery: the passes wait, the report does not", "summariesEnabled=true", true, true, true, {processed}},
        {"summary and on-screen pass: the report waits for the reading", "summariesEnabled=true", true, false, true,
         {QStringLiteral("summary"), QStringLiteral("reading"),
          processed + QStringLiteral(",summary,reading,on-screen")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.clear();
        reports.clear();
        powerState->onBattery = c.onBattery;
        auto& coordinator = make(c.settings, nullptr, c.modelInstalled);
        const MeetingPtr meeting = recorded();
        if (c.slide)
            showSlide(meeting);
        coordinator.work().enqueueProcessing(meeting);
        ASSERT_TRUE(drained());

        EXPECT_EQ(meeting->state(), SessionState::done);
        EXPECT_EQ(line(timeline), line(c.timeline));
        ASSERT_EQ(reports.size(), 1u);
        const MetricReport& report = reports.front();
        EXPECT_EQ(report.kind, "meeting");
        EXPECT_EQ(report.platform, "zoom");
        EXPECT_TRUE(report.lengthBand.has_value());
        ASSERT_TRUE(report.speakers.has_value()) << "the remote turn makes speaker figures";
        EXPECT_EQ(report.attachments.has_value(), c.timeline.contains(QStringLiteral("reading")));
        // Whatever waits in the queues reports on its own later; nothing of this run is kept.
        collector->submitReport(meeting->id(), Platform::Zoom, 3);
        EXPECT_EQ(reports.size(), 1u);
    }
}

TEST_F(PerformanceTest, AHeldMeetingRecordsOneWaitPerPassAndReportsAfterItsReading)
{
    NALTO_NEED_SERVICE(testsupport::upowerMock());
    ASSERT_NO_FATAL_FAILURE(oneBatteryOnly());
    ASSERT_NO_FATAL_FAILURE(setOnBattery(true));
    powerSource = std::make_unique<PowerSource>(
        platform::power::PowerService(upowerBus(), testsupport::freshDir(), testsupport::freshDir()));
    PowerSource* const source = powerSource.get();
    ASSERT_TRUE(source->followsUPower());
    ASSERT_TRUE(source->hasBattery());
    ASSERT_TRUE(source->onBattery());

    auto& c = make("summariesEnabled=true\nsummariesOnBattery=false", std::make_unique<PowerSourceAdapter>(*source));
    const MeetingPtr meeting = recorded();
    showSlide(meeting);
    const QUuid id = meeting->id();
    c.work().enqueueProcessing(meeting);
    ASSERT_TRUE(drained());

    // Processed on battery: the transcript's report goes at once, both passes wait with their dates.
    EXPECT_EQ(line(timeline), "report transcription,diarization");
    ASSERT_TRUE(c.work().passes().summaryHeldSince().contains(id));
    ASSERT_TRUE(c.work().passes().onScreenHeldSince().contains(id));
    const QDateTime heldSince = c.work().passes().summaryHeldSince().value(id);
    // Once the clock is well past the hold, a date stamped again would differ, and the wait counted below
    // from the first hold is at least this long.
    const QDateTime wellPast = heldSince.addMSecs(400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= wellPast; }, 5000));
    c.drainQueues(); // another look while still unplugged changes no date
    ASSERT_TRUE(drained());
    EXPECT_EQ(c.work().passes().summaryHeldSince().value(id), heldSince);
    EXPECT_EQ(summaries->runs, 0);

    // Plugged in: the power source's notice drains the queues.
    setOnBattery(false);
    ASSERT_TRUE(serveUntil([&] { return reports.size() == 2; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(line(timeline), "report transcription,diarization | summary | reading"
                              " | report power-wait,summary,power-wait,reading,on-screen");
    const MetricReport& later = reports.back();
    EXPECT_EQ(later.kind, "summary");
    QStringList waits;
    for (const MetricStep& step : later.steps) {
        if (step.step != QStringLiteral("power-wait"))
            continue;
        waits << step.activity.value_or(QString());
        ASSERT_TRUE(step.seconds.has_value());
        EXPECT_GE(*step.seconds, 0.35) << "counted from the first hold, not a later look";
    }
    EXPECT_EQ(line(waits), "summary | reading");
    EXPECT_TRUE(c.work().passes().summaryHeldSince().isEmpty());
    EXPECT_TRUE(c.work().passes().onScreenHeldSince().isEmpty());
}

TEST_F(PerformanceTest, WithoutSharingAHeldMeetingRunsLaterAndNothingIsRecorded)
{
    sharing = false;
    powerState->onBattery = true;
    auto& c = make("summariesEnabled=true");
    const MeetingPtr meeting = recorded();
    c.work().enqueueProcessing(meeting);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(c.work().passes().summaryHeldSince().contains(meeting->id()));

    powerState->onBattery = false;
    c.drainQueues();
    ASSERT_TRUE(drained());
    EXPECT_EQ(summaries->runs, 1);
    EXPECT_TRUE(c.work().passes().summaryHeldSince().isEmpty()) << "the hold ends, measured or not";
    EXPECT_EQ(line(timeline), "summary") << "no step was kept, so no report";
}

// --- what goes with a failed run or a deleted meeting -------------------------------------------------

TEST_F(PerformanceTest, AFailedRunDropsWhatWasMeasuredAndTheNextRunReportsOnlyItself)
{
    auto& c = make("summariesEnabled=false");
    const MeetingPtr meeting = recorded();
    const QUuid id = meeting->id();
    // The call itself was measured.
    collector->beginRecording(id, CaptureTarget::processes({41}, *MeetingApp::matching(QStringLiteral("zoom"))));
    collector->endRecording(id);

    script->answer = [](const QString&) {
        return Answer(brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(Locale(QStringLiteral("en-US"))))));
    };
    c.work().enqueueProcessing(meeting);
    ASSERT_TRUE(drained());
    ASSERT_EQ(meeting->state(), SessionState::failed);
    collector->submitReport(id, Platform::Zoom, 3);
    EXPECT_TRUE(reports.empty()) << "neither the failed run nor the recording before it reports";

    // Transcribed again by the user: a report of this run's steps alone.
    script->answer = [](const QString&) {
        return Answer(Output{{MergedSegment{0, 2, QStringLiteral("Speaker 1"), QStringLiteral("Hello"), AudioTrack::Remote,
                                            std::nullopt, {}}},
                             TranscriptionLocale::enUS});
    };
    ASSERT_TRUE(store->markProcessing(meeting, meeting->startedAt().addSecs(3)).ok());
    c.work().enqueueProcessing(meeting);
    ASSERT_TRUE(drained());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(line(stepNames(reports.front())), "transcription | diarization");
    EXPECT_EQ(reports.front().source, std::nullopt) << "the source belonged to the dropped recording";
}

TEST_F(PerformanceTest, AMeetingDeletedDuringItsSummaryLeavesNoReport)
{
    auto& c = make("summariesEnabled=true");
    Hold hold;
    summaries->hold = &hold;
    summaryHold = &hold;
    const MeetingPtr meeting = recorded();
    const QUuid id = meeting->id();
    c.work().enqueueProcessing(meeting);
    ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
    ASSERT_TRUE(store->edits().deleteSession(meeting).ok());
    summaryHold = nullptr;
    hold.release.set_value();
    ASSERT_TRUE(drained());

    EXPECT_EQ(line(timeline), "summary");
    EXPECT_TRUE(reports.empty());
    collector->submitReport(id, Platform::Zoom, 3);
    EXPECT_TRUE(reports.empty()) << "what the processing and the summary measured went with the meeting";
}

} // namespace
