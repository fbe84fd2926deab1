#pragma once
// The small windows of a check the user asked for: checking (with Cancel), up to date, a new version
// (Install and Relaunch / Later), installing, and an error. One window, its content replaced as the
// check moves on.

#include "brisko/updater/update_driver.h"

#include <QPointer>
#include <QString>

#include <QDialog>

namespace brisko {

class UpdateWindows : public UpdateUserDriver {
public:
    explicit UpdateWindows(QString productName);
    ~UpdateWindows() override;

    void showChecking(std::function<void()> cancel) override;
    void showUpToDate(const QString& runningVersion) override;
    void showUpdateFound(const AppcastItem& item, const QString& runningVersion,
                         std::function<void(bool install)> reply) override;
    void showInstalling() override;
    void showError(const UpdateError& error) override;
    void dismiss() override;

    // The window on screen, if any (tests look at it).
    QDialog* window() const { return m_window; }

private:
    struct Button {
        QString title;
        std::function<void()> action;
        bool isDefault = false;
    };
    void show(const QString& title, const QString& detail, bool busy, QList<Button> buttons);

    QString m_productName;
    QPointer<QDialog> m_window;
};

} // namespace brisko
