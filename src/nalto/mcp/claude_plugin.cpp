#include "nalto/mcp/claude_plugin.h"

#include "nalto/mcp/app_identities.h"
#include "platform/posix/atomic_file.h"

#include <QJsonDocument>

#include <zip.h>

#include <cstring>
#include <memory>
#include <vector>

namespace ClaudePlugin {

namespace {

QString frontMatterQuoted(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    return u'"' + text + u'"';
}

QString zipError(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

Addresses Addresses::app(const platform::UserDefaults& defaults)
{
    const brisko::RelayIdentity relay = AppIdentities::relay(defaults);
    QUrl website;
    website.setScheme(QStringLiteral("https"));
    website.setHost(relay.host);
    website.setPath(QStringLiteral("/"));
    return {website, relay.baseURL.resolved(QUrl(QStringLiteral("mcp")))};
}

const QList<Skill>& skills()
{
    static const QList<Skill> list{
        {QStringLiteral("summarize-meeting"),
         QStringLiteral("Summarize a meeting recorded in Nalto: overview, key points, decisions and action items, "
                        "from its transcript and attached files, read through the Nalto connector. Use when the user "
                        "asks to summarize, recap or write notes or action items for a Nalto meeting or call."),
         AppIdentities::summarizePromptFor(meetingReference)},
        {QStringLiteral("review-transcript"),
         QStringLiteral("Review a Nalto meeting transcript for misheard words and suggest names and terms for "
                        "Nalto's dictionary, through the Nalto connector. Use when the user asks to check, fix or "
                        "clean up a Nalto transcript, or which names Nalto keeps mishearing."),
         AppIdentities::reviewPromptFor(meetingReference)},
    };
    return list;
}

QString jsonText(const QJsonObject& object)
{
    // Qt keeps object keys sorted and never escapes "/".
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    while (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text) + u'\n';
}

QString manifest(const QString& version, const Addresses& addresses)
{
    return jsonText({
        {"name", "nalto"},
        {"version", version},
        {"description",
         "Summarize and review the meetings Nalto transcribes on your computer, through the Nalto connector."},
        {"author", QJsonObject{{"name", "Nalto"}, {"url", addresses.website.toString()}}},
    });
}

QString mcpConfiguration(const Addresses& addresses)
{
    return jsonText({{"mcpServers", QJsonObject{{"nalto", QJsonObject{{"type", "http"},
                                                                      {"url", addresses.mcpEndpoint.toString()}}}}}});
}

QString readMe()
{
    return QStringLiteral(
        "# Nalto for Claude\n"
        "\n"
        "Nalto records and transcribes meetings on your computer. This plugin adds the Nalto connector to Claude and "
        "two skills that use it: one summarizes a meeting with its decisions and action items, the other finds "
        "misheard names and suggests terms for Nalto's dictionary. Ask Claude to summarize your last call, or to "
        "review a meeting's transcript.\n"
        "\n"
        "After installing, open the plugin's Connectors tab, connect Nalto and sign in with the account you use in "
        "the Nalto app. Then turn on the connector in Nalto's Settings \u2192 MCP. Claude reads only finished "
        "meetings; audio never leaves the computer.\n");
}

QString skillFile(const Skill& skill)
{
    return QStringLiteral("---\nname: ") + skill.name + QStringLiteral("\ndescription: ")
           + frontMatterQuoted(skill.description) + QStringLiteral("\n---\n\n") + skill.instructions + u'\n';
}

QList<File> files(const QString& version, const Addresses& addresses)
{
    QList<File> list{
        {QStringLiteral(".claude-plugin/plugin.json"), manifest(version, addresses)},
        {QStringLiteral(".mcp.json"), mcpConfiguration(addresses)},
        {QStringLiteral("README.md"), readMe()},
    };
    for (const Skill& skill : skills())
        list.append({QStringLiteral("skills/") + skill.name + QStringLiteral("/SKILL.md"), skillFile(skill)});
    return list;
}

brisko::Result<QByteArray, Error> archive(const QList<File>& files)
{
    const auto failed = [](const QString& why) {
        return brisko::fail(Error{QStringLiteral("The plugin archive couldn't be made: ") + why + u'.'});
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        const QString why = zipError(&error);
        zip_error_fini(&error);
        return failed(why);
    }
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!zip) {
        const QString why = zipError(&error);
        zip_error_fini(&error);
        zip_source_free(buffer);
        return failed(why);
    }
    zip_error_fini(&error);
    // The buffer outlives the archive object: the archive's bytes are read from it after closing.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);

    std::vector<QByteArray> contents; // held until the archive is closed
    contents.reserve(std::size_t(files.size()));
    for (const File& file : files) {
        contents.push_back(file.contents.toUtf8());
        const QByteArray name = (QStringLiteral("nalto/") + file.path).toUtf8();
        zip_source_t* source = zip_source_buffer(zip, contents.back().constData(), zip_uint64_t(contents.back().size()), 0);
        if (!source || zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            const QString why = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            return failed(why);
        }
    }
    if (zip_close(zip) < 0) {
        const QString why = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return failed(why);
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) < 0)
        return failed(QStringLiteral("its size could not be read"));
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    if (read < 0 || zip_uint64_t(read) != stat.size)
        return failed(QStringLiteral("it could not be read back"));
    return bytes;
}

brisko::Status<Error> write(const QString& destination, const QString& version, const Addresses& addresses)
{
    const auto bytes = archive(files(version, addresses));
    if (!bytes)
        return brisko::fail(bytes.error());
    // Written whole beside the destination, then renamed over it: an earlier archive is replaced only
    // by a complete one. A document the user keeps: its mode is what the umask allows.
    if (const int code = platform::posix::writeFileAtomically(destination, *bytes, 0666); code != 0)
        return brisko::fail(Error{QStringLiteral("The plugin couldn't be saved to \u201C") + destination
                                  + QStringLiteral("\u201D: ") + QString::fromLocal8Bit(std::strerror(code)) + u'.'});
    return {};
}

} // namespace ClaudePlugin
