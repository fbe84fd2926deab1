#include "nalto/ui/settings/settings_general_page.h"

#include "brisko/diagnostics/diagnostics.h"
#include "brisko/updater/update_settings_section.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/settings/setting_caption.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nalto::ui {
namespace {

const QString taskbarTitle = QStringLiteral("Show Nalto in the taskbar");
const QString taskbarCaption =
    QStringLiteral("Lets you pin Nalto; clicking the icon opens its window. The tray owl stays either way.");

const QString consentTitle = QStringLiteral("Share diagnostics with Nalto's developer");
const QString consentCaption =
    QStringLiteral("Crash reports and performance figures. Never meeting content, titles, times, languages or names.");
const QString consentDetail = QStringLiteral(
    "Crash reports: when Nalto crashes or stops responding, where in Nalto's code it happened.\n\n"
    "Performance: for each meeting, how long transcription, speaker detection and the summary took and how much "
    "CPU, memory and disk they used, whether the computer was on battery, in power saver mode or hot, and how long "
    "a summary or On screen waited for it to be plugged in, with the meeting's length in five-minute steps and "
    "which app and service it was in (Zoom, Google Meet in Chrome, a Slack huddle\u2026). Also how well speakers "
    "were named: roughly how many participants and voices there were (in ranges such as 6\u201310), what share got "
    "a name and how long the app marked anyone as speaking, never who. When Nalto builds or checks its search "
    "index: how long that took and what it used, with roughly how many meetings and hours it covers (in ranges "
    "such as 50\u2013200) and the index's size. When Nalto reads the files shown during a call for On screen: how "
    "long that took and what it used, with roughly how many images there were and their file sizes and "
    "resolutions (in ranges), never what they show or their names. Sent every few hours, never when a meeting "
    "ends.\n\n"
    "Both say which computer model and Linux version Nalto ran on. Turning this off deletes what's waiting here "
    "and the crash reports already sent.");

QFormLayout* sectionForm(QGroupBox* section)
{
    auto* form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return form;
}

QLabel* secondaryLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ui::setInk(label, ui::Ink::secondary);
    return label;
}

} // namespace

QWidget* switchRow(QCheckBox* toggle, const QString& title, const QString& caption,
                   const std::optional<QString>& detail, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new SettingLabel(title, caption, detail, row);
    layout->addWidget(label, 1);
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(caption);
    layout->addWidget(toggle, 0, Qt::AlignTop);
    return row;
}

// --- ReadOnlyTextView

ReadOnlyTextView::ReadOnlyTextView(const QString& text, QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setBackgroundVisible(false);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(ui::smallerFont(font(), 2).pointSizeF());
    setFont(fixed);
    document()->setDocumentMargin(4);
    setPlainText(text);
}

void ReadOnlyTextView::setText(const QString& text)
{
    if (toPlainText() != text)
        setPlainText(text);
}

// --- CrashReportPreview

namespace {

QWidget* paddedText(ReadOnlyTextView* text)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    text->setParent(box);
    layout->addWidget(text);
    return box;
}

} // namespace

QString CrashReportPreview::subtitle(const QString& host)
{
    return QStringLiteral("Exactly these bytes go to ") + host
           + QStringLiteral(", one request for crash reports and one for performance reports. An empty list means "
                            "nothing of that kind is waiting.");
}

CrashReportPreview::CrashReportPreview(const QString& text, const QString& host, QWidget* parent)
    : SheetLayout(QStringLiteral("What the next upload sends"), subtitle(host), paddedText(new ReadOnlyTextView(text)),
                  parent)
{
    setObjectName(QStringLiteral("diagnosticsPreview"));
    m_text = content()->findChild<ReadOnlyTextView*>();
    m_text->setAccessibleName(QStringLiteral("What the next upload sends"));
    setFixedSize(sheetSize);
    // The content takes the whole room between the dividers.
    content()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// --- DiagnosticsSection

QString DiagnosticsSection::waitingText(int crashReports, int performanceReports)
{
    if (crashReports + performanceReports < 1)
        return QStringLiteral("Nothing waiting to be sent");
    QStringList parts;
    if (crashReports >= 1)
        parts << QString::number(crashReports) + QStringLiteral(" crash report")
                     + (crashReports == 1 ? QString() : QStringLiteral("s"));
    if (performanceReports >= 1)
        parts << QString::number(performanceReports) + QStringLiteral(" performance report")
                     + (performanceReports == 1 ? QString() : QStringLiteral("s"));
    return parts.join(QStringLiteral(" and ")) + QStringLiteral(" waiting");
}

DiagnosticsSection::DiagnosticsSection(brisko::diagnostics::Diagnostics& reports, QWidget* parent)
    : QGroupBox(QStringLiteral("Diagnostics"), parent), m_reports(reports)
{
    auto* outer = new QVBoxLayout(this);
    m_policy = secondaryLine(QStringLiteral("Turned off by your organization."), this);
    outer->addWidget(m_policy);

    m_content = new QWidget(this);
    auto* form = new QFormLayout(m_content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_consent = new QCheckBox;
    form->addRow(switchRow(m_consent, consentTitle, consentCaption, consentDetail, m_content));
    connect(m_consent, &QCheckBox::clicked, this, [this](bool on) { m_reports.setConsent(on); });

    m_devNote = secondaryLine(QStringLiteral("This is a development build: reports stay on this computer."), m_content);
    m_devNote->setFont(ui::smallerFont(font(), 2));
    form->addRow(m_devNote);

    auto* waitingRow = new QWidget(m_content);
    auto* row = new QHBoxLayout(waitingRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_waiting = secondaryLine(QString(), waitingRow);
    m_waiting->setWordWrap(false);
    row->addWidget(m_waiting, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_previewButton = new QPushButton(QStringLiteral("Show What's Sent\u2026"), waitingRow);
    m_previewButton->setAutoDefault(false);
    connect(m_previewButton, &QPushButton::clicked, this, &DiagnosticsSection::showPreview);
    row->addWidget(m_previewButton, 0, Qt::AlignVCenter);
    form->addRow(waitingRow);
    outer->addWidget(m_content);

    using brisko::diagnostics::Diagnostics;
    connect(&m_reports, &Diagnostics::consentChanged, this, &DiagnosticsSection::refresh);
    connect(&m_reports, &Diagnostics::pendingCountChanged, this, &DiagnosticsSection::refresh);
    connect(&m_reports, &Diagnostics::pendingMetricsCountChanged, this, &DiagnosticsSection::refresh);
    refresh();
}

void DiagnosticsSection::refresh()
{
    const bool byPolicy = m_reports.isDisabledByPolicy();
    m_policy->setVisible(byPolicy);
    m_content->setVisible(!byPolicy);
    if (byPolicy)
        return;
    m_consent->setChecked(m_reports.consent() == brisko::diagnostics::DiagnosticsConsent::granted);
    m_devNote->setVisible(m_reports.blocksDevBuildUpload());
    const QString waiting = waitingText(m_reports.pendingCount(), m_reports.pendingMetricsCount());
    m_waiting->setText(waiting);
    m_previewButton->setAccessibleDescription(waiting);
}

void DiagnosticsSection::showEvent(QShowEvent* event)
{
    // The policy has no signal: it is read again whenever the section comes on screen.
    refresh();
    QGroupBox::showEvent(event);
}

void DiagnosticsSection::showPreview()
{
    // Each press takes a new snapshot in a sheet of its own.
    if (m_preview) {
        CrashReportPreview* old = m_preview;
        m_preview = nullptr;
        old->close();
        old->deleteLater();
    }
    m_previewID = QUuid::createUuid();
    auto* sheet = new CrashReportPreview(m_reports.sendPreview(), m_reports.identity().endpoint.host(), window());
    sheet->setProperty("previewID", m_previewID);
    m_preview = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_preview == sheet) {
            m_preview = nullptr;
            m_previewID = QUuid();
        }
        sheet->deleteLater();
    });
    sheet->open();
}

// --- SettingsGeneralPage

SettingsGeneralPage::SettingsGeneralPage(ui::DashboardState& dashboard, brisko::AppUpdater* updater,
                                         brisko::diagnostics::Diagnostics& reports, QWidget* parent)
    : QWidget(parent), m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("generalPage"));
    auto* column = new QVBoxLayout(this);

    auto* app = new QGroupBox(QStringLiteral("App"), this);
    QFormLayout* form = sectionForm(app);
    m_taskbar = new QCheckBox;
    form->addRow(switchRow(m_taskbar, taskbarTitle, taskbarCaption, std::nullopt, app));
    m_taskbar->setChecked(m_dashboard.showInDock());
    connect(m_taskbar, &QCheckBox::clicked, this, [this](bool on) { m_dashboard.setShowInDock(on); });
    connect(&m_dashboard, &ui::DashboardState::showInDockChanged, this,
            [this] { m_taskbar->setChecked(m_dashboard.showInDock()); });
    column->addWidget(app);

    if (updater) {
        m_updates = new brisko::UpdateSettingsSection(*updater, this);
        column->addWidget(m_updates);
    }

    m_diagnostics = new DiagnosticsSection(reports, this);
    column->addWidget(m_diagnostics);
    column->addStretch(1);
}

} // namespace nalto::ui
