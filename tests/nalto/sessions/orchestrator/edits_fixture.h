#pragma once
// The user's edits alone, made with the store and settings of the scripted services' fixture and a
// stand-in of the coordinator they reach: it counts the revisions raised, keeps the meetings queued for
// processing and traces the rest of what it is asked; the meeting being recorded and retention's answer
// are the test's to set.
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "scripted_services.h"

namespace orchestratortest {

class StandInEditsCoordinator : public MeetingEdits::Coordinator {
public:
    explicit StandInEditsCoordinator(Trace trace) : m_trace(std::move(trace)) {}
    void raiseRevision() override { ++revision; }
    bool awaitsProcessing(const QUuid& id) const override
    {
        return std::ranges::any_of(processingQueue, [&](const auto& queued) { return queued->id() == id; });
    }
    void enqueueProcessing(const MeetingEdits::MeetingPtr& meeting) override { processingQueue.push_back(meeting); }
    void recordProcessingFailure(const MeetingEdits::MeetingPtr& meeting, const QString& error) override
    {
        m_trace->push_back("processingFailure " + brisko::uuidText(meeting->id()).toStdString() + ": " + error.toStdString());
    }
    bool withdrawFromRetention(const QUuid& id) override
    {
        m_trace->push_back("withdrawFromRetention " + brisko::uuidText(id).toStdString());
        return retentionLetsGo;
    }
    bool isRecording(const QUuid& id) const override { return recorded == id; }
    void dropPassWork(const QUuid& id) override { m_trace->push_back("dropPassWork " + brisko::uuidText(id).toStdString()); }
    void dismissReprocessNote(const QUuid& id) override
    {
        m_trace->push_back("dismissReprocessNote " + brisko::uuidText(id).toStdString());
    }
    void restartCallReminders() override { m_trace->push_back("restartReminders"); }

    int revision = 0;
    std::vector<MeetingEdits::MeetingPtr> processingQueue;
    bool retentionLetsGo = true;   // whether a retention run leaves a meeting's audio alone
    std::optional<QUuid> recorded; // the meeting being recorded

private:
    Trace m_trace;
};

class EditsFixture : public ServicesFixture {
protected:
    void TearDown() override
    {
        edits.reset();
        ServicesFixture::TearDown();
    }

    // Fresh edits and a fresh stand-in, over the settings and `calendar`.
    MeetingEdits& make(const QByteArray& settings = "userName=Ana")
    {
        edits.reset();
        writeSettings(settings);
        coordinator = std::make_unique<StandInEditsCoordinator>(trace);
        edits = std::make_unique<MeetingEdits>(*coordinator, *store, *defaults, calendar, KeySource::keyring().sealing);
        return *edits;
    }
    int revision() const { return coordinator->revision; }

    std::unique_ptr<StandInEditsCoordinator> coordinator;
    std::unique_ptr<MeetingEdits> edits;
};

} // namespace orchestratortest
