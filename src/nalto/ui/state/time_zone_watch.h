#pragma once
// Tells when the system's time zone changes: a watch on /etc/localtime. Setting the zone replaces
// that link (or file) in one rename, so the folder is watched and the link's target, inode and time
// compared on each change there; other changes in the folder say nothing.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace nalto::ui {

class TimeZoneWatch : public QObject {
    Q_OBJECT
public:
    explicit TimeZoneWatch(const QString& zoneFile = QStringLiteral("/etc/localtime"), QObject* parent = nullptr);

signals:
    void changed();

private:
    QString identity() const;
    void check();

    QString m_zoneFile;
    QString m_identity;
    QFileSystemWatcher m_watcher{this}; // a child: tests wait on its reports before they look
};

} // namespace nalto::ui
