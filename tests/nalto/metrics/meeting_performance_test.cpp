// Meeting performance with a real hub on a temporary root: what a measured recording notes, steps
// handed over from a worker thread, the report's kind, source, platform, presentation and length, and
// that nothing is measured or queued while sharing is off; the recording's calls as the app wires them.

#include "nalto/metrics/meeting_performance.h"

#include "nalto/capture/meet_tile_locator.h"
#include "nalto/metrics/meeting_performance_adapter.h"

#include "capture_fixture.h"
#include "diagnostics_fixture.h"
#include "services.h"

#include <QCoreApplication>
#include <QFile>

#include <thread>

namespace {

using namespace diagnosticstest;

class MeetingPerformanceTest : public HubTest {
protected:
    QString models = testsupport::freshDir(QStringLiteral("Models"));
    std::vector<AudioProcess> audio;
    const QUuid meeting = QUuid::createUuid();

    MeetingPerformance makeCollector()
    {
        return MeetingPerformance({
            .measuring = [this] { return hub->consent() == DiagnosticsConsent::granted && !hub->isDisabledByPolicy(); },
            .hub = hub.get(),
            .modelsFolder = models,
            .audioProcesses = [this] { return brisko::Result<std::vector<AudioProcess>, CaptureError>(audio); },
            .ownPid = 4242,
        });
    }

    static CaptureTarget appTarget(const char* identity)
    {
        return CaptureTarget::processes({41, 42}, *MeetingApp::matching(QString::fromLatin1(identity)));
    }

    std::vector<QueuedMetric> queued() const { return queue().metrics(); }
};

TEST_F(MeetingPerformanceTest, AMeetCallInChromeIsMeasuredAndReportedOnce)
{
    grantedEarlier();
    makeHub();
    MeetingPerformance performance = makeCollector();
    MeetTileLocator::presenting.store(true); // left over from an earlier call
    performance.beginRecording(meeting, appTarget("chrome"));
    EXPECT_FALSE(MeetTileLocator::presenting.load());
    performance.noteLiveEngine(QStringLiteral("whisper-base"), meeting);
    MeetTileLocator::presenting.store(true); // a tile shows a presentation
    performance.endRecording(meeting);
    EXPECT_EQ(performance.presentation(meeting), true);

    brisko::diagnostics::StepLog log;
    std::thread worker([&log] {
        log.append(MetricStep{.step = QStringLiteral("transcription"), .seconds = 12});
        log.append(MetricStep{.step = QStringLiteral("diarization"), .seconds = 3});
    });
    worker.join();
    performance.record(&log, meeting);
    performance.record(MetricStep{.step = QStringLiteral("summary"), .seconds = 20}, meeting);
    performance.setSpeakers(meeting, MetricSpeakers(6, 3, 4, 3, 2, 0, 0.5, 0.3, performance.presentation(meeting)));

    performance.submitReport(meeting, Platform::Meet, 1830);
    std::vector<QueuedMetric> items = queued();
    ASSERT_EQ(items.size(), 1u);
    const MetricReport& report = items.front().report;
    EXPECT_EQ(report.kind, "meeting");
    EXPECT_EQ(report.source, "chrome");
    EXPECT_EQ(report.platform, "meet");
    EXPECT_EQ(report.lengthBand, "30-35");
    ASSERT_TRUE(report.speakers);
    EXPECT_EQ(report.speakers->presentation, true);
    QStringList names;
    for (const MetricStep& step : report.steps)
        names << step.step;
    EXPECT_EQ(names, (QStringList{"recording", "transcription", "diarization", "summary"}));
    EXPECT_EQ(report.steps.front().engine, "whisper-base");
    EXPECT_EQ(report.steps.front().seconds, std::nullopt); // a coarse step

    // A second report finds nothing.
    performance.submitReport(meeting, Platform::Meet, 1830);
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(MeetingPerformanceTest, SourcesPlatformsAndKinds)
{
    grantedEarlier();
    makeHub();
    MeetingPerformance performance = makeCollector();

    // A Zoom meeting keeps no presentation, whatever was seen.
    performance.beginRecording(meeting, appTarget("zoom"));
    MeetTileLocator::presenting.store(true);
    performance.endRecording(meeting);
    EXPECT_EQ(performance.presentation(meeting), std::nullopt);
    performance.submitReport(meeting, Platform::Zoom, std::nullopt);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued().front().report.source, "zoom");
    EXPECT_EQ(queued().front().report.lengthBand, std::nullopt); // no end
    queue().removeAll();

    // System-wide capture while a Teams stand-in holds the microphone; our own process is passed over.
    audio = {AudioProcess{.objectID = 7, .pid = 4242, .identity = QStringLiteral("nalto"), .isRunningInput = true},
             AudioProcess{.objectID = 9, .pid = 5150, .identity = QStringLiteral("teams-for-linux"), .isRunningInput = true}};
    const QUuid second = QUuid::createUuid();
    performance.beginRecording(second, CaptureTarget::systemWide({7}));
    performance.endRecording(second);
    performance.submitReport(second, Platform::Unknown, 60);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued().front().report.source, "teams");
    EXPECT_EQ(queued().front().report.platform, "unknown");
    queue().removeAll();

    // Processed again later: only a wait for power and a summary.
    const QUuid third = QUuid::createUuid();
    performance.record(MetricStep{.step = QStringLiteral("power-wait"), .seconds = 40}, third);
    performance.record(MetricStep{.step = QStringLiteral("summary"), .seconds = 20}, third);
    performance.submitReport(third, Platform::Zoom, 600);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued().front().report.kind, "summary");
    EXPECT_EQ(queued().front().report.source, std::nullopt);
}

TEST_F(MeetingPerformanceTest, SystemWideCaptureNamesTheMeetingAppThatHoldsTheRealMicrophone)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    using namespace capturetest;
    auto mic = virtualMic(QStringLiteral("perf-mic"));
    ASSERT_TRUE(mic);
    // A copy of pw-cat named like the Teams client records from the microphone of the test's audio server.
    auto teamsPlays = play(QStringLiteral("perf-mic-in"), toneFile(440, 30), QStringLiteral("teams-for-linux"));
    Child teamsListens(QDir(QFileInfo(teamsPlays->process().program()).path()).filePath(QStringLiteral("teams-for-linux")),
                       {"--record", "--target", "perf-mic", QDir(testsupport::freshDir()).filePath("in.wav")});
    ASSERT_TRUE(waitFor([] {
        auto all = AudioProcess::all();
        if (!all)
            return false;
        for (const AudioProcess& process : all.value())
            if (process.identity == u"teams-for-linux" && process.isRunningInput)
                return true;
        return false;
    }));

    grantedEarlier();
    makeHub();
    MeetingPerformance performance({
        .measuring = [this] { return hub->consent() == DiagnosticsConsent::granted && !hub->isDisabledByPolicy(); },
        .hub = hub.get(),
        .modelsFolder = models,
        .audioProcesses = [] { return AudioProcess::all(); },
        .ownPid = static_cast<int>(QCoreApplication::applicationPid()),
    });
    performance.beginRecording(meeting, CaptureTarget::systemWide({}));
    performance.endRecording(meeting);
    performance.submitReport(meeting, Platform::Unknown, 60);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued().front().report.source, "teams");
}

TEST_F(MeetingPerformanceTest, NothingIsMeasuredOrQueuedWithSharingOff)
{
    makeHub(); // consent unasked
    MeetingPerformance performance = makeCollector();
    EXPECT_FALSE(performance.measuring());
    performance.beginRecording(meeting, appTarget("chrome"));
    performance.endRecording(meeting);
    EXPECT_EQ(performance.presentation(meeting), std::nullopt);
    performance.record(MetricStep{.step = QStringLiteral("transcription"), .seconds = 3}, meeting);
    performance.submitReport(meeting, Platform::Meet, 100);
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(QDir(queue().metricsFolder()).exists());
}

TEST_F(MeetingPerformanceTest, TheRecordingsCallsReachTheCollectorAndTheActivityLabel)
{
    grantedEarlier();
    makeHub();
    MeetingPerformance performance = makeCollector();
    brisko::diagnostics::ActivityLabel activity;
    QStringList asked;
    const RecordingEnvironment::Measuring measuring =
        recordingMeasuring(performance, activity, [&asked](const Locale& locale) -> std::optional<QString> {
            asked << locale.identifier();
            return locale.languageCode() == u"de" ? std::optional<QString>(QStringLiteral("dictation")) : std::nullopt;
        });
    ASSERT_TRUE(measuring.active());

    measuring.beginRecording(meeting, appTarget("zoom"));
    measuring.activity(QStringLiteral("recording"));
    EXPECT_EQ(activity.value(), "recording");
    measuring.noteLiveEngine(Locale(QStringLiteral("de-DE")), meeting);
    measuring.noteLiveEngine(Locale(QStringLiteral("fr-FR")), meeting); // no engine: the noted one stays
    EXPECT_EQ(asked, (QStringList{QStringLiteral("de-DE"), QStringLiteral("fr-FR")}));
    measuring.noteSource(meeting, CaptureTarget::processes({}, *MeetingApp::matching(QStringLiteral("chrome"))));
    measuring.endRecording(meeting);
    measuring.activity(QStringLiteral("idle"));
    EXPECT_EQ(activity.value(), "idle");

    performance.submitReport(meeting, Platform::Meet, 60);
    ASSERT_EQ(queued().size(), 1u);
    const MetricReport report = queued().front().report;
    EXPECT_EQ(report.source, "chrome") << "the app the recording tapped last";
    ASSERT_EQ(report.steps.size(), 1u);
    EXPECT_EQ(report.steps.front().step, "recording");
    EXPECT_EQ(report.steps.front().engine, "dictation");

    // Without a way to look the engine up, the recording notes none.
    EXPECT_FALSE(recordingMeasuring(performance, activity, {}).noteLiveEngine);
}

TEST_F(MeetingPerformanceTest, TheModelsFolderCountsAllocatedBlocksWithoutFollowingLinks)
{
    EXPECT_EQ(MeetingPerformance::modelsSize(models + QStringLiteral("/missing")), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(models + QStringLiteral("/whisper")));
    QFile file(models + QStringLiteral("/whisper/ggml-base.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'w'));
    file.close();
    const QString outside = testsupport::freshDir(QStringLiteral("outside")) + QStringLiteral("/big.bin");
    QFile big(outside);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(8 * 1024 * 1024, 'x'));
    big.close();
    ASSERT_TRUE(QFile::link(outside, models + QStringLiteral("/linked.bin")));
    const std::optional<double> size = MeetingPerformance::modelsSize(models);
    ASSERT_TRUE(size);
    // The file's blocks, about 3 MiB; the linked 8 MiB do not count.
    EXPECT_GE(*size, 3.0 * 1024 * 1024 / 1e9);
    EXPECT_LT(*size, 4.0 * 1024 * 1024 / 1e9);
}

} // namespace
