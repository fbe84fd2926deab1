#pragma once
// Debian's real xdg-desktop-portal on the private session bus, with the tests' own backend of its
// GlobalShortcuts interface (Debian 12 ships one only inside Plasma). The backend records the
// shortcuts it was asked to bind, answers as a desktop that accepts them all, and presses one when
// asked. Ask for testsupport::sessionBus() first; `ready()` is false (with `message()`) when the portal
// program is missing or does not come up.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace testsupport {

class ShortcutsPortal : public QDBusVirtualObject {
public:
    ShortcutsPortal();
    ~ShortcutsPortal() override;

    bool ready() const { return m_ready; }
    bool missingBinary() const { return m_missing; }
    QString message() const { return m_message; }

    // The sessions opened and the shortcuts (id → description) bound, in order.
    QStringList sessions() const { return m_sessions; }
    QList<QPair<QString, QString>> bound() const { return m_bound; }

    // The user presses the shortcut in the latest session.
    bool press(const QString& id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_bus;
    QString m_dir;
    std::unique_ptr<QProcess> m_portal;
    bool m_ready = false;
    bool m_missing = false;
    QString m_message;
    QStringList m_sessions;
    QList<QPair<QString, QString>> m_bound;
};

} // namespace testsupport
