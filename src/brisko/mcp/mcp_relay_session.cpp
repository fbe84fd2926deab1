#include "brisko/mcp/mcp_relay_session.h"

#include "brisko/mcp/mcp_socket.h"

#include "platform/posix/fd_io.h"
#include "platform/posix/local_socket.h"
#include "platform/posix/broken_pipes.h"
#include "platform/posix/file_io.h"


#include <QChar>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brisko {

MCPRelaySession::MCPRelaySession(MCPServer server) : m_server(std::move(server)) {}

MCPRelaySession::Outcome MCPRelaySession::handle(QByteArrayView line)
{
    const MCPServer::LocalOutcome local = m_server.handleLocal(line);
    switch (local.kind) {
    case MCPServer::LocalOutcome::Kind::respond: {
        const MCPProtocol::Message message = MCPProtocol::parse(line);
        if (const auto* request = std::get_if<MCPProtocol::Request>(&message); request && request->method == u"initialize")
            m_client = MCPClientIdentity::Info::fromClientInfo(request->params.value(QLatin1String("clientInfo")));
        return {Outcome::Kind::respond, local.bytes, {}};
    }
    case MCPServer::LocalOutcome::Kind::forward: {
        const MCPClientIdentity identity(m_server.identity().clientMetaKey);
        return {Outcome::Kind::forward, identity.tag(line, m_client), local.request.id};
    }
    case MCPServer::LocalOutcome::Kind::ignore:
        break;
    }
    return {};
}

namespace MCPRelay {

namespace {

// Spaces, tabs and the other space separators; line breaks are not horizontal white space.
bool isBlank(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    for (const QChar c : text) {
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

} // namespace

void log(const QString& message, const MCPServer& server, int errors)
{
    const QByteArray line = (server.identity().serverName + QStringLiteral("-mcp: ") + message + u'\n').toUtf8();
    (void)platform::posix::writeAll(errors, line.constData(), line.size());
}

QByteArray forward(const QByteArray& line, const QJsonValue& id, const MCPServer& server, int errors,
                   int timeoutSeconds)
{
    const MCPServerIdentity& identity = server.identity();
    const std::optional<MCPSocketAddress::Address> address = MCPSocketAddress::make(identity.socketPath());
    if (!address)
        return identity.unreachableResponse(id);
    const platform::posix::Connected connected = platform::posix::connectTo(*address);
    if (connected.failure && connected.failure->call == u"socket")
        return identity.unreachableResponse(id);
    if (connected.failure) {
        log(identity.appName + QStringLiteral(" socket unavailable: ")
                + QString::fromLocal8Bit(std::strerror(connected.failure->error)),
            server, errors);
        return identity.unreachableResponse(id);
    }
    const int fd = connected.fd;
    MCPSocketIO::configure(fd, timeoutSeconds);
    if (MCPSocketIO::writeLine(line, fd)) {
        if (std::optional<QByteArray> reply = MCPSocketIO::readLine(fd)) {
            platform::posix::FileHandle(fd).close();
            return *reply;
        }
    }
    log(identity.appName + QStringLiteral(" didn't answer the tool call"), server, errors);
    platform::posix::FileHandle(fd).close();
    return MCPProtocol::toolError(id, identity.noAnswerMessage());
}

int serve(const MCPServer& server, int input, int output, int errors)
{
    MCPRelaySession session(server);
    QByteArray pending;
    bool ended = false;
    char buffer[65536];
    for (;;) {
        qsizetype newline = pending.indexOf('\n');
        while (newline < 0 && !ended) {
            const qint64 n = platform::posix::readSome(input, buffer, sizeof buffer);
            if (n <= 0) {
                ended = true;
                break;
            }
            const qsizetype searchFrom = pending.size();
            pending.append(buffer, n);
            newline = pending.indexOf('\n', searchFrom);
        }
        QByteArray line;
        if (newline >= 0) {
            line = pending.first(newline);
            pending.remove(0, newline + 1);
        } else if (!pending.isEmpty()) {
            line = std::exchange(pending, {}); // a last line without a newline still counts
        } else {
            return 0;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (isBlank(line))
            continue;

        const MCPRelaySession::Outcome outcome = session.handle(line);
        QByteArray answer;
        switch (outcome.kind) {
        case MCPRelaySession::Outcome::Kind::respond:
            answer = outcome.bytes;
            break;
        case MCPRelaySession::Outcome::Kind::forward:
            answer = forward(outcome.bytes, outcome.id, server, errors);
            break;
        case MCPRelaySession::Outcome::Kind::ignore:
            continue;
        }
        answer.append('\n');
        if (!platform::posix::writeAll(output, answer.constData(), answer.size()))
            return 0;
    }
}

void run(const MCPServer& server)
{
    // A closed standard output or socket must give a write error, not end the process.
    platform::posix::ignoreBrokenPipes();
    std::exit(serve(server, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO));
}

} // namespace MCPRelay

} // namespace brisko
