#include "nalto/live/live_preview.h"

#include "base/log.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;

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
    for (AudioTrack track : allAudioTracks)
        m_clocks.emplace(track, TrackClock{});
    publishLocked(); // nobody else sees the preview yet
}

LivePreview::~LivePreview()
{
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
    m_published = std::move(list);
}

std::shared_ptr<const LivePreview::Transcribers> LivePreview::transcribersNow() const
{
    std::lock_guard guard(m_lock);
    return m_published;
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
    std::shared_ptr<const Transcribers> transcribers;
    {
        std::lock_guard guard(m_lock);
        const double rate = buffer.format().sampleRate;
        if (std::isfinite(rate) && rate > 0)
            m_clocks[track].elapsed += double(buffer.frameLength()) / rate;
        transcribers = m_published;
    }
    for (const auto& transcriber : *transcribers)
        transcriber->consume(buffer, track);
}

void LivePreview::gap(uint64_t frames, const AudioFormat& format, AudioTrack track)
{
    std::shared_ptr<const Transcribers> transcribers;
    {
        std::lock_guard guard(m_lock);
        if (std::isfinite(format.sampleRate) && format.sampleRate > 0)
            m_clocks[track].elapsed += double(frames) / format.sampleRate;
        transcribers = m_published;
    }
    for (const auto& transcriber : *transcribers)
        transcriber->gap(frames, format, track);
}

void LivePreview::finish(AudioTrack track)
{
    for (const auto& transcriber : *transcribersNow())
        transcriber->finish(track);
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
    m_stopper = std::thread([transcribers = m_published, detector = std::move(m_detector), promise]() mutable {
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
    std::lock_guard guard(m_lock);
    return m_clocks.at(track).elapsed;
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
        for (const auto& [track, clock] : m_clocks)
            longest = std::max(longest, clock.elapsed);
    }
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
