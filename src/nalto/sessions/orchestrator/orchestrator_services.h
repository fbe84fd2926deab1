#pragma once
// What the recording coordinator is handed besides its store: the summary model, the power source,
// the call reminders and the live models, each seen through the few calls the coordinator makes.
// The app wraps its real objects; tests hand in scripted ones. The inert stand-ins do nothing and are
// what the app hands in while a real object is not there.

#include "brisko/diagnostics/metric_report.h"
#include "brisko/diagnostics/step_conditions.h"
#include "brisko/diagnostics/step_log.h"
#include "brisko/diagnostics/step_measurement.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/summaries/local_model.h"
#include "nalto/summaries/summarizer.h"
#include "nalto/summaries/summary_model.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;

class CoordinatorSummaryModel {
public:
    virtual ~CoordinatorSummaryModel() = default;
    virtual SummaryModel::State::Kind state() const = 0;
    // Starts fetching the selected model.
    virtual void download() = 0;
    // Replaces the call made after each successful download (main thread).
    virtual void setOnReady(std::function<void()> onReady) = 0;
    // The model a summary or on-screen run would use now, its files, and a summarizer over it; none
    // while no model is installed.
    virtual std::optional<LocalModel> modelInUse() const { return std::nullopt; }
    virtual std::optional<ModelFiles> files(const LocalModel&) const
    {
        return std::nullopt;
    }
    virtual std::unique_ptr<Summarizer> summarizer() const { return nullptr; }
};

class CoordinatorPowerSource {
public:
    virtual ~CoordinatorPowerSource() = default;
    virtual bool onBattery() const = 0;
    // Whether the computer has a battery at all; one without never holds work. Sources that cannot
    // tell answer true, so that `onBattery` alone decides.
    virtual bool hasBattery() const { return true; }
    // Replaces the call made after `onBattery` changed (main thread).
    virtual void setOnChange(std::function<void()> onChange) = 0;
    // The power conditions of the moment for a measured step; any thread (the read may wait on the
    // bus). Sources that read no machine answer the defaults.
    virtual brisko::diagnostics::StepConditions conditions() const { return {}; }
};

class CoordinatorCallReminders {
public:
    virtual ~CoordinatorCallReminders() = default;
    // Starts watching the calendar for calls to remind of; called once.
    virtual void startObserving() = 0;
    // Reads the calendar afresh (after calendar access was granted).
    virtual void restart() {}
};

class CoordinatorLiveModels {
public:
    virtual ~CoordinatorLiveModels() = default;
    // Installs the speech models of the languages while `when` answers true: the one that transcribes
    // after the call, and the live model when `live` (the live preview is on).
    virtual void prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when, bool live) = 0;
    // Starts what waits, when the check passes.
    virtual void resume() = 0;
    // Stops the running preparation; what it left undone waits again.
    virtual void cancel() = 0;
    // Whether a preparation runs now.
    virtual bool isPreparing() const { return false; }
};

// The performance report of each meeting: steps, speaker and attachment figures collected while
// diagnostics are shared, then submitted once the work after the call is over, or discarded.
class CoordinatorPerformance {
public:
    virtual ~CoordinatorPerformance() = default;
    virtual bool measuring() const = 0;
    virtual void record(const brisko::diagnostics::MetricStep& step, const QUuid& id) = 0;
    // The steps the transcription pipeline measured into `log` (none: nothing), in order.
    virtual void record(const brisko::diagnostics::StepLog* log, const QUuid& id) = 0;
    // Whether a presentation was seen during the meeting's measured recording; none when not known.
    virtual std::optional<bool> presentation(const QUuid& id) const = 0;
    virtual void setSpeakers(const QUuid& id, const brisko::diagnostics::MetricSpeakers& figures) = 0;
    virtual void setAttachments(const QUuid& id, const brisko::diagnostics::MetricAttachments& figures) = 0;
    virtual void submitReport(const MeetingSession& meeting) = 0;
    virtual void discard(const QUuid& id) = 0;
};

// --- inert stand-ins ------------------------------------------------------------------------------

// A summary model that stays absent and never downloads.
class AbsentSummaryModel : public CoordinatorSummaryModel {
public:
    SummaryModel::State::Kind state() const override { return SummaryModel::State::Kind::absent; }
    void download() override {}
    void setOnReady(std::function<void()>) override {}
};

// Mains power that never changes.
class SteadyPowerSource : public CoordinatorPowerSource {
public:
    bool onBattery() const override { return false; }
    void setOnChange(std::function<void()>) override {}
};

// Diagnostics that are never shared: nothing is measured or kept.
class UnsharedPerformance : public CoordinatorPerformance {
public:
    bool measuring() const override { return false; }
    void record(const brisko::diagnostics::MetricStep&, const QUuid&) override {}
    void record(const brisko::diagnostics::StepLog*, const QUuid&) override {}
    std::optional<bool> presentation(const QUuid&) const override { return std::nullopt; }
    void setSpeakers(const QUuid&, const brisko::diagnostics::MetricSpeakers&) override {}
    void setAttachments(const QUuid&, const brisko::diagnostics::MetricAttachments&) override {}
    void submitReport(const MeetingSession&) override {}
    void discard(const QUuid&) override {}
};

// Call reminders that observe nothing.
class SilentCallReminders : public CoordinatorCallReminders {
public:
    void startObserving() override {}
};

// Live models that are never prepared.
class IdleLiveModels : public CoordinatorLiveModels {
public:
    void prepare(std::vector<TranscriptionLocale>, std::function<bool()>, bool) override {}
    void resume() override {}
    void cancel() override {}
};
