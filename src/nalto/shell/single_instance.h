#pragma once
// Only one Nalto app process runs per user. The first launch holds an advisory lock in the user's
// runtime folder and listens on a local socket beside it; a later launch finds the lock taken, hands
// its arguments (links to open, for example) to the first over that socket and ends, touching
// nothing else (no recording lock, no Scratch folder). `--mcp` processes are not the app and never
// take part.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    // runtimeDir: the folder for the lock and socket; empty picks $XDG_RUNTIME_DIR/app.nalto
    // (or a private folder under the temporary directory when that is unset).
    explicit SingleInstance(QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening (Primary), or finds another instance (Secondary).
    Role claim();
    // Secondary only: hands the arguments to the running instance. False when it cannot be reached.
    bool handOver(const QStringList& arguments, int timeoutMs = 3000);

    QString errorText() const { return m_error; }
    QString lockPath() const;
    QString socketPath() const;

signals:
    // Primary: a later launch asked to be shown, with its arguments (program name left out).
    void activationRequested(const QStringList& arguments);

private:
    void onNewConnection();

    QString m_dir;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer m_server;
};
