#include "nalto/selftest/tap_self_test.h"

#include "nalto/selftest/ax_probes.h"
#include "nalto/selftest/calendar_test.h"
#include "nalto/selftest/correct_test.h"
#include "nalto/selftest/language_test.h"
#include "nalto/selftest/live_test.h"
#include "nalto/selftest/pipeline_test.h"
#include "nalto/selftest/summary_test.h"
#include "nalto/selftest/transcribe_test.h"
#include "nalto/selftest/visual_test.h"

#include "nalto/capture/audio_file_writer.h"
#include "nalto/capture/audio_process.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/capture/process_tap_recorder.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/file_ops.h"

#include "platform/text/unicode_text.h"
#include "platform/posix/file_io.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace TapSelfTest {

std::optional<QStringList> argumentsAfter(const QStringList& arguments, const QString& flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0)
        return std::nullopt;
    return arguments.mid(at + 1);
}

std::optional<double> strictNumber(const QString& text)
{
    if (text.isEmpty() || text.trimmed() != text)
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    double value = 0;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (*begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars also reads "inf", "infinity" and "nan", which no test can count with.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> strictInteger(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars takes a minus sign only; one sign at most ("+-3" is no number).
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

QString reportLocation(const QString& name)
{
    return QDir(DataDirectory::root()).filePath(name);
}

int writeReport(const QString& text, const QString& path, int status)
{
    const QString folder = QFileInfo(path).path();
    FileOps::Status written = FileOps::makePrivateFolder(folder);
    if (written)
        written = FileOps::writeAtomically(path, text.toUtf8(), 0600);
    if (!written) {
        std::fprintf(stderr, "The report %s couldn't be written: %s\n", qUtf8Printable(path),
                     qUtf8Printable(written.error().description()));
        return reportNotWrittenStatus;
    }
    std::printf("%s\n", qUtf8Printable(path));
    std::fflush(stdout);
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(u"Failed: "))
            std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    return status;
}

int writeReport(const QStringList& lines, const QString& path, int status)
{
    return writeReport(lines.join(u'\n') + u'\n', path, status);
}

namespace {

// The loop an asynchronous test runs in, with the application object it needs when there is none.
class TestLoop {
public:
    TestLoop()
        : m_app(QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(s_argc, s_argv))
    {
    }
    int exec() { return m_loop.exec(); }
    // Safe from any thread: the loop ends on its own thread.
    void exit(int status)
    {
        QMetaObject::invokeMethod(&m_loop, [this, status] { m_loop.exit(status); }, Qt::QueuedConnection);
    }

private:
    static inline int s_argc = 1;
    static inline char s_name[] = "nalto";
    static inline char* s_argv[] = {s_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
    QEventLoop m_loop;
};

} // namespace

int runOffMainThread(const std::function<int()>& test)
{
    TestLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&loop, &test] { loop.exit(test()); }));
    worker->start();
    const int status = loop.exec();
    worker->wait();
    return status;
}

int runOnMainLoop(const std::function<std::shared_ptr<void>(std::function<void(int)> done)>& test)
{
    TestLoop loop;
    std::shared_ptr<void> kept;
    bool finished = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            kept = test([&loop, &finished](int status) {
                if (!std::exchange(finished, true))
                    loop.exit(status);
            });
        },
        Qt::QueuedConnection);
    const int status = loop.exec();
    kept.reset();
    return status;
}

QString reportTime()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

qint64 secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}

QString numberText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16)
        return QString::number(value, 'f', 1);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString wholeText(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return QStringLiteral("?");
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString timedLine(double start, double end, const QString& text)
{
    // Formatted by hand: printf follows the process's numeric locale, which may write a comma.
    const auto field = [](double value) {
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
        const QString number = result.ec == std::errc() ? QString::fromLatin1(buffer, int(result.ptr - buffer))
                                                        : QString::number(value, 'f', 2);
        return number.rightJustified(7, u' ');
    };
    return field(start) + u'-' + field(end) + u' ' + text;
}

QString quotedList(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items) {
        QString text = item;
        text.replace(u'\\', QStringLiteral("\\\\"))
            .replace(u'"', QStringLiteral("\\\""))
            .replace(u'\n', QStringLiteral("\\n"))
            .replace(u'\r', QStringLiteral("\\r"))
            .replace(u'\t', QStringLiteral("\\t"));
        quoted << u'"' + text + u'"';
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QStringList promptList(const QStringList& laterArguments)
{
    const qsizetype at = laterArguments.indexOf(QStringLiteral("--prompt"));
    if (at < 0 || at + 1 >= laterArguments.size())
        return {};
    QStringList items;
    for (const QString& piece : laterArguments[at + 1].split(u','))
        if (const QStringView item = platform::text::trimmedHorizontally(piece, platform::text::Blanks::spaceAndTab);
            !item.isEmpty())
            items << item.toString();
    return items;
}

namespace {
QString floatText(float value)
{
    if (std::isfinite(value) && value == std::trunc(value))
        return QString::number(double(value), 'f', 1);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}
} // namespace

void CountingConsumer::consume(const platform::audio::AudioBuffer& buffer, AudioTrack)
{
    m_buffers.fetch_add(1, std::memory_order_relaxed);
    m_frames.fetch_add(buffer.frameLength(), std::memory_order_relaxed);
    int none = 0;
    if (m_formatState.compare_exchange_strong(none, 1, std::memory_order_acquire)) {
        m_format = buffer.format();
        m_formatState.store(2, std::memory_order_release);
    }
    float peak = 0;
    if (buffer.hasFloatData() && buffer.format().channels > 0) {
        for (uint32_t c = 0; c < buffer.format().channels; ++c) {
            uint32_t stride = 1;
            const float* s = buffer.floatChannel(c, &stride);
            for (uint32_t f = 0; f < buffer.frameLength(); ++f)
                peak = std::max(peak, std::fabs(s[size_t(f) * stride]));
        }
        if (peak > 0.001f)
            m_nonSilentBuffers.fetch_add(1, std::memory_order_relaxed);
    }
    float seen = m_peak.load(std::memory_order_relaxed);
    while (peak > seen && !m_peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
}

void CountingConsumer::gap(uint64_t frames, const platform::audio::AudioFormat&, AudioTrack)
{
    m_frames.fetch_add(frames, std::memory_order_relaxed);
}

QStringList CountingConsumer::summaryLines() const
{
    const QString format = m_formatState.load(std::memory_order_acquire) == 2 ? m_format.description()
                                                                              : QStringLiteral("none (no buffers)");
    return {
        QStringLiteral("Format: ") + format,
        QStringLiteral("Buffers: %1, frames: %2").arg(m_buffers.load()).arg(m_frames.load()),
        QStringLiteral("Non-silent buffers: %1, peak: %2").arg(m_nonSilentBuffers.load()).arg(floatText(m_peak.load())),
    };
}

int runTapTest(const std::optional<QString>& appName, double seconds)
{
    const QString reportPath = reportLocation(QStringLiteral("tap-test.txt"));
    QStringList report{QStringLiteral("Tap self-test ") + reportTime() + QStringLiteral(" for ") + numberText(seconds) +
                       QStringLiteral("s")};
    auto counter = std::make_shared<CountingConsumer>();
    const QString audioPath = reportLocation(QStringLiteral("tap-test-remote.caf"));
    // The captured audio goes into the data root too, so it must exist before the capture starts. It
    // may hold anything the computer played: the file is made for the user alone (the writer creates
    // it on the first buffer, on its own thread, so the mask is what holds it).
    // A root that cannot be made shows in the writer's failure and in the report's own.
    static_cast<void>(FileOps::makeFolders(QFileInfo(audioPath).path(), 0700));
    QFile::remove(audioPath);
    const platform::posix::CreationMask ownerOnly(077);
    auto writer = std::make_shared<AudioFileWriter>(std::map<AudioTrack, QString>{{AudioTrack::Remote, audioPath}});
    AudioTee tee;
    tee.add(counter);
    tee.add(writer);
    HostClock clock;
    auto recorder = std::make_unique<ProcessTapRecorder>(tee, clock);

    CaptureTarget target = CaptureTarget::current();
    if (appName) {
        const auto& table = MeetingApp::table();
        const auto row = std::find_if(table.begin(), table.end(), [&](const MeetingApp& app) {
            return app.name.toLower() == appName->toLower();
        });
        if (row != table.end()) {
            auto listed = AudioProcess::all();
            const std::vector<AudioProcess> processes = listed ? listed.value() : std::vector<AudioProcess>{};
            std::vector<AudioProcess> kept;
            for (const AudioProcess& p : processes)
                if (row->matches(p.identity))
                    kept.push_back(p);
            std::sort(kept.begin(), kept.end(),
                      [](const AudioProcess& a, const AudioProcess& b) { return a.objectID < b.objectID; });
            std::vector<uint32_t> ids;
            QStringList items;
            for (const AudioProcess& p : kept) {
                ids.push_back(p.objectID);
                items << QStringLiteral("%1/pid %2 in:%3 out:%4")
                             .arg(p.objectID)
                             .arg(p.pid)
                             .arg(p.isRunningInput ? "true" : "false")
                             .arg(p.isRunningOutput ? "true" : "false");
            }
            target = CaptureTarget::processes(ids, *row);
            report << QStringLiteral("Processes: ") + items.join(QStringLiteral(", "));
        }
    }
    report << QStringLiteral("Target: ") + target.description();

    if (const auto started = recorder->start(target); !started.ok()) {
        report << QStringLiteral("Tap start failed: ") + started.error().description();
        return writeReport(report, reportPath, 1);
    }
    report << QStringLiteral("Tap started");
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(seconds, 0.0)));
    recorder->stop();
    writer->finishAll();
    recorder.reset();

    report << counter->summaryLines();
    const QFileInfo audio(audioPath);
    const qint64 size = audio.exists() ? audio.size() : -1;
    const auto failure = writer->firstFailure();
    report << QStringLiteral("Writer: %1 size %2 bytes, failure: %3")
                  .arg(audio.fileName())
                  .arg(size)
                  .arg(failure ? failure->description() : QStringLiteral("none"));
    return writeReport(report, reportPath, 0);
}

std::optional<int> tapTestIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--tap-test"));
    if (!rest)
        return std::nullopt;
    const double seconds = rest->size() > 0 ? strictNumber(rest->at(0)).value_or(5.0) : 5.0;
    const std::optional<QString> app = rest->size() > 1 ? std::optional<QString>(rest->at(1)) : std::nullopt;
    return runTapTest(app, seconds);
}

namespace {

struct Entry {
    QString flag;
    std::optional<int> (*run)(const QStringList& arguments, platform::UserDefaults& defaults);
};

// An entry that reads no settings.
template <std::optional<int> (*run)(const QStringList& arguments)>
std::optional<int> withoutSettings(const QStringList& arguments, platform::UserDefaults&)
{
    return run(arguments);
}

// In start-up order.
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> all{
        {QStringLiteral("--tap-test"), withoutSettings<tapTestIfRequested>},
        {QStringLiteral("--transcribe-test"), transcribeTestIfRequested},
        {QStringLiteral("--live-test"), liveTestIfRequested},
        {QStringLiteral("--diarize-test"), diarizeTestIfRequested},
        {QStringLiteral("--pipeline-test"), pipelineTestIfRequested},
        {QStringLiteral("--correct-test"), withoutSettings<correctTestIfRequested>},
        {QStringLiteral("--summary-test"), summaryTestIfRequested},
        {QStringLiteral("--calendar-test"), calendarTestIfRequested},
        {QStringLiteral("--ax-dump"), withoutSettings<axDumpIfRequested>},
        {QStringLiteral("--ax-watch"), withoutSettings<axWatchIfRequested>},
        {QStringLiteral("--visual-test"), withoutSettings<visualTestIfRequested>},
        {QStringLiteral("--language-test"), languageTestIfRequested},
        {QStringLiteral("--ax-hit"), withoutSettings<axHitIfRequested>},
        {QStringLiteral("--tiles-test"), withoutSettings<tilesTestIfRequested>},
    };
    return all;
}

} // namespace

std::optional<int> runIfRequested(const QStringList& arguments, platform::UserDefaults& defaults)
{
    for (const Entry& entry : entries())
        if (const auto status = entry.run(arguments, defaults))
            return status;
    return std::nullopt;
}

const QStringList& flags()
{
    static const QStringList all = [] {
        QStringList list;
        for (const Entry& entry : entries())
            list << entry.flag;
        return list;
    }();
    return all;
}

} // namespace TapSelfTest
