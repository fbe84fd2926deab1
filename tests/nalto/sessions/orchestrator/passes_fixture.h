#pragma once
// The summary and on-screen passes alone, made with the scripted services (scripted_services.h) and a
// stand-in of their neighbours: it counts the revisions raised, traces the drains asked for and holds
// the settings the passes read. The recording is the gate the test sets.
#include "nalto/sessions/orchestrator/meeting_passes.h"
#include "scripted_services.h"

namespace orchestratortest {

class StandInNeighbours : public MeetingPasses::Neighbours {
public:
    explicit StandInNeighbours(Trace trace) : m_trace(std::move(trace)) {}
    void raiseRevision() override { ++revision; }
    void drainQueues() override { m_trace->push_back("drain"); }
    bool summariesEnabled() const override { return summaries; }
    bool summariesOnBattery() const override { return summariesOnBatteryAllowed; }

    int revision = 0;
    bool summaries = true;
    bool summariesOnBatteryAllowed = false;

private:
    Trace m_trace;
};

class PassesFixture : public ServicesFixture {
protected:
    void TearDown() override
    {
        passes.reset();
        ServicesFixture::TearDown();
    }

    // Fresh passes and neighbours, with summaries on or off and the summary model in `modelState`.
    MeetingPasses& make(bool summariesEnabled = true, Kind modelState = Kind::ready, bool installed = true)
    {
        passes.reset();
        writeSettings("userName=Ana");
        neighbours = std::make_unique<StandInNeighbours>(trace);
        neighbours->summaries = summariesEnabled;
        summaryModel = std::make_unique<ScriptedSummaryModel>(trace, modelState, installed, script);
        powerSource = std::make_unique<ScriptedPower>(power);
        performance = std::make_unique<CollectingPerformance>(collected);
        gate = std::make_shared<RecordingGate>();
        passes = std::make_unique<MeetingPasses>(
            *neighbours, MeetingPasses::Services{*store, *defaults, *summaryModel, *powerSource, *performance, loader, gate,
                                                 KeySource::keyring().opening});
        return *passes;
    }
    int revision() const { return neighbours->revision; }

    void summarize(const std::shared_ptr<MeetingSession>& meeting)
    {
        ASSERT_TRUE(testsupport::finish(passes->summarizeSession(meeting)));
    }
    std::optional<bool> read(const std::shared_ptr<MeetingSession>& meeting)
    {
        return testsupport::finish(passes->readOnScreen(meeting), std::chrono::seconds(120));
    }

    std::unique_ptr<StandInNeighbours> neighbours;
    std::unique_ptr<ScriptedSummaryModel> summaryModel;
    std::unique_ptr<ScriptedPower> powerSource;
    std::unique_ptr<CollectingPerformance> performance;
    std::shared_ptr<RecordingGate> gate;
    std::unique_ptr<MeetingPasses> passes;
};

} // namespace orchestratortest
