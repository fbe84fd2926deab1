#pragma once
// The On-screen run of one meeting: each attached file is read into the text of one screen (from its
// stored reading, with text recognition or with the vision model), the language model names the facts
// each screen adds, and the run hands back the facts, how each file was read and its measured steps.
// It writes nothing but the stored readings; the caller stores the outcome. Also the fingerprint that
// tells whether a stored On screen text still matches the meeting's attachments.

#include "brisko/diagnostics/metric_report.h"
#include "brisko/diagnostics/step_measurement.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/onscreen/on_screen_facts.h"
#include "nalto/onscreen/on_screen_reader.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/model/recording_gate.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace OnScreenRun {

// How one attachment was read in a run.
struct Read {
    QUuid id; // the attachment
    std::optional<OnScreenReader::Engine> engine;
    std::optional<QString> engineName;
    std::optional<OnScreenReader::Failure> failure;
    double megapixels = 0;
    int characters = 0;

    bool operator==(const Read&) const = default;
};

// One file to read.
struct File {
    QUuid id;
    double offset = 0;      // seconds into the recording; 0 for a file attached after the call
    bool hasRecord = false; // a stored reading of its current content should exist

    bool operator==(const File&) const = default;
};

// One fact found on a screen.
struct Fact {
    QUuid file;
    OnScreenText::Line line;

    bool operator==(const Fact&) const = default;
};

struct Outcome {
    QList<Fact> facts;  // in screen order, then in the order of the model's answer
    QList<Read> reads;  // one per file read in this run, in file order
    bool stopped = false; // a recording started
    std::optional<QString> error; // what ended the run early
    std::vector<brisko::diagnostics::MetricStep> steps; // "reading" before "on-screen"
};

// A loaded vision-language model: it writes facts as a text model does, and transcribes images.
class VisionModel : public ChatModel {
public:
    // The image's text as the model writes it, reasoning blocks removed; each call is a new chat.
    virtual brisko::Result<QString, platform::llm::Error> transcribe(const QImage& image, int maxPixels) = 0;
};

// Loads a model's files for a run; what it gives lives as long as the run holds it.
class ModelLoader {
public:
    virtual ~ModelLoader() = default;
    virtual brisko::Result<std::unique_ptr<VisionModel>, platform::llm::Error>
    loadVision(const ModelFiles& files) = 0;
    virtual brisko::Result<std::unique_ptr<ChatModel>, platform::llm::Error>
    loadText(const ModelFiles& files) = 0;
};

// What a run is given: plain values and places only.
struct Request {
    QList<File> files; // meeting order, at most ten
    QUuid sessionID;
    QString attachmentsFolder; // the data root's Attachments folder
    QString transcript;        // the meeting's turns, one "[time] …" line each
    TranscriptionLocale language = TranscriptionLocale::automatic;
    LocalModel model;
    ModelFiles modelFiles;
    bool visionAllowed = false;
    bool measuresSteps = false;
    const RecordingGate* gate = nullptr;
    SessionAttachments::KeyProvider key; // opens the stored readings and seals the new ones
};

// A screen's text is cut to this many characters before it is stored or prompted.
constexpr int maxScreenCharacters = 8000;
// Sealed readings are written in chunks of this many bytes.
constexpr std::uint32_t readingChunkSize = 1'048'576;

// Whether a computer with this much physical memory reads images with the vision model: more than
// 16 GiB.
bool visionAllowed(std::uint64_t physicalMemory);

// The vision name of a model: its id and "-vision".
QString visionName(const LocalModel& model);

// Runs on the caller's thread, which is never the main thread. Fails only when the model folder
// cannot be loaded as a text model; every other problem is in the outcome.
brisko::Result<Outcome, platform::llm::Error> run(const Request& request, ModelLoader& loader);

// The attachment figures of the meeting's performance report after a run.
struct AttachmentSize {
    QUuid id;
    std::int64_t byteCount = 0;
    bool wasDownscaled = false;
};
brisko::diagnostics::MetricAttachments attachmentMetrics(int total, int fromRecords, const QList<Read>& reads,
                                                         const QList<AttachmentSize>& attachments, bool stopped);

// SHA-256 over the sorted upper-case UUID texts joined with ",", its first 8 bytes as 16 lowercase
// hexadecimal digits; the same for any order of the input.
QString fingerprint(const QList<QUuid>& attachments);

} // namespace OnScreenRun
