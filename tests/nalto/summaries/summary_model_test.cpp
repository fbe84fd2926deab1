// The summary model's state and downloads against a model hub on loopback: a fixture repository of
// tiny GGUF files per catalogue entry, fetched through the model store into the Models folder.
#include "nalto/summaries/summary_model.h"

#include "download_bytes.h"
#include "gguf_models.h"
#include "https_server.h"
#include "log_capture.h"
#include "settings_file.h"
#include "test_env.h"

#include "nalto/summaries/llama_summarizer.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using testsupport::HttpsServer;
using testsupport::fileBytes;
using testsupport::ServedFile;
using State = SummaryModel::State;

namespace {

constexpr std::uint64_t gib = std::uint64_t(1) << 30;
const LocalModel& light = LocalModel::all()[0];
const LocalModel& balanced = LocalModel::all()[1];
const LocalModel& large = LocalModel::all()[2];

QStringList summaryLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.messages())
        if (line.startsWith(QLatin1String("Summary model")))
            lines << line;
    return lines;
}

class SummaryModelTest : public ::testing::Test {
public:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        root = testsupport::freshDir(QStringLiteral("summary-model"));
        // One repository per entry: a tiny GGUF file (and a template beside it) at a pinned revision.
        quint32 seed = 1;
        for (const LocalModel& entry : LocalModel::all()) {
            const QString gguf = root + QStringLiteral("/source-") + entry.id + QStringLiteral(".gguf");
            ASSERT_TRUE(testsupport::writeSegmentationModel(gguf.toStdString(), {}, seed));
            ModelRepository repository{QStringLiteral("nalto-tests/") + entry.id + QStringLiteral("-GGUF"),
                                       QString::number(seed).repeated(40), {}, QStringLiteral("model.gguf"), {}};
            const std::map<QString, QByteArray> files{{QStringLiteral("model.gguf"), fileBytes(gguf)},
                                                      {QStringLiteral("chat_template.jinja"), "{{ messages }}" + QByteArray::number(seed)}};
            for (const auto& [name, body] : files) {
                repository.files.append({name, body.size(), testsupport::sha256Hex(body), {}});
                ServedFile served;
                served.body = body;
                originalFiles[urlPath(repository, name)] = served;
            }
            originalRepositories[entry.id] = repository;
            ++seed;
        }
        freshCase();
    }

    // An empty Models folder and settings file, and the hub as it was first set up.
    void freshCase()
    {
        const QString folder = testsupport::freshDir(QStringLiteral("summary-model-case"));
        models = folder + QStringLiteral("/Models");
        defaults = std::make_unique<platform::UserDefaults>(folder + QStringLiteral("/settings.conf"));
        defaults->set(AppSettings::Key::summaryModelsBaseURL, server.url(QStringLiteral("/hub")).toString());
        repositories = originalRepositories;
        for (const auto& [path, file] : originalFiles)
            server.serve(path, file);
        states.clear();
    }

    static QString urlPath(const ModelRepository& repository, const QString& name)
    {
        return QStringLiteral("/hub/") + repository.repo + QStringLiteral("/resolve/") + repository.revision + u'/' + name;
    }

    ServedFile& served(const LocalModel& entry, const QString& name = QStringLiteral("model.gguf"))
    {
        return server.file(urlPath(repositories[entry.id], name));
    }

    QString repositoryFolder(const LocalModel& entry)
    {
        return models + u'/' + *SummaryModel::repositoryFolderName(repositories[entry.id].repo);
    }
    QString snapshot(const LocalModel& entry)
    {
        return repositoryFolder(entry) + QStringLiteral("/snapshots/") + repositories[entry.id].revision;
    }

    std::unique_ptr<SummaryModel> start(std::uint64_t memory = 8 * gib)
    {
        SummaryModel::Environment environment;
        environment.modelsFolder = models;
        environment.defaults = defaults.get();
        environment.repository = [this](const LocalModel& entry) -> std::optional<ModelRepository> {
            const auto found = repositories.find(entry.id);
            if (found == repositories.end())
                return std::nullopt;
            return found->second;
        };
        environment.physicalMemory = memory;
        environment.download.tls = server.tlsConfiguration();
        environment.download.stallTimeout = std::chrono::seconds(30);
        auto model = std::make_unique<SummaryModel>(environment);
        QObject::connect(model.get(), &SummaryModel::stateChanged, [this, m = model.get()] { states.push_back(m->state()); });
        return model;
    }

    // Lets the model's tasks run until `done`.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    static bool settled(SummaryModel& model)
    {
        return waitFor([&] {
            for (const LocalModel& entry : LocalModel::all())
                if (model.deleting(entry.id))
                    return false;
            return !model.downloadRunning();
        });
    }

    std::optional<QString> stored(const QString& key) { return defaults->stringValue(key); }

    HttpsServer server;
    QString root;
    QString models;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::map<QString, ModelRepository> repositories;
    std::map<QString, ModelRepository> originalRepositories;
    std::map<QString, ServedFile> originalFiles;
    std::vector<State> states;
};

TEST_F(SummaryModelTest, AFirstStartChoosesFromTheSettingAndTheMemory)
{
    struct Case {
        const char* what;
        std::optional<bool> summariesEnabled;
        std::uint64_t memory;
        std::optional<QString> storedChoice; // after the start
        LocalModel selected;
    } cases[] = {
        {"summaries on: the Light model whatever the memory", true, 64 * gib, light.id, light},
        {"summaries off, nothing installed: the recommended entry, not stored", false, 64 * gib, std::nullopt, large},
        {"no setting at all reads as off", std::nullopt, 24 * gib, std::nullopt, balanced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->remove(QStringLiteral("summaryModel"));
        if (c.summariesEnabled)
            defaults->set(QStringLiteral("summariesEnabled"), *c.summariesEnabled);
        else
            defaults->remove(QStringLiteral("summariesEnabled"));
        defaults->set(QStringLiteral("summaryModelFallback"), balanced.id); // not installed: dropped
        auto model = start(c.memory);
        EXPECT_EQ(stored(QStringLiteral("summaryModel")), c.storedChoice);
        EXPECT_EQ(model->selected(), c.selected);
        EXPECT_EQ(model->state(), State::absent());
        EXPECT_TRUE(model->installed().empty());
        EXPECT_FALSE(model->fallback());
        EXPECT_FALSE(defaults->contains(QStringLiteral("summaryModelFallback")));
        EXPECT_FALSE(model->hasModelInUse());
        EXPECT_EQ(model->summarizer(), nullptr);
        EXPECT_TRUE(settled(*model));
    }
}

TEST_F(SummaryModelTest, ADownloadEndsInTheReadyMarkerAndTheModelInUse)
{
    LogCapture log;
    auto model = start();
    int readyCalls = 0;
    model->onReady = [&] { ++readyCalls; };
    model->download();
    model->download(); // while one runs: nothing
    ASSERT_TRUE(waitFor([&] { return model->state() == State::ready(); }));
    EXPECT_TRUE(settled(*model));

    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), State::downloading(0));
    EXPECT_EQ(states.back(), State::ready());
    for (std::size_t i = 1; i + 1 < states.size(); ++i) {
        EXPECT_EQ(states[i].kind, State::Kind::downloading);
        EXPECT_GE(states[i].fraction, states[i - 1].fraction);
    }
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(model->installed(), std::vector<LocalModel>{light});
    EXPECT_EQ(stored(QStringLiteral("summaryModel")), light.id);
    EXPECT_EQ(fileBytes(models + QStringLiteral("/summary-model.ready")), snapshot(light).toUtf8());
    EXPECT_EQ(fileBytes(snapshot(light) + QStringLiteral("/chat_template.jinja")), "{{ messages }}1");
    EXPECT_EQ(model->directory(light), snapshot(light));
    EXPECT_EQ(summaryLines(log), QStringList{QStringLiteral("Summary model qwen3.5-9b downloaded to ") + snapshot(light)});
    auto summarizer = model->summarizer();
    ASSERT_NE(summarizer, nullptr);
    EXPECT_EQ(summarizer->modelName(), light.displayName);
    EXPECT_EQ(dynamic_cast<LlamaSummarizer&>(*summarizer).modelPath(), snapshot(light) + QStringLiteral("/model.gguf"));

    // Ready: nothing more is fetched.
    const auto requests = server.requests().size();
    model->download();
    EXPECT_TRUE(settled(*model));
    EXPECT_EQ(server.requests().size(), requests);

    // A marker whose text ends in a line break, for a folder elsewhere, still names it.
    const QString elsewhere = root + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().rename(snapshot(light), elsewhere));
    ASSERT_TRUE(testsupport::writeFile(models + QStringLiteral("/summary-model.ready"), elsewhere.toUtf8() + "\n"));
    model.reset();
    model = start();
    EXPECT_EQ(model->directory(light), elsewhere);
    EXPECT_EQ(model->installed(), std::vector<LocalModel>{light});
    EXPECT_EQ(model->state(), State::ready());
}

// A file the repository names at a revision of its own (the Gemma 4 26B-A4B projector's case) is
// fetched from there into the same snapshot folder, and the run's files name the projector.
TEST_F(SummaryModelTest, AFileAtARevisionOfItsOwnLandsInTheSnapshotFolder)
{
    const QByteArray projector = "projector bytes";
    ModelRepository& repository = repositories[light.id];
    repository.files.append({QStringLiteral("vision-bf16.gguf"), std::nullopt, testsupport::sha256Hex(projector),
                             QStringLiteral("main")});
    repository.projectorFile = QStringLiteral("vision-bf16.gguf");
    ServedFile file;
    file.body = projector;
    server.serve(QStringLiteral("/hub/") + repository.repo + QStringLiteral("/resolve/main/vision-bf16.gguf"), file);

    auto model = start();
    model->download();
    ASSERT_TRUE(waitFor([&] { return model->state() == State::ready(); })) << model->state().message.toStdString();
    EXPECT_EQ(fileBytes(snapshot(light) + QStringLiteral("/vision-bf16.gguf")), projector);
    const auto files = model->files(light);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->folder, snapshot(light));
    EXPECT_EQ(files->model, QStringLiteral("model.gguf"));
    EXPECT_EQ(files->projector, QStringLiteral("vision-bf16.gguf"));
}

// The catalogue's entries come from the published models table: the model and its projector from one
// repository at a pinned revision, each with its SHA-256; the 26B-A4B projector alone at "main".
TEST(SummaryModelCatalogue, EveryEntryIsPublishedWithItsModelAndItsProjector)
{
    for (const LocalModel& entry : LocalModel::all()) {
        SCOPED_TRACE(entry.id.toStdString());
        const auto repository = SummaryModel::publishedRepository(entry);
        ASSERT_TRUE(repository);
        EXPECT_TRUE(SummaryModel::repositoryFolderName(repository->repo));
        EXPECT_EQ(repository->revision.size(), 40);
        ASSERT_EQ(repository->files.size(), 2);
        EXPECT_EQ(repository->modelFile, repository->files[0].name);
        EXPECT_EQ(repository->projectorFile, repository->files[1].name);
        EXPECT_TRUE(repository->files[0].revision.isEmpty());
        for (const ModelRepository::File& file : repository->files)
            EXPECT_TRUE(file.sha256);
    }
    const auto large26 = SummaryModel::publishedRepository(large);
    ASSERT_TRUE(large26);
    EXPECT_EQ(large26->repo, QStringLiteral("ggml-org/gemma-4-26B-A4B-it-GGUF"));
    EXPECT_EQ(large26->modelFile, QStringLiteral("gemma-4-26B-A4B-it-Q4_K_M.gguf"));
    EXPECT_EQ(large26->projectorFile, QStringLiteral("mmproj-gemma-4-26B-A4B-it-bf16.gguf"));
    EXPECT_EQ(large26->files[1].revision, QStringLiteral("main"));
    EXPECT_FALSE(large26->files[1].size);
    const auto qwen = SummaryModel::publishedRepository(light);
    ASSERT_TRUE(qwen);
    EXPECT_TRUE(qwen->files[1].revision.isEmpty());
    EXPECT_EQ(qwen->files[1].size, 918166080);
}

TEST_F(SummaryModelTest, ACancelledDownloadIsAbsentAndLogsNothing)
{
    LogCapture log;
    served(light).stallAfter = served(light).body.size() / 2;
    auto model = start();
    model->download();
    ASSERT_TRUE(waitFor([&] { return model->state().fraction > 0; }));
    model->cancelDownload();
    EXPECT_TRUE(settled(*model));
    EXPECT_EQ(model->state(), State::absent());
    EXPECT_TRUE(model->installed().empty());
    EXPECT_FALSE(QFile::exists(models + QStringLiteral("/summary-model.ready")));
    EXPECT_TRUE(summaryLines(log).isEmpty()) << summaryLines(log).join(u'\n').toStdString();
    server.resumeStalled();
}

TEST_F(SummaryModelTest, AFailedDownloadShowsItsSentenceAndWritesNoMarker)
{
    struct Case {
        const char* what;
        std::function<void(SummaryModelTest&)> arrange;
        QString message; // empty: the downloader's own sentence, as logged
        bool requests;
    } cases[] = {
        {"a wrong SHA-256", [](SummaryModelTest& t) { t.repositories[light.id].files[0].sha256 = QByteArray(64, 'a'); }, {}, true},
        {"an HTTP error", [](SummaryModelTest& t) { t.served(light).status = 404; }, {}, true},
        {"a dropped connection", [](SummaryModelTest& t) { t.served(light).cutAfter = t.served(light).body.size() / 2; }, {}, true},
        {"an unparsable repository id", [](SummaryModelTest& t) { t.repositories[light.id].repo = QStringLiteral("no repository"); },
         QString::fromUtf8("The summary model\u2019s repository \u201cno repository\u201d at \u201c") + QString(40, u'1') +
             QString::fromUtf8("\u201d is not a valid address."),
         false},
        {"a file without a pinned hash", [](SummaryModelTest& t) { t.repositories[light.id].files.back().sha256.reset(); },
         QStringLiteral("The files of Qwen3.5 9B have no published checksum, so they are not downloaded."), false},
        {"no published repository", [](SummaryModelTest& t) { t.repositories.erase(light.id); },
         QStringLiteral("No download of Qwen3.5 9B in a form this app can run has been published yet."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        c.arrange(*this);
        const auto requestsBefore = server.requests().size();
        LogCapture log;
        auto model = start();
        model->download();
        EXPECT_TRUE(settled(*model));
        ASSERT_EQ(model->state().kind, State::Kind::failed);
        const QString message = model->state().message;
        EXPECT_FALSE(message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(summaryLines(log), QStringList{QStringLiteral("Summary model download failed: ") + message});
        EXPECT_EQ(server.requests().size() > requestsBefore, c.requests);
        EXPECT_FALSE(QFile::exists(models + QStringLiteral("/summary-model.ready")));
        EXPECT_TRUE(model->installed().empty());
    }
}

// Run as summary_model_full_disk_test, with the Models folder on a 2 MiB disk of its own.
TEST_F(SummaryModelTest, AFullDiskFailsWithTheDownloadersSentence)
{
    const QString disk = qEnvironmentVariable("NALTO_SMALL_DISK");
    if (disk.isEmpty())
        GTEST_SKIP() << "runs as summary_model_full_disk_test, on a tmpfs of its own";
    models = disk + QStringLiteral("/Models");
    QDir(models).removeRecursively();
    const QByteArray large = testsupport::randomBytes(3 << 20, 9);
    for (ModelRepository::File& entry : repositories[light.id].files)
        if (entry.name == QLatin1String("model.gguf"))
            entry = {entry.name, large.size(), testsupport::sha256Hex(large), {}};
    ServedFile file;
    file.body = large;
    server.serve(urlPath(repositories[light.id], QStringLiteral("model.gguf")), file);

    LogCapture log;
    auto model = start();
    model->download();
    EXPECT_TRUE(settled(*model));
    ASSERT_EQ(model->state().kind, State::Kind::failed);
    EXPECT_TRUE(model->state().message.startsWith(QStringLiteral("The download needs "))) << model->state().message.toStdString();
    EXPECT_EQ(summaryLines(log), QStringList{QStringLiteral("Summary model download failed: ") + model->state().message});
    EXPECT_FALSE(QFile::exists(models + QStringLiteral("/summary-model.ready")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SummaryModelTest, ASwitchFromAnInstalledEntryKeepsItAsTheFallbackUntilTheNewOneIsReady)
{
    auto model = start();
    model->download();
    ASSERT_TRUE(waitFor([&] { return model->state() == State::ready(); }));
    EXPECT_TRUE(settled(*model));

    served(balanced).stallAfter = served(balanced).body.size() / 2;
    model->select(balanced, true);
    EXPECT_EQ(model->fallback(), light);
    EXPECT_EQ(stored(QStringLiteral("summaryModelFallback")), light.id);
    EXPECT_EQ(stored(QStringLiteral("summaryModel")), balanced.id);
    EXPECT_EQ(model->state(), State::downloading(0));
    EXPECT_EQ(model->modelInUse(), light);
    ASSERT_TRUE(waitFor([&] { return model->state().fraction > 0; }));
    EXPECT_EQ(model->modelInUse(), light);
    server.resumeStalled();
    ASSERT_TRUE(waitFor([&] { return model->state() == State::ready(); }));
    EXPECT_EQ(model->modelInUse(), balanced);
    EXPECT_EQ(model->installed(), (std::vector<LocalModel>{light, balanced}));

    // Removing the fallback removes its setting and its files.
    model->remove(light);
    EXPECT_TRUE(settled(*model));
    EXPECT_FALSE(model->fallback());
    EXPECT_FALSE(defaults->contains(QStringLiteral("summaryModelFallback")));
    EXPECT_FALSE(QFile::exists(repositoryFolder(light)));
    EXPECT_EQ(model->installed(), std::vector<LocalModel>{balanced});
}

TEST_F(SummaryModelTest, LeavingADownloadDeletesItsFilesOnceItsTaskEndedUnlessItIsChosenAgain)
{
    struct Case {
        const char* what;
        bool backFirst;
    } cases[] = {{"to a third entry", false}, {"back to it first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshCase();
        served(balanced).stallAfter = served(balanced).body.size() / 2;
        auto model = start();
        model->select(balanced, true);
        ASSERT_TRUE(waitFor([&] { return model->state().fraction > 0; }));
        ASSERT_TRUE(QFile::exists(repositoryFolder(balanced)));
        const auto before = states.size();

        model->select(large, false);
        EXPECT_FALSE(model->downloadRunning());
        EXPECT_FALSE(model->fallback());
        if (c.backFirst)
            model->select(balanced, false);
        EXPECT_TRUE(settled(*model));
        server.resumeStalled();
        // The cancelled download's progress and end changed nothing.
        EXPECT_EQ(std::vector<State>(states.begin() + long(before), states.end()), std::vector<State>{State::absent()});
        EXPECT_EQ(QFile::exists(repositoryFolder(balanced)), c.backFirst);
        EXPECT_TRUE(model->installed().empty());
    }
}

TEST_F(SummaryModelTest, RemovingTheSelectedEntryWhileItDownloads)
{
    served(light).stallAfter = served(light).body.size() / 2;
    auto model = start();
    model->download();
    ASSERT_TRUE(waitFor([&] { return model->state().fraction > 0; }));
    model->remove(light);
    EXPECT_EQ(model->state(), State::absent());
    EXPECT_TRUE(settled(*model));
    EXPECT_EQ(model->state(), State::absent());
    EXPECT_FALSE(model->downloadRunning());
    EXPECT_FALSE(QFile::exists(repositoryFolder(light)));
    server.resumeStalled();

    // The next download starts afresh and completes.
    model->download();
    ASSERT_TRUE(waitFor([&] { return model->state() == State::ready(); }));
}

TEST_F(SummaryModelTest, UnfinishedFilesGoAtTheNextStartUnlessSelected)
{
    for (const LocalModel& entry : {light, balanced, large})
        ASSERT_TRUE(testsupport::writeFile(snapshot(entry) + QStringLiteral("/model.gguf.partial"), served(entry).body.left(100)));
    defaults->set(QStringLiteral("summaryModel"), balanced.id);
    auto model = start();
    EXPECT_TRUE(settled(*model));
    EXPECT_FALSE(QFile::exists(repositoryFolder(light))); // neither installed nor selected
    EXPECT_FALSE(QFile::exists(repositoryFolder(large)));
    EXPECT_TRUE(QFile::exists(snapshot(balanced) + QStringLiteral("/model.gguf.partial"))); // selected
    EXPECT_TRUE(model->installed().empty());

    // The selected entry's next download resumes from what it left.
    model->download();
    ASSERT_TRUE(waitFor([&] { return model->state() == State::ready(); }));
}

} // namespace
