#include "atspi_fixture_app.h"

#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

FixtureApp::FixtureApp(const QString& name, const QJsonObject& tree)
{
    const QDir dir(testsupport::freshDir());
    const QString binary = dir.filePath(name);
    const QString description = dir.filePath("tree.json");
    EXPECT_TRUE(QFile::copy(NALTO_ATSPI_FIXTURE, binary));
    QFile file(description);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(tree).toJson());
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Qt reads the bus's "IsEnabled" only when it starts, so a Qt app publishes its tree only
    // when accessibility was on then: as on a desktop where the user turned it on for Qt.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(binary, {description});
    EXPECT_TRUE(m_process.waitForStarted(10000));
    EXPECT_TRUE(m_process.waitForReadyRead(30000));
    EXPECT_EQ(m_process.readLine().trimmed(), "ready");
}

FixtureApp::~FixtureApp()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

void FixtureApp::send(const QByteArray& command)
{
    m_process.write(command + "\n");
    m_process.waitForBytesWritten(5000);
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    EXPECT_EQ(m_process.readLine().trimmed(), "ok") << command.constData();
}

bool FixtureApp::waitForRead(const QByteArray& what, int milliseconds)
{
    send("report-read " + what);
    return waitForReport(milliseconds);
}

bool FixtureApp::waitForReport(int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!m_process.canReadLine()) {
        const qint64 left = milliseconds - waited.elapsed();
        if (left <= 0 || !m_process.waitForReadyRead(int(left)))
            return false;
    }
    return m_process.readLine().trimmed() == "read";
}

QJsonObject fixtureNode(const char* kind, const QString& name, int x, int y, int width, int height)
{
    return QJsonObject{{"kind", kind}, {"name", name}, {"x", x}, {"y", y}, {"width", width}, {"height", height}};
}
