#pragma once
// Only one Nalto app process runs per user. The first launch holds an advisory lock in the user's
// runtime folder and listens on a local socket beside it; a later launch finds the lock taken, hands
// its arguments (links to open, for example) and the launcher's activation token to the first over
// that socket, reads its one-line reply and ends, touching nothing else (no recording lock, no
// Scratch folder). `nalto --action …` asks the running app to run one of its actions the same way and
// prints the answer. `--mcp` processes are not the app and never take part.
//
// One message a connection, one JSON object on one line: {"arguments": [...], "activationToken": "..."}
// or {"action": "start", "showAnswer": false}; the reply is one line, {"ok": true} or, for an action, {"text": "...",
// "refused": false}. A message that is not of that form is logged and dropped.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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
    bool handOver(const QStringList& arguments, const QString& activationToken, int timeoutMs);

    // What an action answered.
    struct ActionReply {
        QString text;
        bool refused = false;
    };
    // Asks the running instance (found through the socket alone, without the lock) to run the action
    // and waits for its answer; none when no instance answers in time.
    // With `showAnswer` the app also shows the answer as a notification.
    std::optional<ActionReply> requestAction(const QString& action, bool showAnswer, int timeoutMs);
    // Whether an instance answers on the socket now.
    bool isRunning(int timeoutMs = 500) const;

    // Primary: how an action request is answered. `reply` may be called later, once.
    using ActionHandler =
        std::function<void(const QString& action, bool showAnswer, std::function<void(ActionReply)> reply)>;
    void setActionHandler(ActionHandler handler) { m_actionHandler = std::move(handler); }

    // The launcher's token for bringing a window forward: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
    static QString launchActivationToken();

    QString errorText() const { return m_error; }
    QString lockPath() const;
    QString socketPath() const;

signals:
    // Primary: a later launch asked to be shown, with its arguments (program name left out) and its
    // launcher's activation token (empty without one).
    void activationRequested(const QStringList& arguments, const QString& activationToken);

private:
    void onNewConnection();
    // Sends one message and reads the one-line reply; none when that fails.
    std::optional<QByteArray> exchange(const QByteArray& message, int timeoutMs);

    QString m_dir;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer m_server;
    ActionHandler m_actionHandler;
};
