#include "nalto/onscreen/on_screen_run.h"

#include "brisko/core/text_sanitizer.h"
#include "log_capture.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "services.h"
#include "slide_image.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using namespace OnScreenRun;
namespace SA = SessionAttachments;
using OnScreenReader::Engine;
using OnScreenReader::Failure;
using platform::llm::Error;

namespace {

QByteArray png(const QStringList& lines)
{
    return testsupport::slidePng(lines);
}

// The reply a model gives to one fact prompt, chosen by what the prompt shows.
using Script = std::function<brisko::Result<QString, Error>(const ChatRequest&, int call)>;

class ScriptedText : public ChatModel {
public:
    explicit ScriptedText(Script script, int& calls) : m_script(std::move(script)), m_calls(calls) {}
    brisko::Result<QString, Error> reply(const ChatRequest& request) override { return m_script(request, ++m_calls); }

private:
    Script m_script;
    int& m_calls;
};

class ScriptedVision : public VisionModel {
public:
    ScriptedVision(Script script, int& calls, std::function<brisko::Result<QString, Error>(const QImage&, int)> read)
        : m_script(std::move(script)), m_calls(calls), m_read(std::move(read))
    {
    }
    brisko::Result<QString, Error> reply(const ChatRequest& request) override { return m_script(request, ++m_calls); }
    brisko::Result<QString, Error> transcribe(const QImage& image, int maxPixels) override { return m_read(image, maxPixels); }

private:
    Script m_script;
    int& m_calls;
    std::function<brisko::Result<QString, Error>(const QImage&, int)> m_read;
};

class ScriptedLoader : public ModelLoader {
public:
    Script script;
    std::optional<Error> visionFailure;
    std::optional<Error> textFailure;
    std::function<brisko::Result<QString, Error>(const QImage&, int)> read;
    int visionLoads = 0;
    int textLoads = 0;
    int prompts = 0;
    std::vector<ChatRequest> requests;

    brisko::Result<std::unique_ptr<VisionModel>, Error> loadVision(const ModelFiles&) override
    {
        ++visionLoads;
        if (visionFailure)
            return brisko::fail(*visionFailure);
        return std::unique_ptr<VisionModel>(std::make_unique<ScriptedVision>(recorded(), prompts, read));
    }
    brisko::Result<std::unique_ptr<ChatModel>, Error> loadText(const ModelFiles&) override
    {
        ++textLoads;
        if (textFailure)
            return brisko::fail(*textFailure);
        return std::unique_ptr<ChatModel>(std::make_unique<ScriptedText>(recorded(), prompts));
    }

private:
    Script recorded()
    {
        return [this](const ChatRequest& request, int call) {
            requests.push_back(request);
            return script(request, call);
        };
    }
};

// One fact per screen, made of the words the screen shows (its prompt lines beginning "| ").
brisko::Result<QString, Error> factPerScreen(const ChatRequest& request, int)
{
    QStringList shown;
    for (const QString& line : request.prompt.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("| ")))
            shown << line;
    const QString screen = shown.join(QLatin1Char('\n'));
    if (screen.contains(QStringLiteral("Atlas")))
        return QStringLiteral("ADDED:\n- The Atlas roadmap lists Phase 2 with owner Dana.");
    if (screen.contains(QStringLiteral("Billing")))
        return QStringLiteral("ADDED:\n- The Billing migration is In progress with High priority.");
    return QStringLiteral("ADDED:\n- None");
}

class OnScreenRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        auto key = AudioKey::currentOrCreate();
        ASSERT_TRUE(key.ok()) << qPrintable(key.error().description());
        m_key = *key;
        attachments = DataDirectory::attachmentsURL();
        session = QUuid::createUuid();
        loader.script = factPerScreen;
    }

    QUuid attach(const QByteArray& bytes)
    {
        const QUuid id = QUuid::createUuid();
        auto sealed = AudioSeal::seal(bytes, m_key, 65536);
        EXPECT_TRUE(sealed.ok());
        EXPECT_TRUE(SA::writeSealed(*sealed, SA::fileURL(id, session, attachments, SA::FileRole::Copy), true).ok());
        return id;
    }

    // Two drawn screenshots and one file that is no image, at 65 s, 130 s and 200 s.
    QList<File> threeFiles()
    {
        return {File{attach(png({QStringLiteral("Nalto \u2014 Recording"), QStringLiteral("Atlas roadmap"),
                                 QStringLiteral("Phase 2 owner Dana")})),
                     65, false},
                File{attach(png({QStringLiteral("Billing migration"), QStringLiteral("In progress High priority")})), 130,
                     false},
                File{attach(QByteArray("just some words, no image")), 200, false}};
    }

    Request request(const QList<File>& files)
    {
        Request r;
        r.files = files;
        r.sessionID = session;
        r.attachmentsFolder = attachments;
        r.transcript = QStringLiteral("[00:10] @ME: Let's start.");
        r.language = TranscriptionLocale::enUS;
        r.model = *LocalModel::model(QStringLiteral("qwen3.5-9b"));
        r.modelFiles = {QStringLiteral("/models/qwen"), QStringLiteral("model.gguf"), QStringLiteral("mmproj.gguf")};
        r.measuresSteps = true;
        r.gate = &gate;
        r.key = KeySource::keyring().opening;
        return r;
    }

    std::optional<QString> record(const QUuid& id)
    {
        auto text = SA::readRecord(id, session, attachments, KeySource::keyring().opening);
        EXPECT_TRUE(text.ok());
        return text.ok() ? *text : std::nullopt;
    }

    static QStringList stepNames(const Outcome& outcome)
    {
        QStringList names;
        for (const auto& step : outcome.steps)
            names << step.step + QLatin1Char(':') + step.engine.value_or(QString());
        return names;
    }

    AudioSeal::Key m_key;
    QString attachments;
    QUuid session;
    RecordingGate gate;
    ScriptedLoader loader;
};

} // namespace

TEST_F(OnScreenRunTest, ReadsStoresAndWritesFacts)
{
    const QList<File> files = threeFiles();
    const auto outcome = run(request(files), loader);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;

    EXPECT_EQ(outcome->facts,
              (QList<Fact>{Fact{files[0].id, {65, false, QStringLiteral("The Atlas roadmap lists Phase 2 with owner Dana.")}},
                           Fact{files[1].id, {130, false, QStringLiteral("The Billing migration is In progress with High priority.")}}}));
    ASSERT_EQ(outcome->reads.size(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(outcome->reads[i].engine, Engine::ocr);
        EXPECT_EQ(outcome->reads[i].engineName, QStringLiteral("tesseract-ocr"));
        EXPECT_EQ(outcome->reads[i].failure, std::nullopt);
        EXPECT_DOUBLE_EQ(outcome->reads[i].megapixels, 1280.0 * 720 / 1'000'000);
    }
    EXPECT_EQ(outcome->reads[2], (Read{files[2].id, std::nullopt, std::nullopt, Failure::unreadable, 0, 0}));
    EXPECT_FALSE(outcome->stopped);
    EXPECT_EQ(outcome->error, std::nullopt);
    EXPECT_EQ(stepNames(*outcome), QStringList({QStringLiteral("reading:tesseract-ocr"), QStringLiteral("on-screen:qwen3.5-9b")}));
    EXPECT_EQ(loader.textLoads, 1);
    EXPECT_EQ(loader.visionLoads, 0);

    // The stored readings hold exactly the kept text: the app's own line gone, nothing else.
    const auto first = record(files[0].id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->split(QLatin1Char('\n')), QStringList({QStringLiteral("Atlas roadmap"), QStringLiteral("Phase 2 owner Dana")}));
    EXPECT_EQ(outcome->reads[0].characters, brisko::characterCount(*first));
    EXPECT_TRUE(record(files[1].id));
    EXPECT_FALSE(record(files[2].id));
    // The first screen's prompt showed what was stored; the second listed the first one's fact.
    ASSERT_EQ(loader.requests.size(), 2u);
    EXPECT_TRUE(loader.requests[0].prompt.contains(QStringLiteral("| Atlas roadmap\n| Phase 2 owner Dana\n\n")));
    EXPECT_TRUE(loader.requests[1].prompt.contains(
        QStringLiteral("don't repeat:\n- The Atlas roadmap lists Phase 2 with owner Dana.\n\n")));

    // Again with the stored readings: nothing is read, no vision model is loaded, one step.
    QList<File> again = files;
    for (File& file : again)
        file.hasRecord = true;
    auto second = request(again);
    second.visionAllowed = true;
    ScriptedLoader secondLoader;
    secondLoader.script = factPerScreen;
    const auto repeated = run(second, secondLoader);
    ASSERT_TRUE(repeated.ok());
    EXPECT_EQ(repeated->facts, outcome->facts);
    // The third file has no stored reading, so it is read (and fails) again.
    ASSERT_EQ(repeated->reads.size(), 1);
    EXPECT_EQ(repeated->reads[0].id, files[2].id);
    EXPECT_EQ(secondLoader.visionLoads, 1);

    QList<File> stored = files.mid(0, 2);
    for (File& file : stored)
        file.hasRecord = true;
    ScriptedLoader thirdLoader;
    thirdLoader.script = factPerScreen;
    auto third = request(stored);
    third.visionAllowed = true;
    const auto fromRecords = run(third, thirdLoader);
    ASSERT_TRUE(fromRecords.ok());
    EXPECT_TRUE(fromRecords->reads.isEmpty());
    EXPECT_EQ(thirdLoader.visionLoads, 0);
    EXPECT_EQ(thirdLoader.textLoads, 1);
    EXPECT_EQ(stepNames(*fromRecords), QStringList({QStringLiteral("on-screen:qwen3.5-9b")}));
    EXPECT_EQ(fromRecords->facts, outcome->facts);

    // A stored reading that was deleted is read and stored again.
    ASSERT_TRUE(QFile::remove(SA::fileURL(files[1].id, session, attachments, SA::FileRole::Record)));
    ScriptedLoader fourthLoader;
    fourthLoader.script = factPerScreen;
    const auto reread = run(request(stored), fourthLoader);
    ASSERT_TRUE(reread.ok());
    ASSERT_EQ(reread->reads.size(), 1);
    EXPECT_EQ(reread->reads[0].id, files[1].id);
    EXPECT_EQ(reread->reads[0].engine, Engine::ocr);
    EXPECT_TRUE(record(files[1].id));
}

TEST_F(OnScreenRunTest, StopsForARecording)
{
    const QList<File> files = threeFiles();

    // Before the first read: nothing read, no facts, no step.
    gate.setState(true);
    const auto early = run(request(files), loader);
    ASSERT_TRUE(early.ok());
    EXPECT_TRUE(early->stopped);
    EXPECT_TRUE(early->reads.isEmpty());
    EXPECT_TRUE(early->facts.isEmpty());
    EXPECT_TRUE(early->steps.empty());
    EXPECT_FALSE(record(files[0].id));
    gate.setState(false);

    // After two screens were answered: their facts stay and the "on-screen" step is recorded.
    const QList<File> four = {files[0], files[1], File{attach(png({QStringLiteral("Atlas roadmap")})), 300, false}};
    ScriptedLoader stopping;
    stopping.script = [this](const ChatRequest& request, int call) {
        if (call == 2)
            gate.setState(true);
        return factPerScreen(request, call);
    };
    const auto late = run(request(four), stopping);
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late->stopped);
    EXPECT_EQ(late->facts.size(), 2);
    EXPECT_EQ(stopping.prompts, 2);
    EXPECT_EQ(stepNames(*late), QStringList({QStringLiteral("reading:tesseract-ocr"), QStringLiteral("on-screen:qwen3.5-9b")}));
}

TEST_F(OnScreenRunTest, EndsEarlyOnFailures)
{
    // The attachment folder goes while the second file is read: its reading cannot be stored.
    {
        const QList<File> files = threeFiles();
        int reads = 0;
        loader.read = [this, &reads](const QImage&, int) -> brisko::Result<QString, Error> {
            if (++reads == 2)
                QDir(SA::meetingFolder(session, attachments)).removeRecursively();
            return QStringLiteral("Atlas roadmap\nPhase 2 owner Dana");
        };
        auto r = request(files);
        r.visionAllowed = true;
        const auto outcome = run(r, loader);
        ASSERT_TRUE(outcome.ok());
        ASSERT_EQ(outcome->reads.size(), 2);
        EXPECT_EQ(outcome->reads[0].engineName, QStringLiteral("qwen3.5-9b-vision"));
        EXPECT_EQ(outcome->reads[1].failure, Failure::unreadable);
        EXPECT_TRUE(outcome->error);
        EXPECT_TRUE(outcome->facts.isEmpty());
        EXPECT_EQ(stepNames(*outcome), QStringList({QStringLiteral("reading:qwen3.5-9b-vision")}));
        EXPECT_EQ(loader.prompts, 0);
    }

    // Generation fails on the third screen: the first two screens' facts stay, nothing more is asked.
    {
        session = QUuid::createUuid();
        const QList<File> files = {File{attach(png({QStringLiteral("Atlas roadmap"), QStringLiteral("Phase 2 owner Dana")})), 10, false},
                                   File{attach(png({QStringLiteral("Billing migration")})), 20, false},
                                   File{attach(png({QStringLiteral("Atlas review")})), 30, false},
                                   File{attach(png({QStringLiteral("Atlas closing")})), 40, false}};
        ScriptedLoader failing;
        failing.script = [](const ChatRequest& request, int call) -> brisko::Result<QString, Error> {
            if (call == 3)
                return brisko::fail(Error{Error::Kind::engineFailed, "The model failed while writing."});
            return factPerScreen(request, call);
        };
        const auto outcome = run(request(files), failing);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome->error, QStringLiteral("The model failed while writing."));
        EXPECT_EQ(outcome->facts.size(), 2);
        EXPECT_EQ(failing.prompts, 3);
        EXPECT_FALSE(outcome->stopped);
    }

    // A model that cannot load as a text model fails the run and stores nothing.
    {
        session = QUuid::createUuid();
        const QList<File> files = threeFiles();
        ScriptedLoader broken;
        broken.visionFailure = Error{Error::Kind::noProjector, "No projector."};
        broken.textFailure = Error{Error::Kind::unreadable, "The model file is damaged."};
        auto r = request(files);
        r.visionAllowed = true;
        const auto outcome = run(r, broken);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().message, "The model file is damaged.");
        for (const File& file : files)
            EXPECT_FALSE(record(file.id));
    }
}

TEST_F(OnScreenRunTest, FallsBackToTextRecognition)
{
    const QList<File> files = threeFiles();

    // The vision model does not load: one log line, every read by text recognition.
    {
        LogCapture log;
        loader.visionFailure = Error{Error::Kind::noProjector, "The model folder has no vision projector."};
        auto r = request(files);
        r.visionAllowed = true;
        const auto outcome = run(r, loader);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(log.count(QStringLiteral("Loading the vision model failed, reading with text recognition: The model "
                                           "folder has no vision projector.")),
                  1);
        EXPECT_EQ(outcome->reads[0].engineName, QStringLiteral("tesseract-ocr"));
        EXPECT_EQ(outcome->reads[1].engineName, QStringLiteral("tesseract-ocr"));
        EXPECT_EQ(stepNames(*outcome).first(), QStringLiteral("reading:tesseract-ocr"));
        EXPECT_EQ(outcome->facts.size(), 2);
    }

    // One image fails in the vision model: that read falls back, the step keeps the vision name.
    {
        LogCapture log;
        ScriptedLoader vision;
        vision.script = factPerScreen;
        int reads = 0;
        vision.read = [&reads](const QImage&, int maxPixels) -> brisko::Result<QString, Error> {
            EXPECT_EQ(maxPixels, 2'000'000);
            if (++reads == 1)
                return brisko::fail(Error{Error::Kind::badImage, "The image could not be read."});
            return QStringLiteral("Billing migration\nIn progress High priority");
        };
        auto r = request(files);
        r.visionAllowed = true;
        const auto outcome = run(r, vision);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(log.count(QStringLiteral("Reading an image with the model failed, using text recognition: The image "
                                           "could not be read.")),
                  1);
        EXPECT_EQ(outcome->reads[0].engine, Engine::ocr);
        EXPECT_EQ(outcome->reads[0].engineName, QStringLiteral("tesseract-ocr"));
        EXPECT_EQ(outcome->reads[1].engine, Engine::vision);
        EXPECT_EQ(outcome->reads[1].engineName, QStringLiteral("qwen3.5-9b-vision"));
        EXPECT_EQ(stepNames(*outcome).first(), QStringLiteral("reading:qwen3.5-9b-vision"));
        EXPECT_EQ(vision.textLoads, 0);
    }
}

TEST_F(OnScreenRunTest, LoadsATextModelForNoFiles)
{
    const auto outcome = run(request({}), loader);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(loader.textLoads, 1);
    EXPECT_TRUE(outcome->facts.isEmpty());
    EXPECT_TRUE(outcome->reads.isEmpty());
    EXPECT_TRUE(outcome->steps.empty());
}

TEST(OnScreenRunFigures, AttachmentMetrics)
{
    // 12 attachments, 1 from a stored reading, 9 reads of which 2 failed.
    QList<Read> reads;
    QList<AttachmentSize> sizes;
    for (int i = 0; i < 9; ++i) {
        const QUuid id = QUuid::createUuid();
        reads.append(Read{id, Engine::ocr, QStringLiteral("tesseract-ocr"),
                          i < 2 ? std::optional<Failure>(Failure::unreadable) : std::nullopt, 2.0, 400});
        sizes.append(AttachmentSize{id, 1 << 20, i == 3});
    }
    using Outcome = brisko::diagnostics::MetricAttachments::Outcome;
    const auto done = attachmentMetrics(12, 1, reads, sizes, false);
    EXPECT_EQ(done, brisko::diagnostics::MetricAttachments(12, 7, 1, 2, 2, std::vector<double>(7, 1.0), 1,
                                                           std::vector<double>(7, 2.0), std::vector<std::int64_t>(7, 100),
                                                           Outcome::done));
    EXPECT_EQ(attachmentMetrics(12, 1, reads, sizes, true).outcome, Outcome::stoppedForRecording);
    EXPECT_EQ(attachmentMetrics(2, 0, reads.mid(0, 2), sizes, false).outcome, Outcome::failed);
    EXPECT_EQ(attachmentMetrics(2, 1, reads.mid(0, 2), sizes, false).outcome, Outcome::done);
    EXPECT_EQ(attachmentMetrics(0, 0, {}, {}, false).outcome, Outcome::done);

    EXPECT_FALSE(visionAllowed(17'179'869'184ULL));
    EXPECT_TRUE(visionAllowed(17'179'869'185ULL));
}
