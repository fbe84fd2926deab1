#include "nalto/live/live_transcriber.h"

#include "base/log.h"
#include "nalto/live/live_input.h"
#include "platform/posix/thread_priority.h"

#include <cmath>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

// Lane threads yield to capture and to the interface.
constexpr int kLaneNice = 10;

void lowerThisThreadsPriority()
{
    // On Linux the nice value belongs to the thread; threads the engine starts from here inherit it.
    if (!platform::posix::setCallingThreadNice(kLaneNice))
        qCDebug(Log::transcription(), "Live lane: could not lower its priority");
}

} // namespace

struct LiveTranscriber::Lane {
    AudioTrack track;
    LiveFeed feed{LiveFeed::laneLimit};
    WhisperTranscriber::ProbeTally tally;

    std::mutex lock;
    std::thread thread;                 // under lock; none until start
    std::stop_source stop;              // cancels the lane's work
    LiveCollector* collector = nullptr; // under lock, while the lane's body runs
    std::promise<void> ended;           // set when the lane's thread has done its work
    std::shared_future<void> done = ended.get_future().share();

    explicit Lane(AudioTrack t) : track(t) {}
};

QString LiveTranscriberError::description() const
{
    return QStringLiteral("the speech engine accepts no audio format for this track");
}

std::optional<AnalyzerModule> LiveModule::make(SpeechModules& modules, const Locale& locale)
{
    if (const std::optional<Locale> speech = WhisperTranscriber::supportedLocale(modules, locale))
        return AnalyzerModule{AnalyzerModuleKind::speech, *speech, true};
    if (const std::optional<Locale> dictation = modules.dictationEquivalent(locale))
        return AnalyzerModule{AnalyzerModuleKind::dictation, *dictation, true};
    return std::nullopt;
}

QString LiveTranscriber::noModelNote()
{
    return QStringLiteral("This language has no on-device speech model, so the live preview is off.");
}

QString LiveTranscriber::notInstalledNote(const std::optional<QString>& downloadFailure)
{
    if (!downloadFailure)
        return QStringLiteral("The live preview is off for this call: the speech model isn't on this computer yet. "
                              "Nalto downloads it after the call, for the next one.");
    QString failure = downloadFailure->trimmed();
    if (!failure.endsWith(u'.'))
        failure += u'.';
    return QStringLiteral("The live preview is off for this call. ") + failure
           + QStringLiteral(" You can try again in Settings → Transcription.");
}

QString LiveTranscriber::failedNote(const QString& description)
{
    return QStringLiteral("The live preview stopped: ") + description + QStringLiteral(". The recording continues.");
}

LiveTranscriber::LiveTranscriber(Locale locale, LiveTranscript* transcript, LiveEngine engine)
    : m_locale(std::move(locale))
    , m_transcript(transcript)
    , m_engine(std::move(engine))
{
    for (AudioTrack track : allAudioTracks)
        m_lanes.emplace(track, std::make_unique<Lane>(track));
}

LiveTranscriber::~LiveTranscriber()
{
    for (auto& [track, lane] : m_lanes) {
        lane->feed.close();
        lane->stop.request_stop();
        std::lock_guard guard(lane->lock);
        if (lane->collector)
            lane->collector->cancel();
    }
    {
        std::lock_guard guard(m_stopLock);
        if (m_stopper.joinable())
            m_stopper.join();
    }
    for (auto& [track, lane] : m_lanes) {
        std::thread thread;
        {
            std::lock_guard guard(lane->lock);
            thread = std::move(lane->thread);
        }
        if (thread.joinable())
            thread.join();
    }
}

LiveTranscriber::Lane& LiveTranscriber::lane(AudioTrack track) const
{
    return *m_lanes.at(track);
}

void LiveTranscriber::start()
{
    for (auto& [track, lane] : m_lanes) {
        std::lock_guard guard(lane->lock);
        if (lane->thread.joinable())
            continue;
        lane->thread = std::thread([this, l = lane.get()] {
            lowerThisThreadsPriority();
            run(*l);
            l->ended.set_value();
        });
    }
}

void LiveTranscriber::consume(const AudioBuffer& buffer, AudioTrack track)
{
    lane(track).feed.push(buffer);
}

void LiveTranscriber::gap(uint64_t frames, const AudioFormat& format, AudioTrack track)
{
    if (std::isfinite(format.sampleRate) && format.sampleRate > 0)
        lane(track).feed.skip(double(frames) / format.sampleRate);
}

void LiveTranscriber::finish(AudioTrack track)
{
    lane(track).feed.finish();
}

WhisperTranscriber::ProbeTally::Counts LiveTranscriber::tally(AudioTrack track) const
{
    return lane(track).tally.read();
}

LiveFeed::Reading LiveTranscriber::feed(AudioTrack track) const
{
    return lane(track).feed.read();
}

void LiveTranscriber::noteOnce(Lane&, const std::function<QString()>& note)
{
    LiveTranscript::apply(m_transcript, [&note](LiveTranscript& transcript) {
        if (!transcript.note())
            transcript.setNote(note());
    });
}

void LiveTranscriber::fail(Lane& lane, const QString& description)
{
    lane.feed.close();
    qCCritical(Log::transcription(), "Live %s failed: %s", qUtf8Printable(rawValue(lane.track)),
               qUtf8Printable(description));
    noteOnce(lane, [&] { return failedNote(description); });
}

void LiveTranscriber::run(Lane& lane)
{
    const std::stop_token stop = lane.stop.get_token();
    const std::optional<AnalyzerModule> module = LiveModule::make(*m_engine.modules, m_locale);
    if (!module) {
        lane.feed.close();
        noteOnce(lane, &LiveTranscriber::noModelNote);
        return;
    }
    if (!m_engine.isInstalled || !m_engine.isInstalled(m_engine.modules->assets(*module))) {
        lane.feed.close();
        // Read on the transcript's thread, where the download's state lives.
        noteOnce(lane, [this] {
            return notInstalledNote(m_engine.downloadFailure ? m_engine.downloadFailure() : std::nullopt);
        });
        return;
    }
    auto ran = runBody(lane, *module, stop);
    if (!ran && !stop.stop_requested())
        fail(lane, ran.error());
}

brisko::Status<QString> LiveTranscriber::runBody(Lane& lane, const AnalyzerModule& module, std::stop_token stop)
{
    std::optional<LiveFeed::Item> first = lane.feed.next(stop);
    if (!first)
        return {}; // no audio ever came
    const std::optional<AudioFormat> format =
        m_engine.audioFormat ? m_engine.audioFormat(module, first->buffer.format())
                             : std::optional<AudioFormat>(AudioFormat{16000, 1, SampleType::Float32, false});
    if (!format)
        return brisko::fail(LiveTranscriberError().description());
    LiveConverter converter(*format, lane.track);

    LiveCollector collector(lane.track, m_transcript.data(), lane.tally, lane.feed, {});
    {
        std::lock_guard guard(lane.lock);
        lane.collector = &collector;
    }
    auto forget = [&lane] {
        std::lock_guard guard(lane.lock);
        lane.collector = nullptr;
    };
    auto stopped = [&](const TranscriptionError& error) -> brisko::Status<QString> {
        collector.cancel();
        collector.wait();
        forget();
        return brisko::fail(error.description());
    };

    auto analyzer = m_engine.modules->makeAnalyzer(module, [&collector](const AnalyzerResult& result) {
        collector.add(result);
    });
    if (!analyzer)
        return stopped(analyzer.error());
    LiveInput input(lane.feed, converter, std::move(first), {});
    if (auto fed = analyzer.value()->analyzeSequence(input, stop); !fed)
        return stopped(fed.error());
    if (auto finalised = analyzer.value()->finalizeAndFinishThroughEndOfInput(stop); !finalised)
        return stopped(finalised.error());
    analyzer.value().reset();
    collector.finish();
    const std::optional<QString> failure = collector.wait();
    forget();
    if (failure)
        return brisko::fail(*failure);
    return {};
}

std::shared_future<void> LiveTranscriber::stop()
{
    std::lock_guard guard(m_stopLock);
    if (m_stopped)
        return *m_stopped;
    auto promise = std::make_shared<std::promise<void>>();
    m_stopped = promise->get_future().share();
    m_stopper = std::thread([this, promise] {
        std::vector<std::thread> stops;
        for (auto& [track, lane] : m_lanes)
            stops.emplace_back([this, l = lane.get()] { stopLane(*l); });
        for (std::thread& s : stops)
            s.join();
        promise->set_value();
    });
    return *m_stopped;
}

void LiveTranscriber::stopLane(Lane& lane)
{
    lane.feed.finish();
    std::thread thread;
    {
        std::lock_guard guard(lane.lock);
        if (!lane.thread.joinable())
            return; // never started: nothing to say
    }
    if (lane.done.wait_for(m_engine.stopLimit) != std::future_status::ready) {
        qCInfo(Log::transcription(), "Live %s: last words not finished within the limit; cancelling",
               qUtf8Printable(rawValue(lane.track)));
        lane.stop.request_stop();
        lane.feed.close();
        std::lock_guard guard(lane.lock);
        if (lane.collector)
            lane.collector->cancel();
    }
    {
        std::lock_guard guard(lane.lock);
        thread = std::move(lane.thread);
    }
    if (thread.joinable())
        thread.join();
    qCInfo(Log::transcription(), "Live %s stopped; %s s of audio dropped", qUtf8Printable(rawValue(lane.track)),
           qUtf8Printable(QString::asprintf("%.1f", lane.feed.read().dropped)));
}
