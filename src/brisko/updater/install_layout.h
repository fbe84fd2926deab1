#pragma once
// The self-contained install the updater can replace: below a prefix the user can write, one folder
// per release under "versions", and a symbolic link "current" that names the running one:
//
//   <prefix>/versions/0.1.0/bin/nalto   (the tree `cmake --install` writes for a release)
//   <prefix>/versions/0.2.0/…
//   <prefix>/current -> versions/0.1.0
//
// An update is unpacked beside the running version and made current with one atomic rename of a new
// link over "current"; the old folder stays until the next start, which removes every folder but the
// current one. A system package or a build tree has no such layout and is never touched.

#include "base/result.h"
#include "brisko/updater/update_error.h"

#include <QString>

#include <optional>

namespace brisko {

class InstallLayout {
public:
    // The layout of an executable at "<prefix>/versions/<version>/<relative path>" whose prefix's
    // "current" names that version folder; none for any other executable.
    static std::optional<InstallLayout> ofExecutable(const QString& executablePath);
    // A layout over `prefix` for an executable at `executable` below each version folder (tests and
    // the first install).
    InstallLayout(QString prefix, QString executable);

    QString prefix() const { return m_prefix; }
    QString executable() const { return m_executable; }
    QString versionsDir() const;
    QString versionDir(const QString& version) const;
    QString currentLink() const;
    // The version folder "current" names; none when the link is missing or names no version folder.
    std::optional<QString> currentVersion() const;
    // The executable of the current version, through the link.
    QString currentExecutable() const;

    // Unpacks the archive (a gzip-compressed tar of the install tree) into a fresh folder for `version`
    // beside the others. The tree is unpacked under "<version>.partial" and renamed into place only
    // once it is whole and holds the executable; on failure nothing of it stays behind. A folder for
    // that version that is not the current one is replaced.
    Result<QString, UpdateError> unpack(const QString& archive, const QString& version) const;
    // Makes the unpacked version current: a new link "current.partial" renamed over "current" in one
    // step. On failure the link is unchanged and the unpacked folder is removed.
    Status<UpdateError> activate(const QString& version) const;
    // Removes every version folder and leftover but the current one (at start, when nothing of the old
    // version runs any more).
    void removeOldVersions() const;

private:
    QString m_prefix;
    QString m_executable;
};

} // namespace brisko
