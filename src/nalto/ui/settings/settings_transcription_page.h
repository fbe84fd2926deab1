#pragma once
// The settings window's Transcription page: how meetings are recorded and transcribed ("Meetings":
// automatic transcribing, the chat reminder, the live transcript, calendar titles and call reminders),
// the languages meetings are in with the default and fallback language ("Languages"), and the user's
// own name with the speaker-naming options ("Speakers"). The page keeps no setting: every switch and
// picker writes through the coordinator's setters and is redrawn from the coordinator's changes; the
// name goes to the MCP hub. Where a permission is missing, its row says so and offers the desktop's
// settings. Under the languages, a row for each speech model not yet on the computer says how its
// download between meetings goes: waiting, its progress, or its failure with "Try Again". Main thread.

#include "nalto/model/transcription_locale.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <vector>

class LiveModels;
class MCPService;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SessionOrchestrator;

namespace nalto::ui {

class PermissionStates;
class SettingCaption;

class SettingsTranscriptionPage : public QWidget {
    Q_OBJECT
public:
    // The most languages that can be on at once.
    static constexpr int languageLimit = 5;
    // The eight languages, in the order the page and the settings list them.
    static const std::array<TranscriptionLocale, 8>& languages();

    // The languages after the user switched `toggled` to `on`: the languages on now plus the toggled
    // one, in the fixed order; empty when that leaves none (then nothing is to be written).
    static std::vector<TranscriptionLocale> languagesAfterToggle(const std::vector<TranscriptionLocale>& enabled,
                                                                 TranscriptionLocale toggled, bool on);
    // The caption under the language switches, by how many are on.
    static QString languagesCaption(int enabledCount);

    // The objects must outlive the page; without the speech models' downloads the page shows none.
    SettingsTranscriptionPage(SessionOrchestrator& orchestrator, MCPService& mcp, PermissionStates& permissions,
                              LiveModels* speechModels = nullptr, QWidget* parent = nullptr);

    // A speech model's row: the progress bar while it downloads, its line, and "Try Again" after a
    // failure. One per target of the speech models, in their order.
    struct SpeechModelRow {
        QWidget* row = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* text = nullptr;
        QPushButton* retry = nullptr;
    };

    // The controls, for tests and the accessibility checks.
    QCheckBox* autoRecordToggle() const { return m_autoRecord; }
    QCheckBox* reminderToggle() const { return m_reminder; }
    QWidget* reminderWarning() const { return m_reminderWarning; }
    QCheckBox* liveToggle() const { return m_live; }
    QCheckBox* calendarToggle() const { return m_calendar; }
    QWidget* calendarStatusRow() const { return m_calendarRow; }
    QLabel* calendarStatus() const { return m_calendarStatus; }
    QPushButton* calendarSettingsButton() const { return m_calendarButton; }
    QWidget* callRemindersRow() const { return m_callRemindersRow; }
    QCheckBox* callRemindersToggle() const { return m_callReminders; }
    QWidget* callRemindersWarning() const { return m_callWarning; }
    QCheckBox* languageToggle(TranscriptionLocale language) const;
    SettingCaption* languagesCaptionView() const { return m_languagesCaption; }
    QWidget* defaultLanguageRow() const { return m_defaultRow; }
    QComboBox* defaultLanguagePicker() const { return m_default; }
    QWidget* fallbackRow() const { return m_fallbackRow; }
    QComboBox* fallbackPicker() const { return m_fallback; }
    QLineEdit* nameField() const { return m_name; }
    QCheckBox* speakerNamesToggle() const { return m_speakerNames; }
    QWidget* accessibilityRow() const { return m_accessibilityRow; }
    QLabel* accessibilityStatus() const { return m_accessibilityStatus; }
    QPushButton* accessibilityButton() const { return m_accessibilityButton; }
    QWidget* visualRow() const { return m_visualRow; }
    QCheckBox* visualToggle() const { return m_visual; }
    QWidget* screenRow() const { return m_screenRow; }
    QLabel* screenStatus() const { return m_screenStatus; }
    QPushButton* screenButton() const { return m_screenButton; }
    const std::vector<SpeechModelRow>& speechModelRows() const { return m_speechModelRows; }
    // Whether notifications were found denied at the last check.
    bool notificationsDenied() const { return m_notificationsDenied; }

    // Stores the edited name unless it equals the name as now resolved.
    void commitName();
    // Asks the notification service again and redraws.
    void checkNotifications();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshSpeechModels();
    void toggleLanguage(TranscriptionLocale language, bool on);
    // Shows the name as now resolved.
    void loadName();

    SessionOrchestrator& m_orchestrator;
    MCPService& m_mcp;
    PermissionStates& m_permissions;
    LiveModels* m_speechModels;
    bool m_notificationsDenied = false;
    QString m_loadedName; // the resolved name the field was last given

    QCheckBox* m_autoRecord = nullptr;
    QCheckBox* m_reminder = nullptr;
    QWidget* m_reminderWarning = nullptr;
    QCheckBox* m_live = nullptr;
    QCheckBox* m_calendar = nullptr;
    QWidget* m_calendarRow = nullptr;
    QLabel* m_calendarStatus = nullptr;
    QPushButton* m_calendarButton = nullptr;
    QWidget* m_callRemindersRow = nullptr;
    QCheckBox* m_callReminders = nullptr;
    QWidget* m_callWarning = nullptr;
    std::array<QCheckBox*, 8> m_languages{};
    SettingCaption* m_languagesCaption = nullptr;
    QWidget* m_defaultRow = nullptr;
    QComboBox* m_default = nullptr;
    QWidget* m_fallbackRow = nullptr;
    QComboBox* m_fallback = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_speakerNames = nullptr;
    QWidget* m_accessibilityRow = nullptr;
    QLabel* m_accessibilityStatus = nullptr;
    QPushButton* m_accessibilityButton = nullptr;
    QWidget* m_visualRow = nullptr;
    QCheckBox* m_visual = nullptr;
    QWidget* m_screenRow = nullptr;
    QLabel* m_screenStatus = nullptr;
    QPushButton* m_screenButton = nullptr;
    std::vector<SpeechModelRow> m_speechModelRows;
};

} // namespace nalto::ui
