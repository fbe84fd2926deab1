#pragma once
// The user defaults: the app's settings as keyed values in one INI file under the user's config
// directory ($XDG_CONFIG_HOME/app.nalto/Nalto.ini). Reads follow the usual defaults rules: an
// absent Boolean reads false, an absent number 0, an absent text none. Keys are exactly those the
// subsystems name; this layer invents none. The app makes one and hands it to every reader, worker
// threads included, so each read and write holds the object's lock; `changed` is emitted after the
// lock is let go, on the thread that made the change.

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The user's own settings file.
    explicit UserDefaults(QObject* parent = nullptr);
    // A settings file at an explicit path (tests, self-tests).
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const;

    bool contains(const QString& key) const;
    bool boolValue(const QString& key) const;
    bool boolValue(const QString& key, bool fallback) const;
    // The stored Boolean as the file keeps one, the text "true" or "false" (or a Boolean set in this
    // run); none for an absent key and for any other value ("NO", "1", a list). Settings that are on
    // unless turned off read through this, so a value they cannot make sense of leaves them on.
    std::optional<bool> typedBoolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    QVariant value(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

signals:
    // Emitted on the object that made the change, after it.
    void changed(const QString& key);

private:
    QVariant read(const QString& key) const;

    mutable QMutex m_lock;
    std::unique_ptr<QSettings> m_settings; // under m_lock
};

} // namespace platform
