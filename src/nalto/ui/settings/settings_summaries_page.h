#pragma once
// The settings window's Summaries page: the warning on a computer with too little memory, the
// summaries switch (asking before it starts a download), the model menu, the hint when a better model
// fits, the selected model's download (progress with Cancel, the failure with Try Again, Download, or
// the model in use with Remove Model…), whether summaries run on battery (only on a computer with
// one), the other downloaded models with Remove…, and the pointer to MCP. The page keeps no setting
// but the dismissed hint ("summaryModelHintDismissed"): everything else is the coordinator's and the
// summary model's, read back from their change signals. Main thread.

#include "nalto/ui/settings/summary_model_picker.h"
#include "nalto/summaries/local_model.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SessionOrchestrator;

namespace platform {
class UserDefaults;
}

namespace nalto::ui {

class SettingsSummariesPage : public QWidget {
    Q_OBJECT
public:
    // Below this many bytes the page warns that summaries may slow the computer down (15.5 GiB).
    static constexpr std::uint64_t lowMemoryLine = 16'642'998'272;

    struct Options {
        // The computer's memory in bytes, read whenever the rows are built.
        std::function<std::uint64_t()> memory = [] { return LocalModel::physicalMemory(); };
    };

    // Whether the hint for the recommended model shows: the selected model comes before it in the
    // catalogue and its hint was not dismissed.
    static bool showsHint(const LocalModel& selected, const LocalModel& recommended,
                          const std::optional<QString>& dismissed);
    // The line of another downloaded model: in use until the selected one is downloaded, or not in use.
    static QString otherModelText(const LocalModel& entry, const LocalModel& selected,
                                  const std::optional<LocalModel>& inUse);
    // What removing another downloaded model leaves: the model summaries go on with (the selected one
    // when it stays installed, else the largest left), and the model they wait for (the selected one,
    // only when the removed one is in use and nothing replaces it).
    struct Removal {
        std::optional<LocalModel> replacement;
        std::optional<LocalModel> waitsFor;
        bool operator==(const Removal&) const = default;
    };
    static Removal removalOf(const LocalModel& removed, const LocalModel& selected,
                             const std::vector<LocalModel>& installed,
                             const std::optional<LocalModel>& inUse);

    // The objects must outlive the page.
    SettingsSummariesPage(SessionOrchestrator& orchestrator, SummaryModel& model, platform::UserDefaults& defaults,
                          ui::Dialogs& dialogs, Options options, QWidget* parent = nullptr);

    QLabel* lowMemoryWarning() const { return m_lowMemory; }
    QCheckBox* summariesToggle() const { return m_summaries; }
    SummaryModelPicker* picker() const { return m_picker; }
    QWidget* hintRow() const { return m_hintRow; }
    QLabel* hintText() const { return m_hintText; }
    QPushButton* switchButton() const { return m_switch; }
    QPushButton* notNowButton() const { return m_notNow; }
    QWidget* stateRow() const { return m_stateRow; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* stateText() const { return m_stateText; }
    // The state row's button: Cancel, Try Again, Remove Model… or Download.
    QPushButton* stateButton() const { return m_stateButton; }
    QWidget* batteryRow() const { return m_batteryRow; }
    QCheckBox* batteryToggle() const { return m_battery; }
    // The other downloaded models' rows, in catalogue order; each has its "Remove…" button.
    const std::vector<QWidget*>& otherModelRows() const { return m_otherRows; }

private:
    void refresh();
    void toggleSummaries(bool on);
    void stateAction();
    void removeOther(const LocalModel& entry);

    SessionOrchestrator& m_orchestrator;
    SummaryModel& m_model;
    platform::UserDefaults& m_defaults;
    ui::Dialogs& m_dialogs;
    Options m_options;
    std::optional<QString> m_dismissed;

    QLabel* m_lowMemory = nullptr;
    QCheckBox* m_summaries = nullptr;
    SummaryModelPicker* m_picker = nullptr;
    QWidget* m_hintRow = nullptr;
    QLabel* m_hintText = nullptr;
    QPushButton* m_switch = nullptr;
    QPushButton* m_notNow = nullptr;
    QWidget* m_stateRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_stateText = nullptr;
    QPushButton* m_stateButton = nullptr;
    QWidget* m_batteryRow = nullptr;
    QCheckBox* m_battery = nullptr;
    QVBoxLayout* m_othersLayout = nullptr;
    std::vector<QWidget*> m_otherRows;
};

} // namespace nalto::ui
