#include "nalto/mcp/app_identities.h"

#include "nalto/files/data_directory.h"
#include "nalto/mcp/meeting_tool.h"
#include "nalto/system/app_settings.h"
#include "base/app_version.h"
#include "platform/defaults/user_defaults.h"

#include "account_build.h"

#include <QStringList>

namespace AppIdentities {

namespace {

QString instructions()
{
    using namespace MeetingTools::Cautions;
    return QStringLiteral(
               "Nalto records the user's meetings on this computer and transcribes them on device. Use list_meetings "
               "to find meetings by date or title, get_meeting for one meeting's details, speakers and summary, "
               "get_transcript for its transcript (page with nextCursor), and search_meetings to find what was said. "
               "Only finished meetings are available. The speaker marked as me (isMe, or \"(me)\" after the name) is "
               "the user; other speakers are named as the user named them in Nalto, or \"Speaker N\". ")
           + transcript() + u' ' + people()
           + QStringLiteral(" list_dictionary, add_dictionary_terms and remove_dictionary_terms manage the user's "
                            "dictionary of names and terms that Nalto repairs by sound in transcripts. ")
           + dictionary()
           + QStringLiteral(" rename_speaker and correct_text fix a transcript: name a speaker the user identifies, "
                            "or correct misheard words. update_summary replaces a meeting's summary with a corrected "
                            "one, and update_summary's onScreen or update_on_screen its On screen facts. ")
           + correction()
           + QStringLiteral(" get_meeting lists the files attached to a meeting and get_attachment reads one as text "
                            "or as an image; ask for a page or a region when small print is hard to read. ")
           + attachment();
}

brisko::MCPPrompt::Argument meetingArgument()
{
    return {QStringLiteral("meeting"),
            QStringLiteral("Which meeting: its title, a date or part of what was said. Leave empty for the latest."),
            false};
}

} // namespace

QString meetingPhrase(const QMap<QString, QString>& arguments)
{
    const auto meeting = arguments.constFind(QStringLiteral("meeting"));
    if (meeting != arguments.constEnd())
        return QStringLiteral("the meeting the user describes as \u201C") + *meeting + QChar(0x201D);
    return QStringLiteral("the user's most recent finished meeting");
}

QString summarizePrompt(const QMap<QString, QString>& arguments)
{
    return summarizePromptFor(meetingPhrase(arguments));
}

QString summarizePromptFor(const QString& meeting)
{
    const QStringList lines{
        QStringLiteral("Summarize ") + meeting + QStringLiteral(" from Nalto."),
        QString(),
        QStringLiteral("1. Find it with list_meetings or search_meetings (newest first), then read it with get_meeting "
                       "and get_transcript, every page."),
        QStringLiteral("2. Read every attachment get_meeting lists with get_attachment: slides, documents and "
                       "screenshots often hold what the call only refers to. If reading attachments is turned off, say "
                       "so, summarize from the transcript and write no On screen."),
        QStringLiteral("3. Write four sections: Overview (two or three sentences), Key points, Decisions, Action "
                       "items. Name people as the transcript does; the speaker marked (me) is the user. Start each "
                       "action item with its owner. Write \"None\" for an empty section rather than guessing. The "
                       "summary is about what was said; put what only the files show in On screen instead."),
        QStringLiteral("4. If the meeting has attachments, also write On screen: facts the files show that nobody "
                       "said aloud and that matter for the discussion (numbers, names, dates, statuses, ticket IDs), "
                       "one full sentence per line as \"- [mm:ss] fact\", with the time the file was added from "
                       "get_meeting's `at` (leave the time out for a file added after the call). Where a file and what "
                       "was said disagree, add a line \"- [mm:ss] \u26A0 \" that quotes both. At most 40 lines; write "
                       "nothing rather than guess."),
        QStringLiteral("5. Turns marked (unclear) may be misheard: don't rest a point on one without saying so."),
        QString(),
        QStringLiteral("Show the summary and On screen. If get_meeting showed no summary, save yours to Nalto with "
                       "update_summary, as Markdown starting with \"## Overview\", with your On screen lines in its "
                       "`onScreen`, and say so; if that fails because corrections are off, say the user can turn them "
                       "on in Nalto. If the meeting already has a summary or On screen, say how yours differs and ask "
                       "before replacing either; to replace only On screen, use update_on_screen. "),
    };
    return lines.join(u'\n') + MeetingTools::Cautions::transcript();
}

QString reviewPrompt(const QMap<QString, QString>& arguments)
{
    return reviewPromptFor(meetingPhrase(arguments));
}

QString reviewPromptFor(const QString& meeting)
{
    const QStringList lines{
        QStringLiteral("Review the transcript of ") + meeting
            + QStringLiteral(" in Nalto for misheard words."),
        QString(),
        QStringLiteral("1. Read it with get_transcript in format segments, which gives each segment's confidence, and "
                       "read the dictionary with list_dictionary. get_meeting lists the attendees and participants, "
                       "whose names are often what was misheard."),
        QStringLiteral("2. List the unclear segments (unclear is true, or confidence is low) with their time and what "
                       "was most likely said."),
        QStringLiteral("3. Find names, products and terms that look misheard: spelled several ways, or close to an "
                       "attendee's name or a dictionary term."),
        QStringLiteral("4. Suggest dictionary lines: `Term` for a new name, or `Term = heard | heard` for one "
                       "transcribed as something else. Only proper names, product names and jargon, never common words "
                       "as heard forms, and none already listed."),
        QString(),
        QStringLiteral("Show the findings and suggestions as a list and change nothing. Only for the ones the user "
                       "confirms, add terms with add_dictionary_terms and fix text with correct_text. "),
    };
    return lines.join(u'\n') + MeetingTools::Cautions::transcript();
}

const brisko::MCPServerIdentity& server()
{
    static const brisko::MCPServerIdentity identity{
        QStringLiteral("Nalto"),
        QStringLiteral("nalto"),
        versionLabel().value_or(QStringLiteral("dev")),
        QStringLiteral("app.nalto"),
        QUrl::fromLocalFile(DataDirectory::url(QStringLiteral("mcp.sock"))),
        clientMetaKey,
        QStringLiteral("Settings \u2192 MCP"),
        false, // no settings window yet
    };
    return identity;
}

const brisko::MCPCatalog& catalog()
{
    static const brisko::MCPCatalog value = [] {
        brisko::MCPCatalog c;
        c.instructions = instructions();
        for (MeetingTool tool : MeetingTools::allTools)
            c.toolDefinitions.append(MeetingTools::definition(tool));
        c.prompts = {
            {QStringLiteral("summarize_meeting"),
             QStringLiteral("Summarize a meeting"),
             QStringLiteral("Writes a summary of a meeting from its transcript, with decisions and action items."),
             {meetingArgument()},
             summarizePrompt},
            {QStringLiteral("review_transcript"),
             QStringLiteral("Review a transcript"),
             QStringLiteral("Finds misheard words in a meeting's transcript and suggests names and terms for Nalto's "
                            "dictionary."),
             {meetingArgument()},
             reviewPrompt},
        };
        return c;
    }();
    return value;
}

const brisko::MCPServer& mcpServer()
{
    static const brisko::MCPServer value(server(), catalog());
    return value;
}

QUrl builtAccountServiceURL()
{
    return QUrl(QString::fromUtf8(AccountBuild::serviceURL), QUrl::StrictMode);
}

QString builtWebHost()
{
    return QString::fromUtf8(AccountBuild::webHost);
}

QString builtHardwareSalt()
{
    return QString::fromUtf8(AccountBuild::hardwareSalt);
}

QUrl accountServiceURL(const std::optional<QUrl>& developerSetting, bool devBuild)
{
    if (devBuild && developerSetting)
        return *developerSetting;
    return builtAccountServiceURL();
}

brisko::RelayIdentity relay(const platform::UserDefaults& defaults)
{
    return brisko::RelayIdentity{
        accountServiceURL(AppSettings::accountServiceBaseURL(defaults), isDevBuild()),
        builtWebHost(),
        QStringLiteral("nalto.relay.v1"),
        QStringLiteral("nalto.mcp"),
        QStringLiteral("app.nalto"),
        QStringLiteral("nalto.remote"),
        std::nullopt,
    };
}

brisko::RelayTexts relayTexts(const platform::UserDefaults& defaults)
{
    return brisko::RelayTexts::from(server(), relay(defaults));
}

brisko::AccountIdentity account(const platform::UserDefaults& defaults)
{
    const brisko::RelayIdentity identity = relay(defaults);
    return brisko::AccountIdentity{identity, identity.baseURL, QStringLiteral("nalto"), builtHardwareSalt(),
                                   server().appName};
}

} // namespace AppIdentities
