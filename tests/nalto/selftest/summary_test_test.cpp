// The summary self-test on a store copy written through the app's own store: in process with a
// scripted summarizer, and the built program with a tiny model whose every reply is "## Overview".
#include "nalto/files/data_directory.h"
#include "nalto/selftest/summary_test.h"
#include "nalto/selftest/tap_self_test.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/session_store.h"
#include "nalto/summaries/summary_model.h"

#include "gguf_models.h"
#include "self_test_run.h"
#include "test_env.h"

#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace TapSelfTest;
using namespace selftesttest;

namespace {

class ScriptedSummarizer : public Summarizer {
public:
    QString second;
    QString title;

    QString modelName() const override { return QStringLiteral("Scripted"); }
    LocalModel::Family family() const override { return LocalModel::Family::qwen; }
    brisko::Result<Replies, SummarizerError> run(const QString&, const QString&,
                                                  const std::function<QString(const QString&)>& followUp,
                                                  const std::optional<QString>& titlePrompt, std::stop_token) override
    {
        const QString first = QStringLiteral("- None");
        (void)followUp(first);
        Replies replies{first, second, std::nullopt, {}};
        if (titlePrompt)
            replies.title = title;
        return replies;
    }
};

QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

// A store with one meeting of two turns, written as the app writes it; the path and the meeting's id.
std::pair<QString, QString> writeStore(const QString& path)
{
    auto opened = objectstore::Container::open(path, makeMeetingSchema());
    EXPECT_TRUE(opened.ok());
    if (!opened)
        return {};
    std::unique_ptr<objectstore::Container> container = std::move(opened).value();
    QString id;
    {
        SessionStore store(container->mainContext());
        auto meeting = store.createSession(Platform::Zoom, TranscriptionLocale::enUS);
        EXPECT_TRUE(meeting.ok());
        std::vector<MergedSegment> turns{
            {0, 4, QStringLiteral("Me"), QStringLiteral("Let's ship the \"beta\" on Friday."), AudioTrack::Mic, {}, {}},
            {4, 6, QStringLiteral("Speaker 1"), QStringLiteral("Agreed."), AudioTrack::Remote, {}, {}},
        };
        EXPECT_TRUE(store.reprocess(*meeting, turns, TranscriptionLocale::enUS,
                                    QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Anna")}})
                        .ok());
        EXPECT_TRUE(store.edits().rename(*meeting, QStringLiteral("Release sync")).ok());
        id = (*meeting)->id().toString(QUuid::WithoutBraces).toUpper();
    }
    container.reset();
    return {path, id};
}

class SummaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        copy = writeStore(testsupport::freshDir() + "/copy.store");
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + "/Nalto.conf");
        defaults->set(QStringLiteral("userName"), QStringLiteral("Robin"));
        environment.liveStore = testsupport::freshDir() + "/default.store";
        QFile(environment.liveStore).open(QIODevice::WriteOnly);
        environment.modelsFolder = testsupport::freshDir();
        environment.defaults = defaults.get();
        environment.summarizer = [this](const QString& modelFile, const LocalModel& entry) {
            usedFile = modelFile;
            usedEntry = entry.id;
            auto scripted = std::make_unique<ScriptedSummarizer>();
            scripted->second = second;
            scripted->title = title;
            return scripted;
        };
    }

    QString run(const QStringList& arguments)
    {
        QString report;
        runOnMainLoop([&](std::function<void(int)> done) {
            return runSummaryTest(arguments, environment, [&report, done](const QString& text) {
                report = text;
                done(0);
            });
        });
        return report;
    }

    std::pair<QString, QString> copy;
    std::unique_ptr<platform::UserDefaults> defaults;
    SummaryTestEnvironment environment;
    QString second = QStringLiteral("<think>Who said what?</think>\n## Overview\n@ME and @S1 ship the beta on Friday.\n");
    QString title = QStringLiteral("@S1");
    QString usedFile;
    QString usedEntry;
};

} // namespace

TEST_F(SummaryTest, WritesTheSevenSectionsAndLeavesTheCopyAsItWas)
{
    const QByteArray before = digest(copy.first);
    const QString model = testsupport::freshDir();
    const QString report = run({copy.first, copy.second, model});
    QFile golden(QStringLiteral(NALTO_SUMMARY_GOLDEN));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.toStdString(), golden.readAll().toStdString());
    EXPECT_EQ(usedFile, model) << "a folder without a model file is handed on as it is";
    EXPECT_EQ(digest(copy.first), before);
}

TEST_F(SummaryTest, AnOverviewOnlyInsideThinkingIsNoSummary)
{
    second = QStringLiteral("<think>## Overview\nmaybe</think>\nNothing to say.");
    EXPECT_EQ(run({copy.first, copy.second, testsupport::freshDir()}),
              "Failed: The model's reply wasn't a summary. Try Regenerate.\n");
}

TEST_F(SummaryTest, TheModelComesFromTheSettingOrIsTheFirstCatalogueEntry)
{
    struct Case {
        std::optional<QVariant> stored;
        QString entry;
    } cases[] = {
        {std::nullopt, "qwen3.5-9b"},
        {QVariant(QStringLiteral("no-such-model")), "qwen3.5-9b"},
        {QVariant(42), "qwen3.5-9b"},
        {QVariant(LocalModel::all().back().id), LocalModel::all().back().id},
    };
    for (const Case& c : cases) {
        if (c.stored)
            defaults->set(QStringLiteral("summaryModel"), *c.stored);
        else
            defaults->remove(QStringLiteral("summaryModel"));
        EXPECT_EQ(summaryTestModel(*defaults).id, c.entry);
    }

    // Two arguments take the downloaded model, and none is downloaded here.
    defaults->remove(QStringLiteral("summaryModel"));
    EXPECT_EQ(run({copy.first, copy.second}),
              "Failed: The summary model isn't downloaded. Turn them on in Settings \u2192 Summaries.\n");
    EXPECT_TRUE(usedEntry.isEmpty());
}

TEST_F(SummaryTest, RefusesTheAppsOwnStoreUnderEveryNameAndBadArguments)
{
    // The live store is a real store, so that only the check can keep the test out of it.
    writeStore(environment.liveStore + ".tmp");
    ASSERT_TRUE(QFile::remove(environment.liveStore));
    ASSERT_TRUE(QFile::rename(environment.liveStore + ".tmp", environment.liveStore));
    const QByteArray live = digest(environment.liveStore);
    const QString folder = QFileInfo(environment.liveStore).path();
    const QString name = QFileInfo(environment.liveStore).fileName();
    const QString links = testsupport::freshDir();
    ASSERT_EQ(::symlink(QFile::encodeName(environment.liveStore).constData(),
                        QFile::encodeName(links + "/symlink.store").constData()),
              0);
    ASSERT_EQ(::link(QFile::encodeName(environment.liveStore).constData(),
                     QFile::encodeName(links + "/hardlink.store").constData()),
              0);
    const QString missing = testsupport::freshDir() + "/missing.store";
    const QString id = copy.second;

    struct Case {
        QStringList arguments;
        QString starts;
    } cases[] = {
        {{}, "Failed: The summary test needs"},
        {{copy.first}, "Failed: The summary test needs"},
        {{copy.first, "not-an-id"}, "Failed: \u201cnot-an-id\u201d isn\u2019t a meeting\u2019s identifier."},
        {{copy.first, "{" + id + "}"}, "Failed: \u201c{"},
        {{missing, id}, "Failed: The file \u201cmissing.store\u201d doesn\u2019t exist."},
        {{environment.liveStore, id}, "Failed: \u201cdefault.store\u201d is the app\u2019s own meeting store"},
        {{links + "/symlink.store", id}, "Failed: \u201csymlink.store\u201d is the app\u2019s own meeting store"},
        {{links + "/hardlink.store", id}, "Failed: \u201chardlink.store\u201d is the app\u2019s own meeting store"},
        {{folder + "//" + name, id}, "Failed: \u201cdefault.store\u201d is the app\u2019s own meeting store"},
        {{folder + "/../" + QFileInfo(folder).fileName() + "/" + name, id},
         "Failed: \u201cdefault.store\u201d is the app\u2019s own meeting store"},
        {{copy.first, QUuid::createUuid().toString(QUuid::WithoutBraces)}, "Failed: No meeting with the identifier "},
    };
    for (const Case& c : cases) {
        const QString report = run(c.arguments);
        EXPECT_TRUE(report.startsWith(c.starts)) << report.toStdString();
        EXPECT_TRUE(report.endsWith(u'\n') && report.count(u'\n') == 1) << report.toStdString();
    }
    EXPECT_TRUE(usedEntry.isEmpty()) << "no summarizer was made";
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(digest(environment.liveStore), live);
    EXPECT_FALSE(QFileInfo::exists(environment.liveStore + "-wal"));
}

TEST(SummaryTestProgram, RunsTheRealRunnerOnATinyModel)
{
    const auto [store, id] = writeStore(testsupport::freshDir() + "/copy.store");
    const QByteArray before = digest(store);
    const QString model = testsupport::freshDir();
    // The model answers every turn with "## Overview" and the end of its turn, so that the run is short
    // and its report known but for the time taken.
    testsupport::ChatModelShape shape;
    shape.reply = {"##", "\u0120Overview", "<|im_end|>"};
    ASSERT_TRUE(testsupport::writeChatModel((model + "/tiny.gguf").toStdString(), shape));

    // The user's name comes from the program's own settings.
    platform::UserDefaults().set(QStringLiteral("userName"), QStringLiteral("Robin"));

    NaltoRun run = runNalto({"--summary-test", store, id, model});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QString report = QString::fromUtf8(fileBytes(reportLocation("summary-test.md")));
    report.replace(QRegularExpression(QStringLiteral("^(<!-- Release sync: )\\d+( s, )")), QStringLiteral("\\1N\\2"));
    EXPECT_EQ(report.toStdString(),
              "<!-- Release sync: N s, tokens [\"@S1\"], hints [\"@ME is Robin, the user.\", \"@S1 is Anna.\"] -->\n\n"
              "# Commitments as written\n\n## Overview\n\n"
              "# Commitments checked\n\n\n\n"
              "# Second reply\n\n## Overview\n\n"
              "# Title\n\nOverview\n\n"
              "# As stored\n\n## Overview\n\n"
              "# As shown\n\n## Overview\n");
    EXPECT_EQ(digest(store), before);

    // The flag alone takes over and fails in one line; the app does not start.
    run = runNalto({"--summary-test"});
    EXPECT_EQ(run.status, 0);
    const QByteArray alone = fileBytes(reportLocation("summary-test.md"));
    EXPECT_TRUE(alone.startsWith("Failed: ") && alone.count('\n') == 1) << alone.toStdString();
    EXPECT_TRUE(run.err.startsWith("Failed: "));

    // The app's own store through a link is refused and left as it was.
    writeStore(DataDirectory::storeURL());
    const QByteArray live = digest(DataDirectory::storeURL());
    const QString link = testsupport::freshDir() + "/link.store";
    ASSERT_EQ(::symlink(QFile::encodeName(DataDirectory::storeURL()).constData(), QFile::encodeName(link).constData()), 0);
    run = runNalto({"--summary-test", link, id, model});
    EXPECT_TRUE(fileBytes(reportLocation("summary-test.md")).contains("is the app\xe2\x80\x99s own meeting store"));
    EXPECT_EQ(digest(DataDirectory::storeURL()), live);
}
