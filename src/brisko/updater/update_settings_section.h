#pragma once
// The "Updates" section of the settings window and the notice that this version must be updated.
// The section follows the updater's state as it changes: the notice when an update is required; then
// by availability a line saying why updates are off, or the "Update automatically" toggle with the
// pending line or the "Check for Updates…" button (disabled while a check cannot start).

#include <QGroupBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brisko {

class AppUpdater;

// An orange warning triangle beside "Update required" (semibold) and its explanation (secondary).
class UpdateRequiredLabel : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRequiredLabel(QWidget* parent = nullptr);
};

class UpdateSettingsSection : public QGroupBox {
    Q_OBJECT
public:
    // `updater` must outlive the section.
    explicit UpdateSettingsSection(AppUpdater& updater, QWidget* parent = nullptr);

    // The parts, for tests: each is shown only when the updater's state calls for it.
    UpdateRequiredLabel* requiredLabel() const { return m_required; }
    QLabel* unavailableLine() const { return m_unavailable; }
    QCheckBox* automaticToggle() const { return m_automatic; }
    QLabel* pendingLine() const { return m_pending; }
    QPushButton* checkButton() const { return m_check; }

private:
    void refresh();

    AppUpdater* m_updater;
    UpdateRequiredLabel* m_required = nullptr;
    QLabel* m_unavailable = nullptr;
    QCheckBox* m_automatic = nullptr;
    QLabel* m_automaticDetail = nullptr;
    QLabel* m_pending = nullptr;
    QPushButton* m_check = nullptr;
};

} // namespace brisko
