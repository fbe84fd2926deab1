#pragma once
// Developer self-tests: command-line modes of builds with a build label that exercise one stage of
// the system outside the running app and write a report file into the data root. Start-up tries
// them in a fixed order before anything else; the first whose flag is on the command line runs.
// The entries return the process's exit status instead of ending the process themselves, so that
// everything they built is torn down in order. Reports hold meeting content: they and the data root
// are the user's alone (0600 files in a 0700 folder).

#include "nalto/capture/audio_consumer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

// The shared frame.
// The elements after the first element equal to `flag` (the program path counts), or none.
std::optional<QStringList> argumentsAfter(const QStringList& arguments, const QString& flag);
// What `parse` reads from the elements after `flag`; none when there is no `flag` or they do not parse.
template <typename Options>
std::optional<Options> optionsAfter(const QStringList& arguments, const QString& flag,
                                    std::optional<Options> (*parse)(const QStringList&))
{
    const std::optional<QStringList> rest = argumentsAfter(arguments, flag);
    return rest ? parse(*rest) : std::nullopt;
}
// The whole text as one finite number in the C locale, or none ("abc", " 3", "", "inf", "nan" and
// "1e400" give none).
std::optional<double> strictNumber(const QString& text);
// The whole text as one whole number in base 10 with an optional sign, within int's range, or none
// ("2.0", " 3", "", "0x10" give none).
std::optional<int> strictInteger(const QString& text);
// data root + name.
QString reportLocation(const QString& name);

// The status of a run whose report could not be written (1 is the tap test's own failure).
inline constexpr int reportNotWrittenStatus = 3;
// Creates the report's folder (0700) and writes the text to it atomically in UTF-8 (0600). Prints the
// report's path on standard output and each "Failed: " line on standard error, and returns `status`;
// a report that cannot be written prints its path and the reason on standard error instead and
// returns reportNotWrittenStatus.
int writeReport(const QString& text, const QString& path, int status);
// The lines joined with line feeds plus one at the end.
int writeReport(const QStringList& lines, const QString& path, int status);

// Asynchronous tests run inside an event loop on this thread (made with a QCoreApplication when there
// is none), which ends when the test hands over its status; everything is then torn down here, in
// order. The first runs the test on a thread of its own. The second starts the test on this thread's
// loop, where it calls `done` once, from whatever it waits on; what it returns is kept until the loop
// has ended and let go before the application object.
int runOffMainThread(const std::function<int()>& test);
int runOnMainLoop(const std::function<std::shared_ptr<void>(std::function<void(int)> done)>& test);
// The current time as the first lines show it: "2026-03-04 09:15:27 +0000".
QString reportTime();
// The whole seconds from `start` to now, as the reports' "took" counts them.
qint64 secondsSince(std::chrono::steady_clock::time_point start);
// How a double or float prints in reports: "5.0", "2.5", "0.0".
QString numberText(double value);
// A number cut toward zero to a whole number, as reports write places and sizes ("-3" for -3.7); "?"
// for one that has none (not finite, or beyond 64 bits).
QString wholeText(double value);
// "true" or "false".
QString boolText(bool value);
// One timed line: start and end with two decimals, each right-aligned in seven characters (a wider
// number widens its field), a hyphen, a space and the text: "   1.50-  12.25 Hello". The same in
// every locale.
QString timedLine(double start, double end, const QString& text);
// A list as the reports write it: ["a", "b \"c\""].
QString quotedList(const QStringList& items);
// The argument after the first "--prompt" among `laterArguments`, cut at commas, each piece trimmed
// of spaces and tabs, empty ones dropped; none when there is no such argument.
QStringList promptList(const QStringList& laterArguments);

// Every self-test entry in start-up order; the exit status of the one that ran, or none. The entries
// that read settings read them from `defaults`, the app's own.
std::optional<int> runIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);
// The flags of those entries, in the same order. Every element after one of them is the test's.
const QStringList& flags();

// --tap-test [seconds, default 5] [meeting-app name]: captures the meeting app's audio (or all
// system audio) for the given seconds; writes "tap-test.txt" and "tap-test-remote.caf".
std::optional<int> tapTestIfRequested(const QStringList& arguments);
int runTapTest(const std::optional<QString>& app, double seconds);

// Counts what reaches it, whatever the track; gaps count as frames. Called on the capture's
// real-time thread, so it keeps its counts in atomics.
class CountingConsumer final : public AudioConsumer {
public:
    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override;
    void gap(uint64_t frames, const platform::audio::AudioFormat& format, AudioTrack track) override;
    void finish(AudioTrack) override {}
    QStringList summaryLines() const;

private:
    std::atomic<int64_t> m_buffers{0};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<int64_t> m_nonSilentBuffers{0};
    std::atomic<float> m_peak{0};
    // The first buffer's format: 0 none yet, 1 being stored, 2 stored.
    std::atomic<int> m_formatState{0};
    platform::audio::AudioFormat m_format;
};

} // namespace TapSelfTest
