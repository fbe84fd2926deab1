#pragma once
// The settings window's General page: three sections, "App" (the taskbar setting of the dashboard
// state), "Updates" (the updater's own section) and "Diagnostics" (the consent to share crash and
// performance reports, the organisation's policy, the development-build note, how many reports wait,
// and a preview of exactly what the next upload sends). The page stores nothing: every control reads
// and writes the object that owns the setting and follows its change signals. Main thread.

#include "nalto/ui/kit/sheet_layout.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brisko {
class AppUpdater;
class UpdateSettingsSection;
} // namespace brisko
namespace brisko::diagnostics {
class Diagnostics;
}
namespace nalto::ui {
class DashboardState;
}

namespace nalto::ui {

// A scrollable, read-only, selectable plain text in the small fixed-pitch font. Setting a text equal to
// the one shown touches nothing, so the selection and the scroll position stay.
class ReadOnlyTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ReadOnlyTextView(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
};

// The sheet "What the next upload sends": the preview text as the hub gave it, unchanged, in a
// ReadOnlyTextView under the sentence naming the service's host. 560 × 480.
class CrashReportPreview : public ui::SheetLayout {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{560, 480};
    CrashReportPreview(const QString& text, const QString& host, QWidget* parent);
    // "Exactly these bytes go to <host>, one request for …".
    static QString subtitle(const QString& host);
    ReadOnlyTextView* textView() const { return m_text; }

private:
    ReadOnlyTextView* m_text = nullptr;
};

class DiagnosticsSection : public QGroupBox {
    Q_OBJECT
public:
    // `reports` is the app's one hub (CrashReporting::shared()); it must outlive the section.
    explicit DiagnosticsSection(brisko::diagnostics::Diagnostics& reports, QWidget* parent = nullptr);

    // "Nothing waiting to be sent", or "N crash report(s)" and/or "M performance report(s)", joined
    // with " and ", then " waiting".
    static QString waitingText(int crashReports, int performanceReports);

    // The parts, for tests: each shows only when the policy, the build and the consent call for it.
    QLabel* policyLine() const { return m_policy; }
    QCheckBox* consentToggle() const { return m_consent; }
    QLabel* devBuildNote() const { return m_devNote; }
    QLabel* waitingLine() const { return m_waiting; }
    QPushButton* previewButton() const { return m_previewButton; }
    // The preview sheet while it is open; none otherwise.
    CrashReportPreview* preview() const { return m_preview; }
    // The identity of the preview shown now (new for each press of the button); null when none.
    QUuid previewID() const { return m_previewID; }

    // Reads the hub (and the policy, which has no signal) again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPreview();

    brisko::diagnostics::Diagnostics& m_reports;
    QLabel* m_policy = nullptr;
    QWidget* m_content = nullptr;
    QCheckBox* m_consent = nullptr;
    QLabel* m_devNote = nullptr;
    QLabel* m_waiting = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPointer<CrashReportPreview> m_preview;
    QUuid m_previewID;
};

class SettingsGeneralPage : public QWidget {
    Q_OBJECT
public:
    // `updater`, when given, has its section here; the objects must outlive the page.
    SettingsGeneralPage(ui::DashboardState& dashboard, brisko::AppUpdater* updater,
                        brisko::diagnostics::Diagnostics& reports, QWidget* parent = nullptr);

    QCheckBox* taskbarToggle() const { return m_taskbar; }
    brisko::UpdateSettingsSection* updatesSection() const { return m_updates; }
    DiagnosticsSection* diagnosticsSection() const { return m_diagnostics; }

private:
    ui::DashboardState& m_dashboard;
    QCheckBox* m_taskbar = nullptr;
    brisko::UpdateSettingsSection* m_updates = nullptr;
    DiagnosticsSection* m_diagnostics = nullptr;
};

// A switch's row in a settings form: the title over its caption at the leading end, the switch (named
// by the title, described by the caption) at the trailing end.
QWidget* switchRow(QCheckBox* toggle, const QString& title, const QString& caption,
                   const std::optional<QString>& detail, QWidget* parent);

} // namespace nalto::ui
