// As a new user would try it: the built app, started without a display on a data root holding the
// meeting library, with MCP turned on and this test program allowed as the AI app, answers the
// `nalto --mcp` bridge; with MCP off the bridge says so.

#include "meeting_library.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/mcp/local_client_approvals.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString nalto = QStringLiteral(NALTO_EXECUTABLE);

QList<QJsonObject> bridge(const QList<QByteArray>& lines)
{
    QProcess process;
    process.start(nalto, {"--mcp"});
    for (const QByteArray& line : lines)
        process.write(line + "\n");
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    QList<QJsonObject> answers;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            answers << QJsonDocument::fromJson(line).object();
    return answers;
}

QString text(const QJsonObject& answer)
{
    return answer.value("result").toObject().value("content").toArray().at(0).toObject().value("text").toString();
}

class App : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(DataDirectory::storeURL() + QLatin1String(suffix));
        mcptest::MeetingLibrary::open(DataDirectory::storeURL())->add(mcptest::MeetingLibrary::standard());
        // The bridge's AI app is this test program, its parent.
        QProcess child;
        child.start("sleep", {"30"});
        child.waitForStarted();
        const auto self = brisko::MCPPeer::Client::launcher(static_cast<pid_t>(child.processId()));
        child.kill();
        child.waitForFinished();
        ASSERT_TRUE(self.has_value());
        LocalClientApprovals allowed;
        allowed.add(*self);
        ASSERT_TRUE(allowed.save(keychain).ok());
    }

    void TearDown() override
    {
        stop();
        keychain.remove(LocalClientApprovals::account);
    }

    void start(bool mcpEnabled)
    {
        platform::UserDefaults defaults;
        defaults.set("mcpEnabled", mcpEnabled);
        defaults.sync();
        QFile::remove(socket);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(nalto, {});
        ASSERT_TRUE(app.waitForStarted());
    }

    void stop()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(20000))
            app.kill();
        app.waitForFinished();
    }

    bool listening()
    {
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(socket)) {
            if (deadline.hasExpired() || app.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Whether the app answers a command line: it takes later launches at once, and answers them once it
    // has made its services (the MCP hub among them) and runs its event loop.
    bool answersActions()
    {
        const QString instance = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/app.nalto/instance.sock";
        if (!QTest::qWaitFor([&] { return QFile::exists(instance) || app.state() == QProcess::NotRunning; }, 60000)
            || app.state() == QProcess::NotRunning)
            return false;
        QProcess cli;
        cli.start(nalto, {"--action", "pause"});
        if (!QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 150000))
            return false;
        const QString answer = QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError()).trimmed();
        EXPECT_EQ(answer, "Nalto isn't transcribing.");
        return answer == "Nalto isn't transcribing.";
    }

    const brisko::Keychain keychain{AppIdentities::server().appId};
    const QString socket = DataDirectory::url("mcp.sock");
    QProcess app;
};

} // namespace

TEST_F(App, AnswersTheBridgeWithTheLibrarysMeetings)
{
    start(true);
    ASSERT_TRUE(listening());
    const QList<QJsonObject> answers = bridge({
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_meetings","arguments":{}}})",
    });
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0].value("result").toObject().value("serverInfo").toObject().value("name").toString(), "nalto");
    EXPECT_EQ(answers[1].value("result").toObject().value("tools").toArray().size(), 12);
    const QJsonObject listed = answers[2].value("result").toObject();
    EXPECT_FALSE(listed.value("isError").toBool()) << qPrintable(text(answers[2]));
    QStringList titles;
    for (const QJsonValue& row : listed.value("structuredContent").toObject().value("meetings").toArray())
        titles << row.toObject().value("title").toString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Caf\u00e9 Sync"))) << qPrintable(titles.join(", "));
    EXPECT_TRUE(titles.contains("Retro")) << qPrintable(titles.join(", "));
}

TEST_F(App, WithMcpOffTheBridgeSaysSo)
{
    start(false);
    ASSERT_TRUE(answersActions()); // by then the hub has made its start: nothing listens
    ASSERT_EQ(app.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(socket));
    const QList<QJsonObject> answers =
        bridge({R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_meetings","arguments":{}}})"});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(text(answers[0]), AppIdentities::server().notRunningMessage());
}
