#pragma once
// The setup's choices: one section of switches, each bound to the owner of its setting, so a change is
// stored and acts at once and nothing waits for "Continue". Automatic transcription, speaker names
// (with the accessibility row while it is on and the accessibility bus does not answer), calendar
// titles, summaries (only on a computer with enough memory: the model menu without its question and
// the selected model's note), and the dashboard window in the taskbar. The switches show the owners'
// values whenever the step redraws; the accessibility state is the permission states' last answer,
// read then, never polled.
//
// Each time the step comes on screen it asks for the speech models' downloads while English is among
// the languages (each download does nothing while it runs or once its model is there), and the first
// time in the process it prepares the diarization models on a low-priority worker. The step keeps no
// handle on them and shows nothing of them; their owners log how they end. Main thread.

#include "nalto/ui/settings/permission_states.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class SessionOrchestrator;

namespace nalto::ui {
class DashboardState;
class Dialogs;
} // namespace nalto::ui
class SummaryModel;

namespace nalto::ui {

class StepLayout;
class SummaryModelPicker;

class ChoicesStep : public QWidget {
    Q_OBJECT
public:
    // The least installed memory that offers summaries (15.5 GiB: a computer sold with 16 GB).
    static constexpr std::uint64_t summariesMemory = 16'642'998'272ULL;
    // How far the form reaches beyond the step area on either side (the setup window narrows its
    // padding by this much while the step shows).
    static constexpr int formOverhang = 20;

    // What the step works on and starts; the objects outlive the step.
    struct Environment {
        SessionOrchestrator& orchestrator;
        ui::DashboardState& dashboard;
        SummaryModel& summaryModel;
        // The model menu's questions (it asks none here).
        ui::Dialogs& dialogs;
        PermissionStates& permissions;
        // The installed memory in bytes.
        std::function<std::uint64_t()> memory;
        // Asks for the English speech models' downloads; returns at once.
        std::function<void()> downloadSpeechModels;
        // Fetches and checks the diarization models; blocks its caller (run on a worker).
        std::function<void()> prepareDiarization;
        // Set once the diarization preparation started; none: the process's own flag.
        std::atomic<bool>* diarizationStarted = nullptr;
    };

    explicit ChoicesStep(Environment environment, QWidget* parent = nullptr);

    StepLayout* layoutView() const { return m_layout; }
    // The switches, in order; the summaries switch is none below the memory it needs.
    QList<QCheckBox*> switches() const;
    QCheckBox* autoRecordSwitch() const { return m_autoRecord; }
    QCheckBox* speakerNamesSwitch() const { return m_speakerNames; }
    QCheckBox* calendarSwitch() const { return m_calendar; }
    QCheckBox* summariesSwitch() const { return m_summaries; }
    QCheckBox* taskbarSwitch() const { return m_taskbar; }
    // The accessibility row under "Name speakers" and its two controls.
    QWidget* accessibilityRow() const { return m_accessibilityRow; }
    QPushButton* allowAccessibilityButton() const { return m_allow; }
    QPushButton* whyButton() const { return m_why; }
    SummaryModelPicker* modelPicker() const { return m_picker; }
    QLabel* modelNote() const { return m_note; }

    // Shows the owners' values and the accessibility row as they are now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* switchRow(QCheckBox*& toggle, const QString& title, const QString& caption, QWidget* extras,
                       QWidget* parent);
    void startPreparations();

    Environment m_env;
    StepLayout* m_layout = nullptr;
    QCheckBox* m_autoRecord = nullptr;
    QCheckBox* m_speakerNames = nullptr;
    QCheckBox* m_calendar = nullptr;
    QCheckBox* m_summaries = nullptr;
    QCheckBox* m_taskbar = nullptr;
    QWidget* m_accessibilityRow = nullptr;
    QPushButton* m_allow = nullptr;
    QPushButton* m_why = nullptr;
    SummaryModelPicker* m_picker = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace nalto::ui
