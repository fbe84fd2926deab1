#pragma once
// The plug-in the MCP settings offer for Claude, which shows no MCP prompts in its menus: a folder
// "nalto" that adds the maker's remote MCP connector to Claude and two skills doing the work of the
// two MCP prompts, saved as one ZIP archive. It holds no account data, token or key.

#include "base/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace ClaudePlugin {

struct Skill {
    QString name;
    QString description;
    QString instructions;
};

struct File {
    QString path; // inside the plug-in folder, components joined by "/"
    QString contents;
};

struct Error {
    QString message; // a whole sentence
    QString description() const { return message; }
    bool operator==(const Error&) const = default;
};

// Where the manifest's author and the connector point.
struct Addresses {
    QUrl website;     // the maker's web site
    QUrl mcpEndpoint; // the remote MCP endpoint: "mcp" below the relay's base address
    // The app's: its relay's for `defaults`.
    static Addresses app(const platform::UserDefaults& defaults);
};

inline const QString meetingReference =
    QStringLiteral("the meeting the user asks about (their most recent finished meeting if they don't say which)");

const QList<Skill>& skills();

// Pretty-printed, keys sorted, slashes unescaped, one line feed at the end.
QString jsonText(const QJsonObject& object);
QString manifest(const QString& version, const Addresses& addresses);
QString mcpConfiguration(const Addresses& addresses);
QString readMe();
QString skillFile(const Skill& skill);

// The version the manifest names: the app's version label, "0.0.0" when it has none.
inline QString version(const std::optional<QString>& versionLabel)
{
    return versionLabel.value_or(QStringLiteral("0.0.0"));
}

// The five files, in order: manifest, connector, read-me, one SKILL.md per skill.
QList<File> files(const QString& version, const Addresses& addresses);

// The archive's bytes: each file under "nalto/", no folder entries.
brisko::Result<QByteArray, Error> archive(const QList<File>& files);

// Writes the archive to `destination` (normally "Nalto Claude Plugin.zip"). It is written beside the
// destination and moved into place only when whole, so a failed save leaves any earlier archive there
// as it was and nothing else behind.
brisko::Status<Error> write(const QString& destination, const QString& version,
                            const Addresses& addresses);

} // namespace ClaudePlugin
