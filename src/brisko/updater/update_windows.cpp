#include "brisko/updater/update_windows.h"

#include "brisko/updater/updater_texts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisko {

UpdateWindows::UpdateWindows(QString productName) : m_productName(std::move(productName)) {}

UpdateWindows::~UpdateWindows()
{
    delete m_window.data();
}

void UpdateWindows::show(const QString& title, const QString& detail, bool busy, QList<Button> buttons)
{
    // The old window may be the one whose button led here: it goes once control is back in the event loop.
    dismiss();
    auto* window = new QDialog;
    m_window = window;
    window->setWindowTitle(UpdaterTexts::sectionTitle());
    window->setObjectName(QStringLiteral("updateWindow"));
    window->setMinimumWidth(380);

    auto* column = new QVBoxLayout(window);
    auto* heading = new QLabel(title, window);
    heading->setObjectName(QStringLiteral("title"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    column->addWidget(heading);
    if (!detail.isEmpty()) {
        auto* text = new QLabel(detail, window);
        text->setObjectName(QStringLiteral("detail"));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    if (busy) {
        auto* progress = new QProgressBar(window);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        column->addWidget(progress);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const Button& button : buttons) {
        auto* push = new QPushButton(button.title, window);
        push->setDefault(button.isDefault);
        push->setAutoDefault(button.isDefault);
        QObject::connect(push, &QPushButton::clicked, window, [action = button.action] { action(); });
        row->addWidget(push);
    }
    column->addLayout(row);
    // Closing the window answers as its last button does (Cancel, Later, OK).
    if (!buttons.isEmpty()) {
        QObject::connect(window, &QDialog::rejected, window, [action = buttons.last().action] { action(); });
    }
    window->show();
}

void UpdateWindows::showChecking(std::function<void()> cancel)
{
    show(UpdaterTexts::checking(), {}, true, {{UpdaterTexts::cancel(), std::move(cancel)}});
}

void UpdateWindows::showUpToDate(const QString& runningVersion)
{
    show(UpdaterTexts::upToDateTitle(), UpdaterTexts::upToDateDetail(m_productName, runningVersion), false,
         {{UpdaterTexts::ok(), [this] { dismiss(); }, true}});
}

void UpdateWindows::showUpdateFound(const AppcastItem& item, const QString& runningVersion,
                                    std::function<void(bool install)> reply)
{
    show(UpdaterTexts::updateFoundTitle(m_productName),
         UpdaterTexts::updateFoundDetail(m_productName, item.version, runningVersion), false,
         {{UpdaterTexts::installAndRelaunch(), [reply] { reply(true); }, true},
          {UpdaterTexts::later(), [reply] { reply(false); }}});
}

void UpdateWindows::showInstalling()
{
    show(UpdaterTexts::installing(), {}, true, {});
}

void UpdateWindows::showError(const UpdateError& error)
{
    show(UpdaterTexts::errorTitle(), error.message, false, {{UpdaterTexts::ok(), [this] { dismiss(); }, true}});
}

void UpdateWindows::dismiss()
{
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
    m_window.clear();
}

} // namespace brisko
