#include "nalto/ui/settings/settings_transcription_page.h"

#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/live/live_models.h"
#include "nalto/mcp/mcp_service.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/settings/permission_states.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "nalto/ui/settings/settings_parts.h"
#include "nalto/system/permission_help.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace nalto::ui {
namespace {

using Field = SessionOrchestrator::Field;

// --- Texts

const QString autoRecordTitle = QStringLiteral("Transcribe meetings automatically");
const QString autoRecordCaption =
    QStringLiteral("Starts when a meeting app opens your microphone and stops when the call ends.");
const QString autoRecordDetail = QStringLiteral(
    "Starts a few seconds after Zoom, Chrome, Firefox or Slack opens your microphone and stops when it lets go. "
    "Meetings you start yourself, from the tray or a shortcut, are never stopped automatically.");

const QString reminderTitle = QStringLiteral("Remind me to tell the others");
const QString reminderCaption = QStringLiteral("A notification offers a message for the call's chat.");
QString reminderDetail()
{
    return QStringLiteral("When transcribing starts, a notification offers a message for the call's chat, with a "
                          "link to ")
           + recordingPageURL()
           + QStringLiteral(" explaining what happens to the audio. The tray always offers it too.");
}
const QString reminderWarningText =
    QStringLiteral("Notifications are off for Nalto in your desktop's settings, so the reminder can't show. Copy the "
                   "message from the tray instead, or turn them on.");

const QString liveTitle = QStringLiteral("Show the transcript during the call");
const QString liveCaption = QStringLiteral("Uses more battery during calls; the full transcript replaces it after.");
const QString liveDetail = QStringLiteral(
    "Transcribes on this computer as people speak. Uses more battery during calls. After the call, Nalto still makes "
    "the full transcript, which replaces this preview. Applies from the next meeting. A language's speech model "
    "downloads between calls, so a call right after you turn this on may have no preview.");

const QString calendarTitle = QStringLiteral("Title meetings from Calendar");
const QString calendarOff = QStringLiteral("Calendar access is off for Nalto.");
const QString calendarFull =
    QStringLiteral("Uses the matching event's title and attendee names. Nothing is written to your calendar.");
const QString calendarNotAsked = QStringLiteral("Nalto will ask for Calendar access when a meeting ends.");

const QString callRemindersTitle = QStringLiteral("Notify me a minute before calls");
const QString callRemindersCaption = QStringLiteral("Click the notification to join. Only calls with a meeting link.");
const QString callRemindersDetail = QStringLiteral(
    "A minute before a call in your calendar with a Zoom, Google Meet, Slack or other meeting link, a notification "
    "offers to join it: click it to open the link. Events without a link, declined ones and all-day events get "
    "none. The notification goes away 10 minutes after the call starts, and a click after that does nothing.");
const QString callWarningText =
    QStringLiteral("Notifications are off for Nalto in your desktop's settings, so call reminders can't show.");

const QString languagesDetail =
    QStringLiteral("Each language's on-device speech model downloads between calls, or the first time Nalto "
                   "transcribes in it. Auto listens for each language you turn on, so it is quickest and most "
                   "reliable with two or three. Nalto keeps up to ")
    + QString::number(SettingsTranscriptionPage::languageLimit) + QStringLiteral(".");

const QString defaultTitle = QStringLiteral("Default language");
const QString defaultCaption = QStringLiteral("What new meetings are transcribed in. The tray changes it too.");
const QString defaultDetail = QStringLiteral("Auto picks one of your languages per meeting.");
const QString fallbackTitle = QStringLiteral("Fallback when unsure");
const QString fallbackCaption = QStringLiteral("Used until Nalto hears which language a call is in.");
const QString fallbackDetail =
    QStringLiteral("The live transcript starts in it until Nalto hears which language the call is in, and the full "
                   "transcript falls back to it when the audio doesn't tell.");

const QString nameTitle = QStringLiteral("Your name");
const QString nameCaption =
    QStringLiteral("What your own turns are called in Export, Copy and for AI apps; your account's name until you type "
                   "another. Leave it empty for \"Me\" everywhere.");

const QString speakerNamesTitle = QStringLiteral("Name speakers");
const QString trustedText = QStringLiteral("Reads participant names from the meeting window. Nothing is clicked or typed.");
const QString untrustedText = QStringLiteral("Needs Accessibility access for Nalto.");
const QString visualTitle = QStringLiteral("Detect who is speaking on screen");
const QString captureAllowedText = QStringLiteral(
    "Looks at the meeting window, only during a meeting, for the coloured border around the speaker. Frames are not "
    "kept.");
const QString captureMissingText =
    QStringLiteral("Needs Screen Recording access for Nalto; it applies from the next meeting.");

const QString openSettingsTitle = QStringLiteral("Open Settings");
const QString tryAgainTitle = QStringLiteral("Try Again");

// --- Rows

QVBoxLayout* section(const QString& title, QWidget* page, QVBoxLayout* column)
{
    auto* box = new QGroupBox(title, page);
    auto* layout = new QVBoxLayout(box);
    column->addWidget(box);
    return layout;
}

// A switch with a plain title: the title at the leading end, the switch (named by it) at the trailing end.
QWidget* plainSwitchRow(QCheckBox* toggle, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(toggle);
    layout->addWidget(label, 1);
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QLabel* statusText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::smallerFont(label->font(), 2));
    ui::setInk(label, ui::Ink::secondary);
    return label;
}

QPushButton* miniButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(ui::smallerFont(button->font(), 2));
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A status row: the caption-size text, and the button beside it, centred and 6 px apart.
QWidget* statusRow(QLabel* text, QPushButton* button, QWidget* parent, QLabel* symbol = nullptr)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (symbol) {
        symbol->setParent(row);
        layout->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    text->setParent(row);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    if (button) {
        button->setParent(row);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        button->setAccessibleDescription(text->text());
    }
    return row;
}

// A notification warning: the orange crossed-out bell, the text, and "Open Settings".
QWidget* warningRow(const QString& text, PermissionStates& permissions, QWidget* parent)
{
    auto* symbol = new QLabel;
    const QColor orange = ui::systemOrange();
    symbol->setPixmap(ui::symbolPixmap(QStringLiteral("bell.slash.fill"), orange, 14, parent->devicePixelRatioF()));
    auto* label = statusText(nullptr);
    ui::setInk(label, ui::Ink::primary);
    label->setText(text);
    auto* button = miniButton(openSettingsTitle, nullptr);
    QObject::connect(button, &QPushButton::clicked, &permissions, &PermissionStates::openNotificationSettings);
    return statusRow(label, button, parent, symbol);
}

QWidget* pickerRow(QComboBox* picker, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setBuddy(picker);
    layout->addWidget(label, 1);
    picker->setParent(row);
    picker->setAccessibleName(title);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(picker, 0, Qt::AlignVCenter);
    return row;
}

// Fills the picker with the languages (each with its raw value as data) unless it holds them already,
// and shows `current`.
void showChoices(QComboBox* picker, const std::vector<TranscriptionLocale>& choices, TranscriptionLocale current)
{
    const QSignalBlocker quiet(picker);
    bool same = picker->count() == int(choices.size());
    for (int i = 0; same && i < picker->count(); ++i)
        same = picker->itemData(i).toString() == rawValue(choices[size_t(i)]);
    if (!same) {
        picker->clear();
        for (TranscriptionLocale choice : choices)
            picker->addItem(languageName(choice), rawValue(choice));
    }
    picker->setCurrentIndex(picker->findData(rawValue(current)));
}

std::optional<TranscriptionLocale> chosen(QComboBox* picker, int index)
{
    return transcriptionLocaleFromRaw(picker->itemData(index).toString());
}

} // namespace

const std::array<TranscriptionLocale, 8>& SettingsTranscriptionPage::languages()
{
    static const std::array<TranscriptionLocale, 8> all{
        TranscriptionLocale::enUS, TranscriptionLocale::deDE, TranscriptionLocale::esES, TranscriptionLocale::frFR,
        TranscriptionLocale::itIT, TranscriptionLocale::nbNO, TranscriptionLocale::plPL, TranscriptionLocale::ptBR};
    return all;
}

std::vector<TranscriptionLocale> SettingsTranscriptionPage::languagesAfterToggle(
    const std::vector<TranscriptionLocale>& enabled, TranscriptionLocale toggled, bool on)
{
    std::vector<TranscriptionLocale> out;
    for (TranscriptionLocale language : languages()) {
        const bool isOn = language == toggled ? on : std::ranges::find(enabled, language) != enabled.end();
        if (isOn)
            out.push_back(language);
    }
    return out;
}

QString SettingsTranscriptionPage::languagesCaption(int enabledCount)
{
    if (enabledCount <= 1)
        return QStringLiteral("The languages your meetings are in. Turn on more to choose per meeting or let Nalto "
                              "detect it.");
    if (enabledCount <= 3)
        return QStringLiteral("The languages your meetings are in.");
    if (enabledCount == 4)
        return QStringLiteral("The languages your meetings are in. Auto works best with two or three.");
    return QStringLiteral("The languages your meetings are in, up to ") + QString::number(languageLimit)
           + QStringLiteral(". Turn one off to add another.");
}

SettingsTranscriptionPage::SettingsTranscriptionPage(SessionOrchestrator& orchestrator, MCPService& mcp,
                                                     PermissionStates& permissions, LiveModels* speechModels,
                                                     QWidget* parent)
    : QWidget(parent)
    , m_orchestrator(orchestrator)
    , m_mcp(mcp)
    , m_permissions(permissions)
    , m_speechModels(speechModels)
{
    setObjectName(QStringLiteral("transcriptionPage"));
    auto* column = new QVBoxLayout(this);

    // Meetings.
    QVBoxLayout* meetings = section(QStringLiteral("Meetings"), this, column);
    QWidget* box = meetings->parentWidget();
    m_autoRecord = new QCheckBox;
    meetings->addWidget(switchRow(m_autoRecord, autoRecordTitle, autoRecordCaption, autoRecordDetail, box));
    connect(m_autoRecord, &QCheckBox::clicked, this, [this](bool on) { m_orchestrator.setAutoRecordEnabled(on); });

    m_reminder = new QCheckBox;
    meetings->addWidget(switchRow(m_reminder, reminderTitle, reminderCaption, reminderDetail(), box));
    connect(m_reminder, &QCheckBox::clicked, this, [this](bool on) {
        m_orchestrator.setRecordingReminderEnabled(on);
        refresh();
    });
    m_reminderWarning = warningRow(reminderWarningText, m_permissions, box);
    meetings->addWidget(m_reminderWarning);

    m_live = new QCheckBox;
    meetings->addWidget(switchRow(m_live, liveTitle, liveCaption, liveDetail, box));
    connect(m_live, &QCheckBox::clicked, this, [this](bool on) { m_orchestrator.setLiveTranscriptionEnabled(on); });

    m_calendar = new QCheckBox;
    meetings->addWidget(plainSwitchRow(m_calendar, calendarTitle, box));
    connect(m_calendar, &QCheckBox::clicked, this, [this](bool on) { m_orchestrator.setCalendarMatchingEnabled(on); });
    m_calendarStatus = statusText(nullptr);
    m_calendarButton = miniButton(openSettingsTitle, nullptr);
    connect(m_calendarButton, &QPushButton::clicked, &m_permissions, &PermissionStates::askForCalendar);
    m_calendarRow = statusRow(m_calendarStatus, m_calendarButton, box);
    meetings->addWidget(m_calendarRow);

    m_callReminders = new QCheckBox;
    m_callRemindersRow = switchRow(m_callReminders, callRemindersTitle, callRemindersCaption, callRemindersDetail, box);
    meetings->addWidget(m_callRemindersRow);
    connect(m_callReminders, &QCheckBox::clicked, this, [this](bool on) {
        m_orchestrator.setCallRemindersEnabled(on);
        refresh();
    });
    m_callWarning = warningRow(callWarningText, m_permissions, box);
    meetings->addWidget(m_callWarning);

    // Languages.
    QVBoxLayout* languagesLayout = section(QStringLiteral("Languages"), this, column);
    box = languagesLayout->parentWidget();
    for (size_t i = 0; i < languages().size(); ++i) {
        const TranscriptionLocale language = languages()[i];
        m_languages[i] = new QCheckBox;
        languagesLayout->addWidget(plainSwitchRow(m_languages[i], languageName(language), box));
        connect(m_languages[i], &QCheckBox::clicked, this, [this, language](bool on) { toggleLanguage(language, on); });
    }
    m_languagesCaption = new SettingCaption(languagesCaption(1), languagesDetail, std::nullopt, box);
    languagesLayout->addWidget(m_languagesCaption);

    // The speech models' downloads, one row each, shown while a model is not on the computer.
    if (m_speechModels) {
        for (std::size_t i = 0; i < m_speechModels->targets().size(); ++i) {
            SpeechModelRow row;
            row.row = new QWidget(box);
            auto* layout = new QHBoxLayout(row.row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            row.bar = new QProgressBar(row.row);
            row.bar->setRange(0, 1000);
            row.bar->setTextVisible(false);
            row.bar->setAccessibleName(QStringLiteral("Download"));
            layout->addWidget(row.bar, 1, Qt::AlignVCenter);
            row.text = captionLine(QString(), row.row);
            layout->addWidget(row.text, 1, Qt::AlignVCenter);
            row.retry = rowButton(tryAgainTitle, row.row);
            row.retry->setAccessibleName(tryAgainTitle);
            // A click leaves the focus where it was: the button goes once the download starts, and the
            // focus would pass to the name field with its text selected.
            row.retry->setFocusPolicy(Qt::TabFocus);
            layout->addWidget(row.retry, 0, Qt::AlignVCenter);
            connect(row.retry, &QPushButton::clicked, m_speechModels, &LiveModels::retry);
            languagesLayout->addWidget(row.row);
            m_speechModelRows.push_back(row);
        }
        connect(m_speechModels, &LiveModels::progressChanged, this, &SettingsTranscriptionPage::refreshSpeechModels);
    }

    m_default = new QComboBox;
    auto* defaultBlock = new QWidget(box);
    auto* defaultLayout = new QVBoxLayout(defaultBlock);
    defaultLayout->setContentsMargins(0, 0, 0, 0);
    defaultLayout->addWidget(pickerRow(m_default, defaultTitle, defaultBlock));
    defaultLayout->addWidget(new SettingCaption(defaultCaption, defaultDetail, std::nullopt, defaultBlock));
    m_defaultRow = defaultBlock;
    languagesLayout->addWidget(m_defaultRow);
    connect(m_default, &QComboBox::activated, this, [this](int index) {
        if (const auto locale = chosen(m_default, index))
            m_orchestrator.setSelectedLocale(*locale);
    });

    m_fallback = new QComboBox;
    auto* fallbackBlock = new QWidget(box);
    auto* fallbackLayout = new QVBoxLayout(fallbackBlock);
    fallbackLayout->setContentsMargins(0, 0, 0, 0);
    fallbackLayout->addWidget(pickerRow(m_fallback, fallbackTitle, fallbackBlock));
    fallbackLayout->addWidget(new SettingCaption(fallbackCaption, fallbackDetail, std::nullopt, fallbackBlock));
    m_fallbackRow = fallbackBlock;
    languagesLayout->addWidget(m_fallbackRow);
    connect(m_fallback, &QComboBox::activated, this, [this](int index) {
        if (const auto locale = chosen(m_fallback, index))
            m_orchestrator.setUsualLanguage(*locale);
    });

    // Speakers.
    QVBoxLayout* speakers = section(QStringLiteral("Speakers"), this, column);
    box = speakers->parentWidget();
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("Me"));
    m_name->setAccessibleDescription(nameCaption);
    auto* nameRow = new QWidget(box);
    auto* nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    auto* nameLabel = new QLabel(nameTitle, nameRow);
    nameLabel->setBuddy(m_name);
    nameLayout->addWidget(nameLabel);
    m_name->setParent(nameRow);
    m_name->setAccessibleName(nameTitle);
    nameLayout->addWidget(m_name, 1);
    speakers->addWidget(nameRow);
    // Return and the field losing focus both end the editing.
    connect(m_name, &QLineEdit::editingFinished, this, &SettingsTranscriptionPage::commitName);
    auto* nameNote = statusText(box);
    nameNote->setText(nameCaption);
    speakers->addWidget(nameNote);

    m_speakerNames = new QCheckBox;
    speakers->addWidget(plainSwitchRow(m_speakerNames, speakerNamesTitle, box));
    connect(m_speakerNames, &QCheckBox::clicked, this, [this](bool on) { m_orchestrator.setSpeakerNamesEnabled(on); });
    m_accessibilityStatus = statusText(nullptr);
    m_accessibilityButton = miniButton(openSettingsTitle, nullptr);
    connect(m_accessibilityButton, &QPushButton::clicked, &m_permissions, &PermissionStates::requestAccessibility);
    m_accessibilityRow = statusRow(m_accessibilityStatus, m_accessibilityButton, box);
    speakers->addWidget(m_accessibilityRow);

    m_visual = new QCheckBox;
    m_visualRow = plainSwitchRow(m_visual, visualTitle, box);
    speakers->addWidget(m_visualRow);
    connect(m_visual, &QCheckBox::clicked, this, [this](bool on) {
        m_orchestrator.setVisualSpeakersEnabled(on);
        // Asked when the user turns it on, never merely because the page shows it on.
        if (on && !m_permissions.screenCaptureAllowed())
            m_permissions.requestScreenCapture();
    });
    m_screenStatus = statusText(nullptr);
    m_screenButton = miniButton(openSettingsTitle, nullptr);
    connect(m_screenButton, &QPushButton::clicked, &m_permissions, &PermissionStates::openScreenCaptureSettings);
    m_screenRow = statusRow(m_screenStatus, m_screenButton, box);
    speakers->addWidget(m_screenRow);
    column->addStretch(1);

    connect(&m_orchestrator, &SessionOrchestrator::changed, this, [this](Field field) {
        switch (field) {
        case Field::autoRecordEnabled:
        case Field::recordingReminderEnabled:
        case Field::liveTranscriptionEnabled:
        case Field::calendarMatchingEnabled:
        case Field::callRemindersEnabled:
        case Field::enabledLanguages:
        case Field::selectedLocale:
        case Field::usualLanguage:
        case Field::speakerNamesEnabled:
        case Field::visualSpeakersEnabled:
            refresh();
            break;
        default:
            break;
        }
    });
    connect(&m_permissions, &PermissionStates::changed, this, &SettingsTranscriptionPage::refresh);
    // A draft the user has not edited follows the resolved name (the account's arriving or changing), so
    // leaving the page never freezes a name that is no longer the current one.
    connect(&m_mcp, &MCPService::userNameChanged, this, [this] {
        if (m_name->text() == m_loadedName)
            loadName();
    });
    // A change made in the desktop's settings shows when the user comes back to the app.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            checkNotifications();
    });

    loadName();
    refresh();
}

void SettingsTranscriptionPage::loadName()
{
    m_loadedName = m_mcp.userName();
    m_name->setText(m_loadedName);
}

QCheckBox* SettingsTranscriptionPage::languageToggle(TranscriptionLocale language) const
{
    const auto found = std::ranges::find(languages(), language);
    return found == languages().end() ? nullptr : m_languages[size_t(found - languages().begin())];
}

void SettingsTranscriptionPage::toggleLanguage(TranscriptionLocale language, bool on)
{
    std::vector<TranscriptionLocale> next = languagesAfterToggle(m_orchestrator.enabledLanguages(), language, on);
    if (next.empty()) {
        refresh(); // the last language stays on
        return;
    }
    m_orchestrator.setEnabledLanguages(std::move(next));
    refresh();
}

void SettingsTranscriptionPage::commitName()
{
    const QString draft = m_name->text();
    // A name that still comes from the account or the user's full name is not frozen into the setting.
    if (draft == m_mcp.userName())
        return;
    m_mcp.setUserName(draft);
    loadName();
}

void SettingsTranscriptionPage::checkNotifications()
{
    m_notificationsDenied = m_permissions.notificationsDenied();
    refresh();
}

void SettingsTranscriptionPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    loadName();
    checkNotifications();
}

void SettingsTranscriptionPage::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        commitName();
    QWidget::hideEvent(event);
}

void SettingsTranscriptionPage::refresh()
{
    const SessionOrchestrator& o = m_orchestrator;
    const auto setChecked = [](QCheckBox* box, bool on) {
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    };

    // Meetings.
    setChecked(m_autoRecord, o.autoRecordEnabled());
    setChecked(m_reminder, o.recordingReminderEnabled());
    m_reminderWarning->setVisible(o.recordingReminderEnabled() && m_notificationsDenied);
    setChecked(m_live, o.liveTranscriptionEnabled());
    setChecked(m_calendar, o.calendarMatchingEnabled());
    const bool calendarOn = o.calendarMatchingEnabled();
    m_calendarRow->setVisible(calendarOn);
    m_callRemindersRow->setVisible(calendarOn);
    m_callWarning->setVisible(calendarOn && o.callRemindersEnabled() && m_notificationsDenied);
    setChecked(m_callReminders, o.callRemindersEnabled());
    if (calendarOn) {
        const CalendarAccess access = m_permissions.calendar();
        m_calendarStatus->setText(access == CalendarAccess::denied       ? calendarOff
                                  : access == CalendarAccess::fullAccess ? calendarFull
                                                                         : calendarNotAsked);
        m_calendarButton->setVisible(access == CalendarAccess::denied);
        m_calendarButton->setAccessibleDescription(m_calendarStatus->text());
    }

    // Languages.
    const std::vector<TranscriptionLocale>& enabled = o.enabledLanguages();
    const int count = int(enabled.size());
    for (size_t i = 0; i < languages().size(); ++i) {
        const bool on = std::ranges::find(enabled, languages()[i]) != enabled.end();
        setChecked(m_languages[i], on);
        const bool onlyOne = on && count == 1;
        const bool full = !on && count >= languageLimit;
        m_languages[i]->setEnabled(!onlyOne && !full);
    }
    m_languagesCaption->line()->setText(languagesCaption(count));
    const bool several = count >= 2;
    m_defaultRow->setVisible(several);
    m_fallbackRow->setVisible(several && o.selectedLocale() == TranscriptionLocale::automatic);
    if (several) {
        std::vector<TranscriptionLocale> choices{TranscriptionLocale::automatic};
        choices.insert(choices.end(), enabled.begin(), enabled.end());
        showChoices(m_default, choices, o.selectedLocale());
        showChoices(m_fallback, enabled, o.usualLanguage());
    }
    refreshSpeechModels();

    // Speakers.
    setChecked(m_speakerNames, o.speakerNamesEnabled());
    const bool naming = o.speakerNamesEnabled();
    m_accessibilityRow->setVisible(naming);
    m_visualRow->setVisible(naming);
    setChecked(m_visual, o.visualSpeakersEnabled());
    if (naming) {
        const bool trusted = m_permissions.accessibilityTrusted();
        m_accessibilityStatus->setText(trusted ? trustedText : untrustedText);
        m_accessibilityButton->setVisible(!trusted);
        m_accessibilityButton->setAccessibleDescription(m_accessibilityStatus->text());
    }
    const bool visual = naming && o.visualSpeakersEnabled();
    m_screenRow->setVisible(visual);
    if (visual) {
        const bool allowed = m_permissions.screenCaptureAllowed();
        m_screenStatus->setText(allowed ? captureAllowedText : captureMissingText);
        m_screenButton->setVisible(!allowed);
        m_screenButton->setAccessibleDescription(m_screenStatus->text());
    }
}

void SettingsTranscriptionPage::refreshSpeechModels()
{
    if (!m_speechModels)
        return;
    using Kind = LiveModels::Progress::Kind;
    const QColor secondary = ui::inkColor(palette(), ui::Ink::secondary);
    bool offered = false; // one "Try Again" tries every failed download again
    for (std::size_t i = 0; i < m_speechModelRows.size(); ++i) {
        const SpeechModelRow& row = m_speechModelRows[i];
        const LiveModels::Target& target = m_speechModels->targets()[i];
        const LiveModels::Progress& progress = m_speechModels->progress(i);
        const bool wanted = !target.liveOnly || m_orchestrator.liveTranscriptionEnabled();
        row.row->setVisible(wanted && progress.kind != Kind::ready);
        row.bar->setVisible(progress.kind == Kind::downloading);
        row.retry->setVisible(wanted && progress.kind == Kind::failed && !std::exchange(offered, true));
        const bool downloading = progress.kind == Kind::downloading;
        if (downloading)
            row.bar->setValue(int(std::clamp(progress.fraction, 0.0, 1.0) * 1000));
        // Digits of even width while the percentage counts up.
        row.text->setFont(downloading ? ui::digitsFont(ui::smallerFont(font(), 2))
                                      : ui::smallerFont(font(), 2));
        row.text->setText(LiveModels::progressLine(target, progress));
        setTextTint(row.text, progress.kind == Kind::failed ? ui::systemOrange() : secondary);
        row.bar->setAccessibleDescription(row.text->text());
        row.retry->setAccessibleDescription(row.text->text());
    }
}

} // namespace nalto::ui
