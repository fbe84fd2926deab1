#pragma once
// The whole recording coordinator over a real store file and a settings file in the test's private data
// root, made with the scripted services (scripted_services.h), for what takes more than one of its
// parts. The drains the coordinator schedules itself (its start-up, hooks and setters) are traced, not
// run; a drain that one of its parts asks for is real.
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "scripted_services.h"

namespace orchestratortest {

using Field = SessionOrchestrator::Field;

// The coordinator with its own drains traced.
class Coordinator : public SessionOrchestrator {
public:
    Coordinator(Services services, Trace trace) : SessionOrchestrator(std::move(services)), m_trace(std::move(trace)) {}

protected:
    void drainQueues() override { m_trace->push_back("drain"); }

private:
    Trace m_trace;
};

class OrchestratorFixture : public ServicesFixture {
protected:
    void TearDown() override
    {
        coordinator.reset();
        ServicesFixture::TearDown();
    }

    Coordinator& make(const QByteArray& settings = "summariesEnabled=true\nuserName=Ana", Kind modelState = Kind::ready,
                      bool installed = true)
    {
        coordinator.reset();
        writeSettings(settings);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        services.summaryModel = std::make_unique<ScriptedSummaryModel>(trace, modelState, installed, script);
        services.power = std::make_unique<ScriptedPower>(power);
        services.makeCallReminders = [t = trace] { return std::make_unique<TracedReminders>(t); };
        services.liveModels = std::make_unique<TracedLiveModels>(trace);
        services.performance = std::make_unique<CollectingPerformance>(collected);
        services.onScreenLoader = loader;
        services.calendar = calendar;
        coordinator = std::make_unique<Coordinator>(std::move(services), trace);
        return *coordinator;
    }

    void summarize(const std::shared_ptr<MeetingSession>& meeting)
    {
        ASSERT_TRUE(testsupport::finish(coordinator->work().passes().summarizeSession(meeting)));
    }
    std::optional<bool> read(const std::shared_ptr<MeetingSession>& meeting)
    {
        return testsupport::finish(coordinator->work().passes().readOnScreen(meeting), std::chrono::seconds(120));
    }

    std::unique_ptr<Coordinator> coordinator;
};

} // namespace orchestratortest
