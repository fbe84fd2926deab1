#include "nalto/shell/single_instance.h"

#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maxMessageBytes = 64 * 1024;

QString defaultRuntimeDir()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return QDir(QString::fromLocal8Bit(xdg)).filePath("app.nalto");
    return QDir(QDir::tempPath()).filePath(QStringLiteral("app.nalto-%1").arg(getuid()));
}

// The folder must be ours and closed to others, or another user could stand in for the instance.
bool preparePrivateDir(const QString& path, QString* error)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        *error = QStringLiteral("%1 is not a private folder of this user.").arg(path);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0) {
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
        ::close(m_lockFd); // releases the lock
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

    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Could not open %1: %2").arg(lockPath(), QString::fromLocal8Bit(strerror(errno)));
        return Role::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Role::Secondary;
        m_error = QStringLiteral("Could not lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(strerror(err)));
        return Role::Failed;
    }
    m_lockFd = fd;

    // Holding the lock, any socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath())) {
        // The lock still keeps other launches out; they just cannot hand over.
        qCWarning(Log::session(), "Could not listen for later launches: %s", qUtf8Printable(m_server.errorString()));
    }
    return Role::Primary;
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        m_error = socket.errorString();
        return false;
    }
    QByteArray line = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    line.append('\n');
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        m_error = socket.errorString();
        return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine().trimmed());
            QStringList arguments;
            for (const QJsonValue& v : doc.array())
                if (v.isString())
                    arguments << v.toString();
            socket->disconnectFromServer();
            emit activationRequested(arguments);
        });
    }
}
