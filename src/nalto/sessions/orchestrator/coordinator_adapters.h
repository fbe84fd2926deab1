#pragma once
// The app's own services behind the coordinator's interfaces. Each adapter refers to an object that
// the app owns and keeps for longer than the coordinator.

#include "nalto/calendar/call_reminders.h"
#include "nalto/live/live_models.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/power_source.h"

#include <memory>

namespace platform::power {
class WakeWatch;
}

class SummaryModelAdapter : public CoordinatorSummaryModel {
public:
    explicit SummaryModelAdapter(SummaryModel& model) : m_model(model) {}
    SummaryModel::State::Kind state() const override;
    void download() override;
    void setOnReady(std::function<void()> onReady) override;
    std::optional<LocalModel> modelInUse() const override { return m_model.modelInUse(); }
    std::optional<ModelFiles> files(const LocalModel& entry) const override
    {
        return m_model.files(entry);
    }
    std::unique_ptr<Summarizer> summarizer() const override { return m_model.summarizer(); }

private:
    SummaryModel& m_model;
};

class PowerSourceAdapter : public CoordinatorPowerSource {
public:
    explicit PowerSourceAdapter(PowerSource& power) : m_power(power) {}
    bool onBattery() const override;
    bool hasBattery() const override;
    void setOnChange(std::function<void()> onChange) override;
    brisko::diagnostics::StepConditions conditions() const override;

private:
    PowerSource& m_power;
};

// Owns the app's call reminders, which the coordinator makes on first use. `wake` (may be null) tells
// them when the computer wakes and must outlive the adapter.
class CallRemindersAdapter : public CoordinatorCallReminders {
public:
    CallRemindersAdapter(std::unique_ptr<CallReminders> reminders, platform::power::WakeWatch* wake)
        : m_reminders(std::move(reminders)), m_wake(wake)
    {
    }
    void startObserving() override;
    void restart() override { m_reminders->restart(); }

private:
    std::unique_ptr<CallReminders> m_reminders;
    platform::power::WakeWatch* m_wake;
};

class LiveModelsAdapter : public CoordinatorLiveModels {
public:
    explicit LiveModelsAdapter(LiveModels& models) : m_models(models) {}
    void prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when, bool live) override;
    void resume() override;
    void cancel() override;
    bool isPreparing() const override;

private:
    LiveModels& m_models;
};
