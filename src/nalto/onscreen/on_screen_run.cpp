#include "nalto/onscreen/on_screen_run.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "brisko/core/text_sanitizer.h"
#include "nalto/files/audio_seal.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <openssl/evp.h>

#include <algorithm>

namespace OnScreenRun {

namespace {

using brisko::diagnostics::StepMeasurement;
using OnScreenReader::Engine;
using OnScreenReader::Failure;

constexpr auto readingStep = "reading";
constexpr auto factsStep = "on-screen";

// Text recognition of one run: started when the first file needs it, once; an engine that cannot
// start is logged once and leaves every such read unreadable.
class RunTextReader {
public:
    std::optional<QString> read(const QImage& image)
    {
        if (!m_started) {
            m_started = true;
            auto reader = OnScreenReader::TextReader::start();
            if (reader)
                m_reader.emplace(std::move(reader.value()));
            else
                qCCritical(Log::summary(), "Text recognition is unavailable, files read with it stay unread: %s",
                           reader.error().message.c_str());
        }
        if (!m_reader)
            return std::nullopt;
        auto text = m_reader->recognizeText(image);
        if (!text) {
            qCWarning(Log::summary(), "Text recognition failed: %s", text.error().message.c_str());
            return std::nullopt;
        }
        return *text;
    }

private:
    bool m_started = false;
    std::optional<OnScreenReader::TextReader> m_reader;
};

// The kept text of a reading: own lines out, cut to 8,000 characters, trimmed.
QString keptText(QStringView text)
{
    return brisko::firstCharacters(OnScreenText::withoutOwnLines(text), maxScreenCharacters).trimmed();
}

std::optional<QString> storedReading(const Request& request, const File& file)
{
    auto record = SessionAttachments::readRecord(file.id, request.sessionID, request.attachmentsFolder, request.key);
    if (!record || !*record)
        return std::nullopt;
    return **record;
}

brisko::Status<FilesError> storeReading(const Request& request, const QUuid& id, const QString& text)
{
    auto key = request.key();
    if (!key)
        return brisko::fail(FilesError(key.error()));
    auto sealed = AudioSeal::seal(text.toUtf8(), *key, readingChunkSize);
    if (!sealed)
        return brisko::fail(sealed.error());
    return SessionAttachments::writeSealed(*sealed,
                                           SessionAttachments::fileURL(id, request.sessionID, request.attachmentsFolder,
                                                                       SessionAttachments::FileRole::Record),
                                           false);
}

struct ReadText {
    Read read;
    std::optional<QString> text;
};

ReadText readFile(const Request& request, const File& file, VisionModel* vision, RunTextReader& ocr)
{
    ReadText out{Read{file.id, std::nullopt, std::nullopt, std::nullopt, 0, 0}, std::nullopt};
    const QString path = SessionAttachments::fileURL(file.id, request.sessionID, request.attachmentsFolder,
                                                     SessionAttachments::FileRole::Copy);
    QFile sealedFile(path);
    std::optional<QByteArray> plain;
    if (sealedFile.open(QIODevice::ReadOnly)) {
        const QByteArray sealed = sealedFile.readAll();
        if (auto key = request.key())
            if (auto opened = AudioSeal::open(sealed, *key))
                plain = std::move(opened.value());
    }
    const auto image = plain ? OnScreenReader::downscaled(*plain) : std::nullopt;
    if (!image) {
        out.read.failure = Failure::unreadable;
        return out;
    }
    out.read.megapixels = double(image->width()) * double(image->height()) / 1'000'000.0;

    std::optional<QString> text;
    if (vision) {
        auto transcribed = vision->transcribe(*image, OnScreenReader::pixelBudget);
        if (transcribed) {
            text = *transcribed;
            out.read.engine = Engine::vision;
        } else {
            qCCritical(Log::summary(), "Reading an image with the model failed, using text recognition: %s",
                       transcribed.error().message.c_str());
        }
    }
    if (!text) {
        text = ocr.read(*image);
        if (!text) {
            out.read.failure = Failure::unreadable;
            return out;
        }
        out.read.engine = Engine::ocr;
    }
    out.text = keptText(*text);
    out.read.characters = int(brisko::characterCount(*out.text));
    return out;
}

} // namespace

bool visionAllowed(std::uint64_t physicalMemory)
{
    return physicalMemory > 17'179'869'184ULL;
}

QString visionName(const LocalModel& model)
{
    return model.id + QStringLiteral("-vision");
}

brisko::Result<Outcome, platform::llm::Error> run(const Request& request, ModelLoader& loader)
{
    // 1. Stored readings.
    QHash<QUuid, QString> stored;
    for (const File& file : request.files)
        if (file.hasRecord)
            if (auto text = storedReading(request, file))
                stored.insert(file.id, *text);
    const bool readingNeeded =
        std::any_of(request.files.begin(), request.files.end(), [&](const File& f) { return !stored.contains(f.id); });

    // 2. Measurements and the model; the first step measured includes the loading.
    std::optional<StepMeasurement> readingMeasure;
    std::optional<StepMeasurement> factsMeasure;
    std::unique_ptr<VisionModel> vision;
    std::unique_ptr<ChatModel> text;
    if (readingNeeded && request.measuresSteps)
        readingMeasure.emplace(true);
    if (!readingNeeded && request.measuresSteps)
        factsMeasure.emplace(true);
    if (readingNeeded && request.visionAllowed) {
        auto loaded = loader.loadVision(request.modelFiles);
        if (loaded)
            vision = std::move(loaded.value());
        else
            qCCritical(Log::summary(), "Loading the vision model failed, reading with text recognition: %s",
                       loaded.error().message.c_str());
    }
    if (!vision) {
        auto loaded = loader.loadText(request.modelFiles);
        if (!loaded)
            return brisko::fail(loaded.error());
        text = std::move(loaded.value());
    }
    ChatModel& writer = vision ? static_cast<ChatModel&>(*vision) : *text;

    Outcome outcome;
    const auto recordReading = [&] {
        if (!readingMeasure || outcome.reads.isEmpty())
            return;
        const bool usedVision = std::any_of(outcome.reads.begin(), outcome.reads.end(),
                                            [](const Read& r) { return r.engine == Engine::vision; });
        outcome.steps.push_back(readingMeasure->finish(QString::fromLatin1(readingStep),
                                                       usedVision ? visionName(request.model)
                                                                  : OnScreenReader::rawValue(Engine::ocr)));
        readingMeasure.reset();
    };
    const auto recording = [&] { return request.gate && request.gate->state(); };

    // 3. Reading phase.
    struct Screen {
        const File* file;
        QString text;
    };
    std::vector<Screen> screens;
    RunTextReader ocr;
    for (const File& file : request.files) {
        if (const auto it = stored.constFind(file.id); it != stored.constEnd()) {
            screens.push_back({&file, *it});
            continue;
        }
        if (recording()) {
            outcome.stopped = true;
            recordReading();
            return outcome;
        }
        ReadText read = readFile(request, file, vision.get(), ocr);
        if (read.read.engine)
            read.read.engineName = read.read.engine == Engine::vision ? visionName(request.model)
                                                                      : OnScreenReader::rawValue(Engine::ocr);
        outcome.reads.append(read.read);
        if (!read.text)
            continue;
        if (auto saved = storeReading(request, file.id, *read.text); !saved) {
            outcome.reads.last().failure = Failure::unreadable;
            outcome.error = saved.error().description();
            recordReading();
            return outcome;
        }
        screens.push_back({&file, *read.text});
    }
    recordReading();

    // 4. Facts phase.
    std::erase_if(screens, [](const Screen& s) { return s.text.isEmpty(); });
    if (request.measuresSteps && !factsMeasure)
        factsMeasure.emplace(true);
    QStringList noted;
    bool answered = false;
    for (const Screen& screen : screens) {
        if (recording()) {
            outcome.stopped = true;
            break;
        }
        auto facts = screenFacts(writer, OnScreenRun::Screen{screen.text, screen.file->offset, noted, request.transcript,
                                                             request.language, request.model.family});
        if (!facts) {
            outcome.error = QString::fromStdString(facts.error().message);
            break;
        }
        answered = true;
        for (const QString& fact : *facts) {
            noted << fact;
            outcome.facts.append(Fact{screen.file->id, OnScreenText::Line{screen.file->offset, false, fact}});
        }
    }
    if (factsMeasure && answered)
        outcome.steps.push_back(factsMeasure->finish(QString::fromLatin1(factsStep), request.model.id));
    return outcome;
}

brisko::diagnostics::MetricAttachments attachmentMetrics(int total, int fromRecords, const QList<Read>& reads,
                                                         const QList<AttachmentSize>& attachments, bool stopped)
{
    using Outcome = brisko::diagnostics::MetricAttachments::Outcome;
    std::int64_t read = 0;
    std::int64_t failed = 0;
    std::int64_t downscaled = 0;
    std::vector<double> sizes;
    std::vector<double> megapixels;
    std::vector<std::int64_t> tokens;
    for (const Read& r : reads) {
        if (r.failure) {
            ++failed;
            continue;
        }
        ++read;
        const auto found = std::find_if(attachments.begin(), attachments.end(),
                                        [&](const AttachmentSize& a) { return a.id == r.id; });
        if (found != attachments.end()) {
            sizes.push_back(double(found->byteCount) / 1048576.0);
            if (found->wasDownscaled)
                ++downscaled;
        }
        megapixels.push_back(r.megapixels);
        tokens.push_back(r.characters / 4);
    }
    const Outcome outcome = stopped ? Outcome::stoppedForRecording
                            : (read == 0 && fromRecords == 0 && failed > 0) ? Outcome::failed
                                                                            : Outcome::done;
    return brisko::diagnostics::MetricAttachments(total, read, fromRecords, std::max(0, total - 10), failed, sizes,
                                                  downscaled, megapixels, tokens, outcome);
}

QString fingerprint(const QList<QUuid>& attachments)
{
    QStringList texts;
    texts.reserve(attachments.size());
    for (const QUuid& id : attachments)
        texts.append(brisko::uuidText(id));
    std::sort(texts.begin(), texts.end());
    const QByteArray joined = texts.join(QLatin1Char(',')).toUtf8();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(joined.constData(), size_t(joined.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex());
}

} // namespace OnScreenRun
