#pragma once
// The recording alone, made with the store and settings of the scripted services' fixture and stand-ins
// of its neighbours: a coordinator that holds the settings the recording reads, counts the revisions
// raised and traces the rest, and a work after a call that traces what the recording hands it.
#include "nalto/sessions/orchestrator/meeting_recorder.h"
#include "scripted_services.h"

namespace orchestratortest {

class StandInRecorderCoordinator : public MeetingRecorder::Coordinator {
public:
    explicit StandInRecorderCoordinator(Trace trace) : m_trace(std::move(trace)) {}
    MeetingRecorder::Settings settings() const override { return held; }
    void raiseRevision() override { ++revision; }
    void restartCallReminders() override { m_trace->push_back("restartReminders"); }
    void prepareLiveModels() override { m_trace->push_back("prepareLiveModels"); }

    MeetingRecorder::Settings held;
    int revision = 0;

private:
    Trace m_trace;
};

class StandInAfterCall : public MeetingRecorder::AfterCall {
public:
    explicit StandInAfterCall(Trace trace) : m_trace(std::move(trace)) {}
    void enqueueProcessing(const MeetingRecorder::MeetingPtr& meeting) override
    {
        m_trace->push_back("enqueue " + meeting->title().toStdString());
    }
    void recordProcessingFailure(const MeetingRecorder::MeetingPtr& meeting, const QString& error) override
    {
        m_trace->push_back("failure " + meeting->title().toStdString() + ": " + error.toStdString());
    }
    void setLastProcessingError(const std::optional<QString>& error) override
    {
        m_trace->push_back("lastError " + error.value_or(QString()).toStdString());
    }
    void drainQueues() override { m_trace->push_back("drain"); }

private:
    Trace m_trace;
};

class RecorderFixture : public ServicesFixture {
protected:
    void TearDown() override
    {
        recorder.reset();
        ServicesFixture::TearDown();
    }

    // A fresh recording and fresh neighbours, over `calendar`.
    MeetingRecorder& make()
    {
        recorder.reset();
        writeSettings("userName=Ana");
        coordinator = std::make_unique<StandInRecorderCoordinator>(trace);
        afterCall = std::make_unique<StandInAfterCall>(trace);
        liveModels = std::make_unique<TracedLiveModels>(trace);
        gate = std::make_shared<RecordingGate>();
        recorder = std::make_unique<MeetingRecorder>(
            *coordinator, MeetingRecorder::Services{*store, *defaults, calendar, *liveModels, *afterCall, gate});
        return *recorder;
    }

    std::unique_ptr<StandInRecorderCoordinator> coordinator;
    std::unique_ptr<StandInAfterCall> afterCall;
    std::unique_ptr<TracedLiveModels> liveModels;
    std::shared_ptr<RecordingGate> gate;
    std::unique_ptr<MeetingRecorder> recorder;
};

} // namespace orchestratortest
