#pragma once
// The fixture of the meeting tools' end-to-end tests: the real `nalto --mcp` bridge, as an AI app
// starts it, talks to a socket server hosted here with the tools' request handler, over a store file
// in the data root filled from the meeting library.
#include "base/uuid_text.h"
#include "brisko/mcp/mcp_socket_server.h"
#include "meeting_library.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/app_identities.h"
#include "nalto/mcp/tool_dispatch.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace mcptest {

inline const QString nalto = QStringLiteral(NALTO_EXECUTABLE);
inline const QString syncId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
inline const QString retroId = QStringLiteral("3B0C4E5A-1F2D-4C6B-9A8E-7D6C5B4A3921");
inline const QString huddleId = QStringLiteral("9C2E7B10-4D3A-4F5E-8B6C-1A2B3C4D5E6F");

inline QJsonObject parse(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
    return document.object();
}

inline QString text(const QJsonObject& result)
{
    return result.value("content").toArray().at(0).toObject().value("text").toString();
}

inline QStringList ids(const QJsonObject& list)
{
    QStringList out;
    for (const QJsonValue& row : list.value("meetings").toArray())
        out << row.toObject().value("id").toString();
    return out;
}

class ToolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(DataDirectory::storeURL() + QLatin1String(suffix));
        library = MeetingLibrary::open(DataDirectory::storeURL());
        library->add(MeetingLibrary::standard());
        startTools(nullptr);
    }

    // Makes the tools, searching through `index` when one is given, and the socket server they serve.
    void startTools(SearchIndexClient* index)
    {
        server.reset();
        tools.reset();
        tools = std::make_unique<ToolDispatch>(
            library->store(), library->container(), index,
            ToolDispatch::Settings{[this] { return userName; }, [this] { return zone; },
                                   [this] { return readDictionary ? readDictionary() : dictionary; },
                                   [this](const QStringList& lines) {
                                       if (writeDictionary)
                                           writeDictionary(lines);
                                       else
                                           dictionary = lines;
                                   },
                                   [this] { return readCorrections ? readCorrections() : corrections; },
                                   [this] { return attachments; }, KeySource::keyring().opening});
        server = std::make_unique<brisko::MCPSocketServer>(
            AppIdentities::server(), std::nullopt,
            [handler = tools->requestHandler()](const QByteArray& line, const brisko::MCPPeer&,
                                                brisko::MCPSocketServer::Reply reply) { handler(line, std::move(reply)); },
            brisko::MCPPeerPolicy::sameSigner, brisko::MCPPeerOptions{nalto, false});
        ASSERT_TRUE(server->start().ok());
    }

    void TearDown() override
    {
        server.reset();
        tools.reset();
        library.reset();
    }

    // Runs one bridge with these request lines and returns its answer lines, keeping the event loop
    // turning meanwhile: the tools answer on this thread.
    QList<QJsonObject> bridge(const QList<QByteArray>& requests)
    {
        QProcess process;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        process.start(nalto, {"--mcp"});
        for (const QByteArray& request : requests)
            process.write(request + "\n");
        process.closeWriteChannel();
        loop.exec();
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
        QList<QJsonObject> answers;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                answers << parse(line);
        EXPECT_EQ(answers.size(), requests.size());
        return answers;
    }

    static QByteArray request(int id, const QString& tool, const QJsonValue& arguments = QJsonValue::Undefined)
    {
        QJsonObject params{{"name", tool}};
        if (!arguments.isUndefined())
            params.insert("arguments", arguments);
        return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}})
            .toJson(QJsonDocument::Compact);
    }

    // The results of tool calls made through one bridge, in order.
    QList<QJsonObject> calls(const QString& tool, const QList<QJsonObject>& arguments)
    {
        QList<QByteArray> lines;
        for (qsizetype i = 0; i < arguments.size(); ++i)
            lines << request(int(i), tool, arguments[i]);
        QList<QJsonObject> results;
        for (const QJsonObject& answer : bridge(lines))
            results << answer.value("result").toObject();
        return results;
    }

    QJsonObject call(const QString& tool, const QJsonObject& arguments)
    {
        const QList<QJsonObject> results = calls(tool, {arguments});
        return results.isEmpty() ? QJsonObject{} : results.first();
    }

    // The request handler on its own, as any transport calls it; the answer comes on this thread.
    QByteArray handled(const QByteArray& line)
    {
        QByteArray answer;
        QEventLoop loop;
        tools->requestHandler()(line, [&](const QByteArray& reply) {
            answer = reply;
            loop.quit();
        });
        loop.exec();
        return answer;
    }

    QString userName = QStringLiteral("  Ana ");
    QTimeZone zone = QTimeZone("Europe/Berlin");
    QStringList dictionary;
    // Where the dictionary tools read and write instead of `dictionary`, when set.
    std::function<QStringList()> readDictionary;
    std::function<void(const QStringList&)> writeDictionary;
    std::function<bool()> readCorrections;
    bool corrections = false;
    bool attachments = true;
    std::unique_ptr<MeetingLibrary> library;
    std::unique_ptr<ToolDispatch> tools;
    std::unique_ptr<brisko::MCPSocketServer> server;
};

} // namespace mcptest
