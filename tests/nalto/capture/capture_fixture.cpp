#include "capture_fixture.h"

#include "base/serial_queue.h"
#include "nalto/capture/audio_process.h"

#include "services.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace capturetest {

AudioBuffer makeBuffer(const AudioFormat& format, uint32_t frames,
                       const std::function<float(uint32_t, uint32_t)>& value)
{
    auto buffer = AudioBuffer::make(format, frames == 0 ? 1 : frames);
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < format.channels; ++c) {
        const uint32_t plane = format.interleaved ? 0 : c;
        const uint32_t stride = format.interleaved ? format.channels : 1;
        const uint32_t offset = format.interleaved ? c : 0;
        for (uint32_t f = 0; f < frames; ++f) {
            const float v = value(c, f);
            if (format.sampleType == SampleType::Float32)
                static_cast<float*>(buffer->plane(plane).data)[size_t(f) * stride + offset] = v;
            else
                static_cast<int16_t*>(buffer->plane(plane).data)[size_t(f) * stride + offset] = int16_t(v * 32767);
        }
    }
    return std::move(*buffer);
}

AudioBuffer sine(const AudioFormat& format, uint32_t frames, double hz, uint64_t startFrame, float level)
{
    return makeBuffer(format, frames, [&](uint32_t, uint32_t f) {
        return level * float(std::sin(2 * M_PI * hz * double(startFrame + f) / format.sampleRate));
    });
}

void ManualClock::after(double seconds, SerialQueue& queue, std::function<void()> job)
{
    std::lock_guard guard(m_lock);
    m_waiting.push_back({now() + seconds, m_order++, &queue, std::move(job)});
}

void ManualClock::set(double now)
{
    std::vector<Waiting> due;
    {
        std::lock_guard guard(m_lock);
        m_now = now;
        const auto waiting = std::stable_partition(m_waiting.begin(), m_waiting.end(),
                                                   [now](const Waiting& w) { return w.due <= now; });
        due.assign(std::make_move_iterator(m_waiting.begin()), std::make_move_iterator(waiting));
        m_waiting.erase(m_waiting.begin(), waiting);
    }
    std::sort(due.begin(), due.end(), [](const Waiting& a, const Waiting& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
    });
    for (Waiting& w : due)
        w.queue->post(std::move(w.job));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return waitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeoutMs);
}

namespace {
std::mutex g_logLock;
QStringList g_lines;
QString g_category;
} // namespace

LogLines::LogLines(const char* category) : m_category(QString::fromUtf8(category))
{
    std::lock_guard guard(g_logLock);
    g_lines.clear();
    g_category = m_category;
    m_previous = qInstallMessageHandler(&LogLines::handler);
}

LogLines::~LogLines()
{
    qInstallMessageHandler(m_previous);
}

void LogLines::handler(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    std::lock_guard guard(g_logLock);
    if (context.category && QString::fromUtf8(context.category) == g_category)
        g_lines << message;
}

QStringList LogLines::lines() const
{
    std::lock_guard guard(g_logLock);
    return g_lines;
}

int LogLines::count(const QString& containing) const
{
    int n = 0;
    for (const QString& line : lines())
        n += line.contains(containing) ? 1 : 0;
    return n;
}

TrackFile readTrack(const QString& path)
{
    TrackFile track;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return track;
    track.ok = true;
    track.sampleRate = info.samplerate;
    track.channels = info.channels;
    track.format = info.format;
    track.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, track.samples.data(), info.frames);
    sf_close(file);
    return track;
}

double toneLevel(const std::vector<float>& x, double rate, double hz)
{
    const double w = 2 * M_PI * hz / rate;
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return x.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

Child::Child(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    if (!workingDir.isEmpty())
        m_process.setWorkingDirectory(workingDir);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
    m_process.waitForStarted(5000);
}

Child::~Child()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

bool Child::running() const
{
    return m_process.state() == QProcess::Running;
}

bool isInACall(const QString& identity)
{
    auto all = AudioProcess::all();
    if (!all)
        return false;
    int playing = 0, recording = 0;
    for (const AudioProcess& p : *all) {
        if (p.identity == identity) {
            playing += p.isRunningOutput;
            recording += p.isRunningInput;
        }
    }
    return playing == 1 && recording == 1;
}

bool waitForNode(const QString& nodeName, int timeoutMs)
{
    return waitFor(
        [&] {
            QString out;
            return testsupport::runCommand("pw-cli", {"ls", "Node"}, &out, 3000) == 0 &&
                   out.contains("node.name = \"" + nodeName + "\"");
        },
        timeoutMs);
}

std::unique_ptr<Child> virtualMic(const QString& name)
{
    auto child = std::make_unique<Child>(
        QStandardPaths::findExecutable("pw-loopback"),
        QStringList{"-m", "[MONO]", "--capture-props",
                    QStringLiteral("media.class=Audio/Sink node.name=%1-in audio.position=[MONO]").arg(name),
                    "--playback-props",
                    QStringLiteral("media.class=Audio/Source node.name=%1 audio.position=[MONO]").arg(name)});
    if (!waitForNode(name) || !waitForNode(name + "-in"))
        return nullptr;
    return child;
}

bool virtualSpeaker(const QString& name)
{
    return testsupport::runCommand("pw-cli", {"create-node", "adapter",
                                              QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 "
                                                             "media.class=Audio/Sink object.linger=1 "
                                                             "audio.position=[FL FR] }")
                                                  .arg(name)}) == 0 &&
           waitForNode(name);
}

QString player(const QString& binary)
{
    QString program = QStandardPaths::findExecutable("pw-cat");
    if (binary != u"pw-cat") {
        // A copy of the real player under another name, as a meeting app would be named.
        const QString dir = testsupport::freshDir("bin");
        const QString copy = QDir(dir).filePath(binary);
        QFile::copy(QFileInfo(program).canonicalFilePath(), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = copy;
    }
    return program;
}

std::unique_ptr<Child> play(const QString& target, const QString& file, const QString& binary)
{
    return std::make_unique<Child>(player(binary), QStringList{"--playback", "--target", target, file});
}

std::unique_ptr<Child> listen(const QString& source, const QString& binary)
{
    const QString out = QDir(testsupport::freshDir("audio")).filePath(QStringLiteral("heard.wav"));
    return std::make_unique<Child>(player(binary), QStringList{"--record", "--target", source, out});
}

QString speechFile(const QString& text)
{
    const QString path = QDir(testsupport::freshDir("audio")).filePath("speech.wav");
    testsupport::runCommand("espeak-ng", {"-v", "en-us", "-w", path, text}, nullptr, 30000);
    return path;
}

QString toneFile(double hz, double seconds, int channels, int rate)
{
    const QString path = QDir(testsupport::freshDir("audio")).filePath(QStringLiteral("tone%1.wav").arg(hz));
    testsupport::runCommand("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels), path, "synth",
                                    QString::number(seconds), "sine", QString::number(hz), "vol", "0.5"},
                            nullptr, 30000);
    return path;
}

MeetingApp meetingApp(const char* name)
{
    for (const auto& a : MeetingApp::table())
        if (a.name == QString::fromUtf8(name))
            return a;
    return {};
}

} // namespace capturetest
