#include "nalto/shell/single_instance.h"

#include "base/log.h"
#include "platform/posix/file_io.h"
#include "platform/posix/file_lock.h"
#include "platform/posix/user_account.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 maxMessageBytes = 64 * 1024;

QString defaultRuntimeDir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return QDir(QString::fromLocal8Bit(xdg)).filePath("app.nalto");
    return QDir(QDir::tempPath()).filePath(QStringLiteral("app.nalto-%1").arg(platform::posix::currentUserId()));
}

// The folder must be ours and closed to others, or another user could stand in for the instance.
bool preparePrivateDir(const QString& path, QString* error)
{
    if (!platform::posix::makeFolder(path, 0700) && errno != EEXIST) {
        *error = QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const std::optional<platform::posix::EntryStatus> st = platform::posix::statusAt(path, false);
    if (!st || st->kind != platform::posix::EntryKind::folder || st->owner != platform::posix::currentUserId()) {
        *error = QStringLiteral("%1 is not a private folder of this user.").arg(path);
        return false;
    }
    if ((st->permissions & 077) != 0 && !platform::posix::setMode(path, 0700)) {
        *error = QStringLiteral("Could not restrict %1 to this user.").arg(path);
        return false;
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent), m_dir(runtimeDir.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDir))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    if (m_lockFd >= 0) {
        QFile::remove(socketPath());
        platform::posix::FileHandle(m_lockFd).close(); // releases the lock
    }
}

QString SingleInstance::lockPath() const
{
    return QDir(m_dir).filePath("instance.lock");
}

QString SingleInstance::socketPath() const
{
    return QDir(m_dir).filePath("instance.sock");
}

SingleInstance::Role SingleInstance::claim()
{
    if (!preparePrivateDir(m_dir, &m_error))
        return Role::Failed;

    platform::posix::FileLock lock = platform::posix::lockExclusively(lockPath());
    if (lock.heldElsewhere)
        return Role::Secondary;
    if (!lock.handle.isOpen()) {
        m_error = (lock.openFailed ? QStringLiteral("Could not open %1: %2") : QStringLiteral("Could not lock %1: %2"))
                      .arg(lockPath(), QString::fromLocal8Bit(strerror(lock.error)));
        return Role::Failed;
    }
    m_lockFd = lock.handle.release();

    // Holding the lock, any socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath())) {
        // The lock still keeps other launches out; they just cannot hand over.
        qCWarning(Log::session(), "Could not listen for later launches: %s", qUtf8Printable(m_server.errorString()));
    }
    return Role::Primary;
}

QString SingleInstance::launchActivationToken()
{
    const QString wayland = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return wayland.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : wayland;
}

std::optional<QByteArray> SingleInstance::exchange(const QByteArray& message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        m_error = socket.errorString();
        return std::nullopt;
    }
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) {
        m_error = socket.errorString();
        return std::nullopt;
    }
    QElapsedTimer waited;
    waited.start();
    while (!socket.canReadLine()) {
        const int left = timeoutMs - int(waited.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) {
            m_error = socket.state() == QLocalSocket::ConnectedState ? QStringLiteral("No answer in time.")
                                                                     : socket.errorString();
            return std::nullopt;
        }
    }
    const QByteArray reply = socket.readLine().trimmed();
    socket.disconnectFromServer();
    return reply;
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    return handOver(arguments, launchActivationToken(), timeoutMs);
}

bool SingleInstance::handOver(const QStringList& arguments, const QString& activationToken, int timeoutMs)
{
    QJsonObject message{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}};
    if (!activationToken.isEmpty())
        message.insert(QStringLiteral("activationToken"), activationToken);
    const auto reply = exchange(QJsonDocument(message).toJson(QJsonDocument::Compact), timeoutMs);
    if (!reply)
        return false;
    if (QJsonDocument::fromJson(*reply).object().value(QStringLiteral("ok")).toBool())
        return true;
    m_error = QStringLiteral("The running app did not take the request.");
    return false;
}

std::optional<SingleInstance::ActionReply> SingleInstance::requestAction(const QString& action, bool showAnswer,
                                                                         int timeoutMs)
{
    const QJsonObject message{{QStringLiteral("action"), action}, {QStringLiteral("showAnswer"), showAnswer}};
    const auto reply = exchange(QJsonDocument(message).toJson(QJsonDocument::Compact), timeoutMs);
    if (!reply)
        return std::nullopt;
    const QJsonObject answer = QJsonDocument::fromJson(*reply).object();
    if (!answer.value(QStringLiteral("text")).isString()) {
        m_error = QStringLiteral("The running app did not answer the action.");
        return std::nullopt;
    }
    return ActionReply{answer.value(QStringLiteral("text")).toString(), answer.value(QStringLiteral("refused")).toBool()};
}

bool SingleInstance::isRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

namespace {

void replyAndClose(QLocalSocket* socket, const QJsonObject& reply)
{
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("nalto.answered").toBool())
                return;
            if (socket->bytesAvailable() > maxMessageBytes) {
                qCWarning(Log::session(), "Dropped an oversized message from a later launch");
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            socket->setProperty("nalto.answered", true);
            QJsonParseError parseError{};
            const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine().trimmed(), &parseError);
            const QJsonObject message = doc.object();
            const QJsonValue arguments = message.value(QStringLiteral("arguments"));
            const QJsonValue action = message.value(QStringLiteral("action"));
            const QJsonValue token = message.value(QStringLiteral("activationToken"));
            if (parseError.error == QJsonParseError::NoError && arguments.isArray()
                && (token.isUndefined() || token.isString())) {
                QStringList list;
                bool allText = true;
                for (const QJsonValue& v : arguments.toArray()) {
                    allText = allText && v.isString();
                    list << v.toString();
                }
                if (allText) {
                    replyAndClose(socket, {{QStringLiteral("ok"), true}});
                    emit activationRequested(list, token.toString());
                    return;
                }
            } else if (parseError.error == QJsonParseError::NoError && action.isString() && m_actionHandler) {
                QPointer<QLocalSocket> guarded(socket);
                m_actionHandler(action.toString(), message.value(QStringLiteral("showAnswer")).toBool(),
                                [guarded](ActionReply reply) {
                    if (guarded)
                        replyAndClose(guarded, {{QStringLiteral("text"), reply.text},
                                                {QStringLiteral("refused"), reply.refused}});
                });
                return;
            }
            qCWarning(Log::session(), "Dropped a malformed message from a later launch");
            socket->abort();
        });
    }
}
