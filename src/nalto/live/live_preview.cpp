#include "nalto/live/live_preview.h"

#include "base/log.h"
#include "nalto/live/audio_handoff.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <vector>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

struct LivePreview::Handover {
    AudioHandoff mic;
    AudioHandoff remote;
    // The reader looks at the handoffs this often; capture never wakes it, a track's end and a stop do.
    static constexpr std::chrono::milliseconds readInterval{20};
    std::mutex sleepLock;
    std::condition_variable_any woken;
    bool wakeAsked = false; // under sleepLock

    mutable std::mutex lock;
    std::shared_ptr<const Transcribers> transcribers; // under lock; replaced, never changed
    std::map<AudioTrack, TrackClock> clocks;          // under lock: seconds passed on

    AudioHandoff& track(AudioTrack which) { return which == AudioTrack::Mic ? mic : remote; }
    // Not from a capture thread.
    void wake()
    {
        {
            std::lock_guard guard(sleepLock);
            wakeAsked = true;
        }
        woken.notify_one();
    }
    // The reader's own: the pieces of a buffer longer than a slot, joined again before they are
    // passed on, so the languages get the buffers capture delivered.
    struct Joined {
        std::vector<float> samples;
        AudioHandoff::Chunk chunk;
    };
    std::array<Joined, 2> joined;

    // Passes every written slot of both tracks on to the languages, and a track's end once all of it
    // was read.
    void passOn(std::array<bool, 2>& ended);
    void passOn(const Transcribers& languages, AudioTrack which, const AudioHandoff::Chunk& chunk);
};

void LivePreview::Handover::passOn(const Transcribers& languages, AudioTrack which, const AudioHandoff::Chunk& chunk)
{
    const AudioFormat format{chunk.sampleRate, chunk.channels, SampleType::Float32, true};
    const auto gapFrames = uint64_t(std::llround(chunk.gapBefore * chunk.sampleRate));
    if (gapFrames > 0)
        for (const auto& language : languages)
            language->gap(gapFrames, format, which);
    if (const std::optional<AudioBuffer> buffer = chunk.buffer())
        for (const auto& language : languages)
            language->consume(*buffer, which);
    std::lock_guard guard(lock);
    clocks[which].elapsed += double(gapFrames + chunk.frames) / chunk.sampleRate;
}

void LivePreview::Handover::passOn(std::array<bool, 2>& ended)
{
    std::shared_ptr<const Transcribers> languages;
    {
        std::lock_guard guard(lock);
        languages = transcribers;
    }
    for (AudioTrack which : allAudioTracks) {
        AudioHandoff& handoff = track(which);
        Joined& pieces = joined[which == AudioTrack::Mic ? 0 : 1];
        // A buffer the full ring cut short is passed on as far as it came.
        const auto flush = [&] {
            if (pieces.samples.empty())
                return;
            pieces.chunk.samples = pieces.samples.data();
            passOn(*languages, which, pieces.chunk);
            pieces.samples.clear();
        };
        handoff.read([&](const AudioHandoff::Chunk& chunk) {
            if (chunk.first)
                flush();
            if (chunk.first && chunk.last) {
                passOn(*languages, which, chunk);
                return;
            }
            if (chunk.first) {
                pieces.chunk = chunk;
                pieces.chunk.frames = 0;
            }
            pieces.samples.insert(pieces.samples.end(), chunk.samples, chunk.samples + size_t(chunk.frames) * chunk.channels);
            pieces.chunk.frames += chunk.frames;
            if (chunk.last)
                flush();
        });
        if (handoff.finishedAndRead())
            flush();
        bool& done = ended[which == AudioTrack::Mic ? 0 : 1];
        if (!done && handoff.finishedAndRead()) {
            done = true;
            for (const auto& language : *languages)
                language->finish(which);
        }
    }
}

namespace {

// Deletes a main-thread object now when on its thread, else once its thread gets to it.
template <typename T>
void dispose(std::unique_ptr<T> object)
{
    if (!object)
        return;
    if (QThread::currentThread() == object->thread())
        object.reset();
    else
        object.release()->deleteLater();
}

} // namespace

LivePreviewState::LivePreviewState(LiveTranscript* transcript, bool detecting, std::vector<TranscriptionLocale> languages,
                                   const QStringList& ownNames, QObject* parent)
    : QObject(parent)
    , m_transcript(transcript)
    , m_detecting(detecting)
    , m_languages(std::move(languages))
    , m_speakers(new LiveSpeakers(ownNames, this))
{
}

void LivePreviewState::setTranscript(LiveTranscript* transcript)
{
    if (m_transcript == transcript)
        return;
    m_transcript = transcript;
    emit transcriptChanged();
}

void LivePreviewState::setDetecting(bool detecting)
{
    if (m_detecting == detecting)
        return;
    m_detecting = detecting;
    emit detectingChanged();
}

bool SteadyDetectorClock::sleep(std::chrono::steady_clock::duration interval, std::stop_token stop)
{
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    // Nothing but the stop ends the wait early.
    return !wake.wait_for(guard, stop, interval, [] { return false; }) && !stop.stop_requested();
}

std::shared_ptr<LivePreview> LivePreview::make(Inputs inputs, Environment environment)
{
    return std::shared_ptr<LivePreview>(new LivePreview(std::move(inputs), std::move(environment)));
}

LivePreview::MakeLanguage LivePreview::transcribers(LiveEngine engine)
{
    return [engine = std::move(engine)](const Locale& locale, LiveTranscript* transcript) {
        return std::make_shared<LiveTranscriber>(locale, transcript, engine);
    };
}

LivePreview::LivePreview(Inputs inputs, Environment environment)
    : m_usual(inputs.usual)
    , m_region(std::move(environment.region))
    , m_detectorClock(std::move(environment.clock))
{
    const auto& candidates = inputs.candidates;
    const bool detecting = candidates.size() >= 2 &&
                           std::find(candidates.begin(), candidates.end(), m_usual) != candidates.end();
    const std::vector<TranscriptionLocale> languages = detecting ? candidates : std::vector{m_usual};
    for (TranscriptionLocale language : languages) {
        const std::optional<Locale> engineLocale = locale(language, m_region);
        if (!engineLocale)
            continue;
        auto transcript = std::make_unique<LiveTranscript>(language, inputs.dictionary);
        std::shared_ptr<LiveLanguage> transcriber = environment.makeLanguage(*engineLocale, transcript.get());
        m_running.push_back(Running{language, std::move(transcriber), std::move(transcript)});
    }
    LiveTranscript* shown = nullptr;
    for (const Running& entry : m_running)
        if (entry.language == m_usual)
            shown = entry.transcript.get();
    if (!shown) {
        m_fallbackTranscript = std::make_unique<LiveTranscript>(m_usual, inputs.dictionary);
        shown = m_fallbackTranscript.get();
    }
    m_state = std::make_unique<LivePreviewState>(shown, detecting, std::move(inputs.languages), inputs.ownNames);
    m_handover = std::make_shared<Handover>();
    for (AudioTrack track : allAudioTracks)
        m_handover->clocks.emplace(track, TrackClock{});
    publishLocked(); // nobody else sees the preview yet
    m_reader = std::jthread(&LivePreview::readHandover, m_handover);
}

LivePreview::~LivePreview()
{
    std::jthread reader;
    {
        std::lock_guard guard(m_lock);
        reader = std::move(m_reader);
    }
    stopReading(*m_handover, reader);
    std::jthread detector;
    std::thread stopper;
    std::vector<Running> running;
    std::vector<std::unique_ptr<LiveTranscript>> dropped;
    std::shared_future<void> stopping;
    {
        std::lock_guard guard(m_lock);
        detector = std::move(m_detector);
        stopper = std::move(m_stopper);
        running = std::move(m_running);
        dropped = std::move(m_dropped);
        if (m_stopping)
            stopping = *m_stopping;
    }
    if (detector.joinable()) {
        detector.request_stop();
        // The detector lets go of the preview last when it ends while holding it.
        if (detector.get_id() == std::this_thread::get_id())
            detector.detach();
    }
    if (stopper.joinable()) {
        if (stopping.valid() && stopping.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            stopper.join();
        else
            stopper.detach(); // it owns what it stops
    }
    for (Running& entry : running) {
        entry.transcriber.reset();
        dispose(std::move(entry.transcript));
    }
    for (auto& transcript : dropped)
        dispose(std::move(transcript));
    dispose(std::move(m_fallbackTranscript));
    dispose(std::move(m_state));
}

std::optional<Locale> LivePreview::usualLocale() const
{
    return locale(m_usual, m_region);
}

void LivePreview::publishLocked()
{
    auto list = std::make_shared<Transcribers>();
    for (const Running& entry : m_running)
        list->push_back(entry.transcriber);
    std::lock_guard guard(m_handover->lock);
    m_handover->transcribers = std::move(list);
}

void LivePreview::readHandover(std::stop_token stop, std::shared_ptr<Handover> handover)
{
    std::array<bool, 2> ended{false, false};
    for (;;) {
        const bool stopping = stop.stop_requested();
        handover->passOn(ended);
        // A stop ends the reading after one last pass over what was written before it.
        if (stopping)
            return;
        std::unique_lock guard(handover->sleepLock);
        handover->woken.wait_for(guard, stop, Handover::readInterval, [&] { return handover->wakeAsked; });
        handover->wakeAsked = false;
    }
}

void LivePreview::stopReading(Handover& handover, std::jthread& reader)
{
    if (!reader.joinable())
        return;
    reader.request_stop();
    handover.wake();
    reader.join();
}

std::shared_ptr<const LivePreview::Transcribers> LivePreview::transcribersNow() const
{
    std::lock_guard guard(m_handover->lock);
    return m_handover->transcribers;
}

void LivePreview::start()
{
    const std::shared_ptr<const Transcribers> transcribers = transcribersNow();
    for (const auto& transcriber : *transcribers)
        transcriber->start();
    if (transcribers->size() <= 1)
        return;
    std::lock_guard guard(m_lock);
    if (m_stopped || m_detector.joinable())
        return;
    m_detector = std::jthread(&LivePreview::detect, weak_from_this(), m_detectorClock);
}

void LivePreview::consume(const AudioBuffer& buffer, AudioTrack track)
{
    m_handover->track(track).write(buffer);
}

void LivePreview::gap(uint64_t frames, const AudioFormat& format, AudioTrack track)
{
    if (std::isfinite(format.sampleRate) && format.sampleRate > 0)
        m_handover->track(track).writeGap(double(frames) / format.sampleRate);
}

void LivePreview::finish(AudioTrack track)
{
    m_handover->track(track).finish();
    m_handover->wake();
}

std::shared_future<void> LivePreview::stop()
{
    std::lock_guard guard(m_lock);
    if (m_stopping)
        return *m_stopping;
    m_stopped = true;
    m_detector.request_stop();
    auto promise = std::make_shared<std::promise<void>>();
    m_stopping = promise->get_future().share();
    m_stopper = std::thread([handover = m_handover, reader = std::move(m_reader), transcribers = transcribersNow(),
                             detector = std::move(m_detector), promise]() mutable {
        // What capture wrote before the stop reaches the languages first.
        stopReading(*handover, reader);
        for (AudioTrack track : allAudioTracks)
            if (const double dropped = handover->track(track).droppedSeconds(); dropped > 0)
                qCWarning(Log::transcription(), "Live preview fell behind and dropped %.1f s of the %s track", dropped,
                          qUtf8Printable(rawValue(track)));
        std::vector<std::shared_future<void>> stops;
        for (const auto& transcriber : *transcribers)
            stops.push_back(transcriber->stop());
        for (const auto& stopped : stops)
            stopped.wait();
        if (detector.joinable())
            detector.join();
        promise->set_value();
    });
    return *m_stopping;
}

std::optional<QString> LivePreview::detected() const
{
    std::lock_guard guard(m_lock);
    return m_detected;
}

std::vector<LanguageDetector::Score> LivePreview::scores() const
{
    std::lock_guard guard(m_lock);
    return scoresLocked();
}

std::vector<TranscriptionLocale> LivePreview::running() const
{
    std::lock_guard guard(m_lock);
    std::vector<TranscriptionLocale> languages;
    for (const Running& entry : m_running)
        languages.push_back(entry.language);
    return languages;
}

double LivePreview::clock(AudioTrack track) const
{
    std::lock_guard guard(m_handover->lock);
    return m_handover->clocks.at(track).elapsed;
}

double LivePreview::droppedSeconds(AudioTrack track) const
{
    return m_handover->track(track).droppedSeconds();
}

std::vector<LanguageDetector::Score> LivePreview::scoresLocked() const
{
    // A tally's lock is taken inside the preview's, never the other way round.
    std::vector<LanguageDetector::Score> scores;
    for (const Running& entry : m_running) {
        std::vector<LanguageDetector::Score> own;
        for (AudioTrack track : allAudioTracks) {
            const WhisperTranscriber::ProbeTally::Counts counts = entry.transcriber->tally(track);
            LanguageDetector::add(entry.language, counts.words, counts.meanConfidence(), own);
        }
        scores.insert(scores.end(), own.begin(), own.end());
    }
    return scores;
}

void LivePreview::detect(std::stop_token stop, std::weak_ptr<LivePreview> preview,
                         std::shared_ptr<DetectorClock> clock)
{
    while (!stop.stop_requested()) {
        if (!clock->sleep(pollInterval, stop))
            return;
        const std::shared_ptr<LivePreview> self = preview.lock();
        if (!self || stop.stop_requested())
            return;
        if (self->decideIfReady())
            return;
    }
}

bool LivePreview::decideIfReady()
{
    std::vector<LanguageDetector::Score> scores;
    double longest = 0;
    {
        std::lock_guard guard(m_lock);
        scores = scoresLocked();
    }
    for (AudioTrack track : allAudioTracks)
        longest = std::max(longest, clock(track));
    const bool enoughWords = std::any_of(scores.begin(), scores.end(), [](const LanguageDetector::Score& score) {
        return score.words >= decisiveWords;
    });
    if (!enoughWords && longest < longestDetection)
        return false;
    const TranscriptionLocale winner = LanguageDetector::pick(scores, m_usual);
    const QString summary = QStringLiteral("after %1 s: %2 \u2192 %3")
                                .arg(qint64(std::trunc(longest)))
                                .arg(LanguageDetector::describe(scores), rawValue(winner));
    {
        std::lock_guard guard(m_lock);
        m_detected = summary;
    }
    qCInfo(Log::transcription(), "Live language detection %s", qUtf8Printable(summary));
    use(winner);
    return true;
}

void LivePreview::use(TranscriptionLocale language)
{
    if (!locale(language, m_region))
        return;
    std::vector<std::shared_ptr<LiveLanguage>> removed;
    LiveTranscript* kept = nullptr;
    {
        std::lock_guard guard(m_lock);
        const auto found = std::find_if(m_running.begin(), m_running.end(),
                                        [language](const Running& entry) { return entry.language == language; });
        if (found == m_running.end() || m_stopped)
            return;
        std::vector<Running> others;
        for (Running& entry : m_running) {
            if (entry.language == language)
                continue;
            removed.push_back(std::move(entry.transcriber));
            m_dropped.push_back(std::move(entry.transcript));
        }
        std::erase_if(m_running, [language](const Running& entry) { return entry.language != language; });
        kept = m_running.front().transcript.get();
        publishLocked();
    }
    QMetaObject::invokeMethod(
        m_state.get(),
        [state = m_state.get(), transcript = QPointer<LiveTranscript>(kept)] {
            state->setTranscript(transcript);
            state->setDetecting(false);
        },
        Qt::QueuedConnection);
    qCInfo(Log::transcription(), "Live preview in %s%s", qUtf8Printable(rawValue(language)), "");
    for (const auto& transcriber : removed)
        transcriber->stop().wait();
}
