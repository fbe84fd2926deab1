// The write tools end to end through the bridge: the dictionary tools over a real settings file, and
// the corrections of a meeting's speakers, turns, summary and On screen text over the store file.
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "store_file_sql.h"
#include "test_env.h"
#include "tool_fixture.h"

#include <map>

using namespace mcptest;

namespace {

const QByteArray initialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"claude-ai","version":"1"}}})";
const QString saveFailed = QStringLiteral("Nalto couldn't save the change. Try again.");
const QString correctionsOff = QStringLiteral(
    "Transcript corrections are turned off. The user can turn on “Let AI apps correct transcripts” in Nalto Settings → MCP.");
const QString onScreenOff = QStringLiteral(
    "On screen can't be written while reading attachments is turned off; nothing was saved. The user can turn on "
    "“Let AI apps read attachments” in Nalto Settings → MCP. A summary alone can still be saved with update_summary "
    "without onScreen.");

QJsonObject turn(double start, const char* track, const char* speaker, const QString& text)
{
    return QJsonObject{{"start", start}, {"end", start + 3}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

class WriteTools : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        corrections = true;
        userName = QStringLiteral(" Dana ");
        library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{
            {"key", "names"}, {"title", "Names"}, {"start", "2026-09-20T08:00:00Z"}, {"seconds", 600},
            {"speakerNames", QJsonObject{{"Speaker 1", "Anna"}, {"Speaker 2", "ben"}}},
            {"turns", QJsonArray{turn(5, "remote", "Speaker 1", "Hello from Anna."),
                                 turn(12.3, "remote", "Speaker 2", "Ben speaking here."),
                                 turn(12.4, "remote", "Speaker 3", "Third voice at twelve four."),
                                 turn(20, "mic", "Me", "Dana talking."),
                                 turn(30, "remote", "Speaker 4", "Another line to fix.")}},
            {"summary", QJsonObject{{"text", "## Overview\n\n@S1 planned."}, {"tokens", QJsonObject{{"@S1", QJsonArray{"Speaker 1"}}}}}},
            {"onScreen", QJsonObject{{"text", "- [00:10] A slide"}}}}}}});
        id = brisko::uuidText(library->id("names"));
    }

    QJsonObject with(QJsonObject arguments) const
    {
        arguments.insert("id", id);
        return arguments;
    }

    // Tool calls through one bridge that first says it is Claude; the results in order.
    QList<QJsonObject> asClaude(const QString& tool, const QList<QJsonObject>& arguments)
    {
        QList<QByteArray> lines{initialize};
        for (qsizetype i = 0; i < arguments.size(); ++i)
            lines << request(int(i + 1), tool, with(arguments[i]));
        QList<QJsonObject> results;
        for (const QJsonObject& answer : bridge(lines).mid(1))
            results << answer.value("result").toObject();
        return results;
    }

    std::shared_ptr<MeetingSession> meeting() { return library->meeting(library->id("names")); }
    QStringList texts()
    {
        QStringList out;
        for (const auto& segment : meeting()->sortedSegments())
            out << segment->text();
        return out;
    }

    QString id;
};

QJsonObject content(const QJsonObject& result)
{
    return result.value("structuredContent").toObject();
}

} // namespace

TEST_F(WriteTools, TheCorrectionsSwitchIsReadAtEveryCallAndGuardsEverything)
{
    platform::UserDefaults settings(testsupport::freshDir() + "/Nalto.conf");
    readCorrections = [&] { return AppSettings::mcpCorrectionsEnabled(settings); };
    attachments = false;
    const QList<QJsonObject> off = calls("rename_speaker", {{}, with({{"speaker", "Anna"}, {"name", "Ann"}})});
    ASSERT_EQ(off.size(), 2);
    for (const QJsonObject& result : off)
        EXPECT_EQ(text(result), correctionsOff);
    for (const char* tool : {"correct_text", "update_summary", "update_on_screen"})
        EXPECT_EQ(text(call(tool, {})), correctionsOff) << tool;

    // Switched on in the settings while the tools run: the very next call goes through.
    settings.set(QString(AppSettings::Key::mcpCorrectionsEnabled), true);
    const QList<QJsonObject> on = calls("update_summary", {with({{"summary", "## Overview\n\nOn."}, {"onScreen", QJsonValue::Null}}),
                                                           with({{"summary", "## Overview\n\nOn."}})});
    ASSERT_EQ(on.size(), 2);
    EXPECT_EQ(text(on[0]), onScreenOff);
    EXPECT_EQ(content(on[1]), (QJsonObject{{"updated", true}, {"onScreenUpdated", false}}));
    EXPECT_EQ(text(call("update_on_screen", with({{"onScreen", ""}}))), onScreenOff);
    EXPECT_EQ(text(call("update_on_screen", with({}))), onScreenOff);
    readCorrections = {};
}

TEST_F(WriteTools, RenameSpeaker)
{
    const QString asUser = "Another speaker can't be named as the user: the user's own words are on their microphone track.";
    const QString ownTrack = "The user's own track can't be renamed.";
    struct Case {
        QJsonObject arguments;
        QJsonObject result; // empty: the error below
        QString error = {};
    };
    const QString eighty(80, u'n'), eightyOne(81, u'n');
    const QList<Case> cases{
        // Another remote voice already shows "ben": a merge.
        {{{"speaker", "anna"}, {"name", "Ben"}}, {{"labels", QJsonArray{"Speaker 1"}}, {"name", "Ben"}, {"merged", true}}},
        // Both show Ben now; null clears the naming of the label asked for.
        {{{"speaker", "Speaker 1"}, {"name", QJsonValue::Null}},
         {{"labels", QJsonArray{"Speaker 1"}}, {"name", QJsonValue::Null}, {"merged", false}}},
        {{{"speaker", "Speaker 3"}, {"name", "  " + eighty + " "}},
         {{"labels", QJsonArray{"Speaker 3"}}, {"name", eighty}, {"merged", false}}},
        {{{"speaker", "Speaker 4"}, {"name", eightyOne}}, {}, "`name` must be at most 80 characters."},
        {{{"speaker", "Speaker 4"}, {"name", "mE"}}, {}, asUser},
        {{{"speaker", "Speaker 4"}, {"name", "DANA"}}, {}, asUser},
        {{{"speaker", "Speaker 4"}, {"name", 5}}, {}, "`name` must be a string, or null to clear it."},
        {{{"speaker", "dana"}, {"name", "Zed"}}, {}, ownTrack},
        {{{"speaker", "Me"}}, {}, ownTrack},
        {{{"speaker", "Nobody"}}, {}, "No speaker by that name or label in this meeting; get_meeting lists them."},
        {{{"speaker", " \n"}}, {}, "`speaker` is required: a speaker's name from get_meeting, or one of its labels."},
        {{{"speaker", "Speaker 4"}, {"name", "Zed"}}, {{"labels", QJsonArray{"Speaker 4"}}, {"name", "Zed"}, {"merged", false}}},
    };
    QList<QJsonObject> arguments;
    for (const Case& c : cases)
        arguments << c.arguments;
    const QList<QJsonObject> results = asClaude("rename_speaker", arguments);
    ASSERT_EQ(results.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QJsonDocument(cases[i].arguments).toJson(QJsonDocument::Compact).toStdString());
        if (cases[i].error.isEmpty())
            EXPECT_EQ(content(results[i]), cases[i].result) << text(results[i]).toStdString();
        else
            EXPECT_EQ(text(results[i]), cases[i].error);
    }

    // The history names the AI app; a call without a client's name leaves it out.
    // Joining another voice's name makes the summary's speakers out of date.
    EXPECT_EQ(content(call("rename_speaker", with({{"speaker", "Zed"}, {"name", "ben"}}))),
              (QJsonObject{{"labels", QJsonArray{"Speaker 4"}}, {"name", "ben"}, {"merged", true}}));
    std::map<QString, RevisionAuthor> authorOf;
    for (const auto& revision : meeting()->sortedRevisions())
        if (revision->field() == TranscriptRevision::Kind::speakerName && revision->newValue())
            authorOf.insert_or_assign(*revision->newValue(), revision->author());
    EXPECT_EQ(authorOf.size(), 4u);
    EXPECT_EQ(authorOf.at("Ben"), RevisionAuthor::assistant(QString("Claude")));
    EXPECT_EQ(authorOf.at("ben"), RevisionAuthor::assistant(std::nullopt));

    const QJsonObject details = content(call("get_meeting", {{"id", id}}));
    QStringList names;
    for (const QJsonValue& speaker : details.value("speakers").toArray())
        names << speaker.toObject().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Speaker 1", "ben", eighty, "Dana"})) << names.join(", ").toStdString().c_str();
    EXPECT_EQ(details.value("summaryStatus"), "stale");
}

TEST_F(WriteTools, CorrectText)
{
    const QString longText(2001, u'w');
    QJsonArray tooMany;
    for (int i = 0; i < 51; ++i)
        tooMany.append(QJsonObject{{"start", 5}, {"expectedText", "Hello from Anna."}, {"text", "Hi."}});
    const QList<QJsonObject> results = asClaude("correct_text", {
        {{"edits", QJsonArray{}}},
        {{"edits", tooMany}},
        {{"edits", QJsonArray{
            QJsonObject{{"start", 12.34}, {"expectedText", "Ben speaking here."}, {"text", "Ben is speaking here."}},
            QJsonObject{{"start", 12.34}, {"expectedText", "Ben speaking here."}, {"text", "Ben again."}},
            QJsonObject{{"start", 12.44}, {"expectedText", " Third voice at twelve four.\n"}, {"text", "  Third voice at twelve four. "}},
            QJsonObject{{"start", 12.44}, {"expectedText", "Third voice at twelve four."}, {"text", "Third voice at 12.4."}},
            QJsonObject{{"start", "5"}, {"expectedText", "Hello from Anna."}, {"text", "Hi."}},
            QJsonObject{{"start", 99}, {"expectedText", "Hello from Anna."}, {"text", "Hi."}},
            QJsonObject{{"start", 5.04}, {"expectedText", "Hello from Ana."}, {"text", "Hi."}},
            QJsonObject{{"start", 5}, {"expectedText", "Hello from Anna."}, {"text", " \n "}},
            QJsonObject{{"start", 5}, {"expectedText", "Hello from Anna."}, {"text", longText}},
            "not an edit",
        }}},
    });
    ASSERT_EQ(results.size(), 3);
    for (int i : {0, 1})
        EXPECT_EQ(text(results[i]), "`edits` must be a list of 1 to 50 edits.") << i;
    const auto row = [](double start, const char* status, const QString& message = {}) {
        QJsonObject out{{"start", start}, {"status", status}};
        if (!message.isEmpty())
            out.insert("message", message);
        return out;
    };
    const QString shape = "Each edit needs `start` (a number), `expectedText` and `text` (strings).";
    EXPECT_EQ(content(results[2]),
              (QJsonObject{{"applied", 2},
                           {"results", QJsonArray{
                                           row(12.3, "applied"),
                                           row(12.3, "invalid", "Only one edit per segment per call."),
                                           row(12.4, "unchanged"),
                                           row(12.4, "applied"),
                                           row(0, "invalid", shape),
                                           row(99, "notFound", "No segment starts there; take starts from get_transcript with format segments."),
                                           row(5, "stale", "The segment's text isn't what you expected; it may have changed since you read it. Read it again."),
                                           row(5, "invalid", "`text` can't be empty: corrections change words, they don't delete turns."),
                                           row(5, "invalid", "`text` must be at most 2000 characters."),
                                           row(0, "invalid", shape),
                                       }}}))
        << text(results[2]).toStdString();
    EXPECT_EQ(texts(), (QStringList{"Hello from Anna.", "Ben is speaking here.", "Third voice at 12.4.", "Dana talking.",
                                    "Another line to fix."}));

    // The transcript shows who edited and when, in the user's zone.
    const QJsonArray segments =
        content(call("get_transcript", {{"id", id}, {"format", "segments"}})).value("segments").toArray();
    EXPECT_EQ(segments[1].toObject().value("edited"),
              (QJsonObject{{"by", "assistant"}, {"client", "Claude"}, {"at", "2026-09-21T16:13:20+02:00"}}));
    EXPECT_EQ(segments[0].toObject().value("edited"), QJsonValue::Null);

    // A save that fails at the second turn changes no turn at all.
    storetest::runSql(DataDirectory::storeURL(),
                      "CREATE TRIGGER refuse BEFORE UPDATE ON TranscriptSegment WHEN NEW.text = 'Another line, fixed.' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const QJsonObject refused = call("correct_text", with({{"edits", QJsonArray{
        QJsonObject{{"start", 5}, {"expectedText", "Hello from Anna."}, {"text", "Hi from Anna."}},
        QJsonObject{{"start", 30}, {"expectedText", "Another line to fix."}, {"text", "Another line, fixed."}}}}}));
    EXPECT_EQ(text(refused), saveFailed);
    EXPECT_TRUE(refused.value("isError").toBool());
    storetest::runSql(DataDirectory::storeURL(), "DROP TRIGGER refuse");
    EXPECT_EQ(texts(), (QStringList{"Hello from Anna.", "Ben is speaking here.", "Third voice at 12.4.", "Dana talking.",
                                    "Another line to fix."}));
}

TEST_F(WriteTools, UpdateSummaryAndOnScreen)
{
    const QString start = "summary must start with \"## Overview\", like the one get_meeting returns.";
    const QString filler = "## Overview\n\n";
    const auto tooMany = [] {
        QStringList lines;
        for (int i = 0; i < 41; ++i)
            lines << QStringLiteral("- [00:%1] Fact %2").arg(i + 10).arg(i);
        return lines.join('\n');
    }();
    const QString pastTheEnd = "- [00:10] Fine\n- [11:01] Too late";
    const auto onScreenError = [](const QString& text) {
        return "onScreen: " + OnScreenText::validated(text, 600).error().description();
    };
    struct Case {
        const char* tool;
        QJsonObject arguments;
        QJsonObject result;
        QString error = {};
    };
    const QList<Case> cases{
        {"update_summary", {{"summary", "\n   \n## Overview\n\nNew plan."}}, {{"updated", true}, {"onScreenUpdated", false}}},
        {"update_summary", {{"summary", "## Overview\n\nNew plan. "}}, {{"updated", false}, {"onScreenUpdated", false}}},
        {"update_summary", {{"summary", "# Overview\n\nPlan."}}, {}, start},
        {"update_summary", {{"summary", "## overview\n\nPlan."}}, {}, start},
        {"update_summary", {{"summary", "## Overview\n\nPlan <think>hidden</think> here."}}, {}, start},
        {"update_summary", {{"summary", "<think>x</think>\n## Overview\n\nPlan."}}, {}, start},
        {"update_summary", {{"summary", "## Overview\n\nA lone <think> stays."}}, {{"updated", true}, {"onScreenUpdated", false}}},
        {"update_summary", {{"summary", filler + QString(20000 - filler.size(), u'a')}}, {{"updated", true}, {"onScreenUpdated", false}}},
        {"update_summary", {{"summary", filler + QString(20001 - filler.size(), u'a')}}, {}, "summary is longer than 20000 characters."},
        {"update_summary", {{"summary", " "}}, {}, "summary is required: the whole summary as Markdown."},
        {"update_summary", {{"summary", "# bad"}, {"onScreen", 5}}, {}, start},
        {"update_summary", {{"summary", "## Overview\n\nOk."}, {"onScreen", 5}}, {}, "onScreen must be a string of lines."},
        {"update_summary", {{"summary", "## Overview\n\nDana (me) will send it."}, {"onScreen", "- [00:20] Dana (me) showed a chart"}},
         {{"updated", true}, {"onScreenUpdated", true}}},
        {"update_on_screen", {{"onScreen", tooMany}}, {}, onScreenError(tooMany)},
        {"update_on_screen", {{"onScreen", pastTheEnd}}, {}, onScreenError(pastTheEnd)},
        {"update_on_screen", {}, {}, "onScreen is required: every line as \"- [mm:ss] fact\", or an empty string."},
        {"update_on_screen", {{"onScreen", ""}}, {{"updated", true}}},
    };
    QList<QByteArray> lines{initialize};
    for (qsizetype i = 0; i < cases.size(); ++i)
        lines << request(int(i + 1), cases[i].tool, with(cases[i].arguments));
    const QList<QJsonObject> answers = bridge(lines).mid(1);
    ASSERT_EQ(answers.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QJsonDocument(cases[i].arguments).toJson(QJsonDocument::Compact).left(200).toStdString());
        const QJsonObject result = answers[i].value("result").toObject();
        if (cases[i].error.isEmpty())
            EXPECT_EQ(content(result), cases[i].result) << text(result).toStdString();
        else
            EXPECT_EQ(text(result), cases[i].error);
    }
    // "(me)" marks come off before storing.
    QStringList stored;
    for (const auto& revision : meeting()->sortedRevisions())
        if (revision->newValue() && (revision->field() == TranscriptRevision::Kind::summary
                                     || revision->field() == TranscriptRevision::Kind::onScreen))
            stored << *revision->newValue();
    EXPECT_TRUE(stored.contains("## Overview\n\nDana will send it.")) << stored.join(" | ").toStdString();
    EXPECT_TRUE(stored.contains("- [00:20] Dana showed a chart")) << stored.join(" | ").toStdString();
    EXPECT_FALSE(stored.join('\n').contains("(me)"));
    const QJsonObject before = content(call("get_meeting", {{"id", id}}));

    // A failure at the On screen step saves neither text.
    storetest::runSql(DataDirectory::storeURL(),
                      "CREATE TRIGGER refuse BEFORE UPDATE ON MeetingSession WHEN NEW.onScreenMarkdown IS NOT "
                      "OLD.onScreenMarkdown BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(text(call("update_summary", with({{"summary", "## Overview\n\nNever saved."}, {"onScreen", "- [00:30] Nor this"}}))),
              saveFailed);
    storetest::runSql(DataDirectory::storeURL(), "DROP TRIGGER refuse");
    const QJsonObject after = content(call("get_meeting", {{"id", id}}));
    EXPECT_EQ(after.value("summary"), before.value("summary"));
    EXPECT_EQ(after.value("onScreen"), before.value("onScreen"));
    EXPECT_EQ(after.value("onScreen"), "");
}

TEST_F(WriteTools, DictionaryToolsRewriteTheStoredText)
{
    const QString path = testsupport::freshDir() + "/Nalto.conf";
    platform::UserDefaults defaults(path);
    defaults.set(QString(AppSettings::Key::glossary), "Worcester = Wooster, Nalto");
    readDictionary = [&] { return AppSettings::dictionaryLines(defaults); };
    writeDictionary = [&](const QStringList& lines) { AppSettings::saveDictionaryLines(defaults, lines); };
    const QString heardForm = "A heard form must sound like its term, be at most four words and not only common words, "
                              "since Nalto rewrites it everywhere. Leave out forms that don't.";
    QJsonArray many;
    for (int i = 0; i < 51; ++i)
        many.append(QStringLiteral("Term%1").arg(i));
    struct Case {
        const char* tool;
        QJsonArray terms;
        QJsonObject result;
        QString error = {};
    };
    const QList<Case> cases{
        {"add_dictionary_terms", {"nalto"}, {{"added", QJsonArray{}}, {"extended", QJsonArray{}}, {"alreadyListed", QJsonArray{"Nalto"}}, {"total", 2}}},
        {"add_dictionary_terms", {"worcester = Worster"}, {{"added", QJsonArray{}}, {"extended", QJsonArray{"Worcester = Wooster | Worster"}}, {"alreadyListed", QJsonArray{}}, {"total", 2}}},
        {"add_dictionary_terms", {"Zoë = Zoey", "zoë = Zowie"}, {{"added", QJsonArray{"Zoë = Zoey | Zowie"}}, {"extended", QJsonArray{}}, {"alreadyListed", QJsonArray{}}, {"total", 3}}},
        {"remove_dictionary_terms", {"Worcester = Worster"}, {{"removed", QJsonArray{"Worcester = Worster"}}, {"notListed", QJsonArray{}}, {"total", 3}}},
        {"remove_dictionary_terms", {"Kafka"}, {{"removed", QJsonArray{}}, {"notListed", QJsonArray{"Kafka"}}, {"total", 3}}},
        {"add_dictionary_terms", many, {}, "`terms` is required: a list of 1 to 50 names or terms."},
        {"add_dictionary_terms", {"Alpha", "Beta", "Gamma", "Delta", "Bad, item"}, {}, "A term can't contain commas, semicolons or line breaks; send each name or term as its own item."},
        {"add_dictionary_terms", {"   "}, {}, "Every term must be 1 to 100 characters."},
        {"add_dictionary_terms", {"Kubernetes = the and"}, {}, heardForm},
        {"remove_dictionary_terms", {"Worcester = one two three four five"}, {}, heardForm},
    };
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < cases.size(); ++i)
        lines << request(int(i), cases[i].tool, QJsonObject{{"terms", cases[i].terms}});
    const QList<QJsonObject> answers = bridge(lines);
    ASSERT_EQ(answers.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QJsonDocument(cases[i].terms).toJson(QJsonDocument::Compact).left(200).toStdString());
        const QJsonObject result = answers[i].value("result").toObject();
        if (cases[i].error.isEmpty())
            EXPECT_EQ(content(result), cases[i].result) << text(result).toStdString();
        else
            EXPECT_EQ(text(result), cases[i].error);
    }
    // The canonical lines joined by line feeds, as another process finds them in the file.
    defaults.sync();
    EXPECT_EQ(platform::UserDefaults(path).stringValue(QString(AppSettings::Key::glossary)),
              QString("Nalto\nWorcester = Wooster\nZoë = Zoey | Zowie"));
    EXPECT_EQ(content(call("list_dictionary", {})),
              (QJsonObject{{"total", 3}, {"terms", QJsonArray{"Nalto", "Worcester = Wooster", "Zoë = Zoey | Zowie"}}}));
    readDictionary = {};
    writeDictionary = {};
}
