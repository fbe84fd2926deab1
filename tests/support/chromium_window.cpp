#include "chromium_window.h"

#include "test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <unistd.h>

ChromiumWindows::ChromiumWindows() : m_profile(testsupport::freshDir()), m_pages(testsupport::freshDir()) {}

ChromiumWindows::~ChromiumWindows()
{
    endBrowser();
}

void ChromiumWindows::endBrowser()
{
    // The browser, then the handing-over starts (which have ended already).
    for (auto& process : m_processes) {
        process->kill();
        process->waitForFinished(5000);
    }
}

bool ChromiumWindows::openUntilShown(const QString& fileName, const QString& html, const std::function<bool()>& shown,
                                     int timeoutMs, int starts)
{
    for (int start = 0; start < starts; ++start) {
        if (start > 0) {
            endBrowser();
            m_processes.clear();
            m_profile = testsupport::freshDir();
        }
        if (!open(fileName, html))
            return false;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (shown())
                return true;
            QThread::msleep(200);
        }
    }
    return false;
}

QString ChromiumWindows::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

bool ChromiumWindows::open(const QString& fileName, const QString& html)
{
    const QString path = QDir(m_pages).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0)
        return false;
    file.close();

    QStringList arguments{
        "--user-data-dir=" + m_profile, "--force-renderer-accessibility", "--ozone-platform=x11",
        "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
        "--disable-extensions", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--disable-default-apps", "--disable-domain-reliability", "--no-pings",
        "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication",
        // Nothing leaves the machine: no name resolves.
        "--host-resolver-rules=MAP * ~NOTFOUND", "--window-position=0,0", "--window-size=1000,700",
        "--app=" + QUrl::fromLocalFile(path).toString()};
    if (::geteuid() == 0)
        arguments << "--no-sandbox"; // the sandbox refuses to run as root
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Publish the browser's own tree on the accessibility bus from the start.
    env.insert("ACCESSIBILITY_ENABLED", "1");
    process->setProcessEnvironment(env);
    // Its many log lines stay in the test root, beside its profile.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QDir(m_profile).filePath(QStringLiteral("browser-%1.log").arg(m_processes.size())));
    process->start(program(), arguments);
    if (!process->waitForStarted(10000))
        return false;
    m_processes.push_back(std::move(process));
    return true;
}

QString ChromiumWindows::logTail(int lines) const
{
    QStringList tail;
    for (std::size_t i = 0; i < m_processes.size(); ++i) {
        QFile log(QDir(m_profile).filePath(QStringLiteral("browser-%1.log").arg(i)));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QStringList all = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        tail << QStringLiteral("browser %1 (%2):").arg(i).arg(m_processes[i]->state() == QProcess::Running
                                                                 ? QStringLiteral("running")
                                                                 : QStringLiteral("ended"));
        tail << all.mid(std::max<qsizetype>(0, all.size() - lines));
    }
    return tail.join(u'\n');
}
