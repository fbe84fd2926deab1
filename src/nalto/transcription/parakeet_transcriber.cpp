#include "nalto/transcription/parakeet_transcriber.h"

#include "base/log.h"
#include "nalto/files/speech_audio.h"
#include "nalto/transcription/transcriber_error.h"
#include "nalto/transcription/voice_gate.h"
#include "platform/text/unicode_text.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace {

const QString kWordMark = QStringLiteral("\u2581");

double sumOfSquares(std::span<const float> samples)
{
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return sum;
}

bool isVoiced(std::span<const float> frame)
{
    return std::sqrt(sumOfSquares(frame) / double(frame.size())) >= ParakeetTranscriber::voicedRms;
}

// Letters of any script and the apostrophe make words; everything else separates them.
bool isWordCharacter(UChar32 c)
{
    return c == u'\'' || u_isalpha(c);
}

bool isPunctuationOrBlank(UChar32 c)
{
    return u_ispunct(c) || u_isUWhiteSpace(c);
}

// Where the leading punctuation and blanks of `text` end (UTF-16 offset).
qsizetype leadingPunctuationEnd(const QString& text)
{
    const icu::UnicodeString icu = platform::text::icuAlias(text);
    int32_t at = 0;
    while (at < icu.length()) {
        const UChar32 c = icu.char32At(at);
        if (!isPunctuationOrBlank(c))
            break;
        at += U16_LENGTH(c);
    }
    return at;
}

QStringList words(const QString& text)
{
    icu::UnicodeString lower(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    lower.toLower(icu::Locale::getRoot());
    QStringList found;
    QString word;
    for (int32_t at = 0; at < lower.length();) {
        const UChar32 c = lower.char32At(at);
        if (isWordCharacter(c)) {
            word += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        } else if (!word.isEmpty()) {
            found.append(std::exchange(word, QString()));
        }
        at += U16_LENGTH(c);
    }
    if (!word.isEmpty())
        found.append(word);
    return found;
}

} // namespace

ParakeetTranscriber::ParakeetTranscriber(Models models, bool splitAtPauses, Gate gate)
    : m_models(std::move(models))
    , m_splitAtPauses(splitAtPauses)
    , m_gate(std::move(gate))
{
}

ParakeetTranscriber ParakeetTranscriber::make(std::shared_ptr<ParakeetModels::Loader> loader, bool splitAtPauses,
                                              const platform::UserDefaults& defaults)
{
    Models models = [loader = std::move(loader)](std::stop_token stop) -> brisko::Result<Decode, ParakeetModels::LoadError> {
        auto recogniser = loader->load(stop);
        if (!recogniser)
            return brisko::fail(recogniser.error());
        return decoding(*recogniser);
    };
    return ParakeetTranscriber(std::move(models), splitAtPauses,
                               [&defaults](std::vector<RawSegment> segments, std::span<const float> samples,
                                           std::stop_token stop) {
                                   return VoiceGate::filter(defaults, std::move(segments), samples, stop);
                               });
}

ParakeetTranscriber::Decode ParakeetTranscriber::decoding(std::shared_ptr<const platform::speech::ParakeetModel> model)
{
    return [model = std::move(model)](std::span<const float> samples, std::stop_token stop) {
        return model->transcribe(samples, ParakeetModels::engineThreads(), stop);
    };
}

brisko::Result<std::vector<RawSegment>, TranscriptionError> ParakeetTranscriber::transcribe(const QString& path,
                                                                                           const Locale& locale,
                                                                                           std::stop_token stop)
{
    if (locale.languageCode() != QLatin1String("en"))
        return brisko::fail(TranscriberError::unsupportedLocale(locale));
    auto decode = m_models(stop);
    if (!decode)
        return brisko::fail(decode.error());

    QElapsedTimer elapsed;
    elapsed.start();
    auto read = SpeechAudio::read(path);
    if (!read)
        return brisko::fail(read.error());
    const std::vector<float> samples = std::move(read).value();
    if (samples.empty())
        return brisko::fail(TranscriberError::noAudio());

    const std::vector<Region> regions =
        m_splitAtPauses ? speechRegions(samples) : std::vector<Region>{Region{0, samples.size()}};
    std::vector<TimedRun> all;
    std::vector<float> padded;
    for (const Region& region : regions) {
        for (const Region& window : windows(samples, region)) {
            std::span<const float> buffer(samples.data() + window.start, window.end - window.start);
            if (buffer.size() < shortestBuffer) {
                padded.assign(buffer.begin(), buffer.end());
                padded.resize(shortestBuffer, 0.0f);
                buffer = padded;
            }
            auto tokens = (*decode)(buffer, stop);
            if (!tokens)
                return brisko::fail(tokens.error());
            std::vector<TimedRun> found = runs(*tokens, double(window.start) / double(sampleRate));
            all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
    }

    std::vector<RawSegment> segments;
    for (const RawSegment& segment : RawSegment::splitAtPauses(all, 0, double(samples.size()) / double(sampleRate), pauseSeconds)) {
        if (auto kept = cleaned(segment))
            segments.push_back(std::move(*kept));
    }
    if (m_splitAtPauses)
        segments = m_gate(std::move(segments), samples, stop);
    if (stop.stop_requested())
        return brisko::fail(platform::speech::Error{platform::speech::Error::Kind::cancelled, "The transcription was cancelled."});

    qCInfo(Log::transcription(), "Parakeet transcribed %s: %ld segments in %llds", qUtf8Printable(QFileInfo(path).fileName()),
           long(segments.size()), static_cast<long long>(elapsed.elapsed() / 1000));
    return segments;
}

std::vector<ParakeetTranscriber::Region> ParakeetTranscriber::speechRegions(std::span<const float> samples)
{
    std::vector<Region> regions;
    const auto open = [&](std::size_t speechStart, std::size_t end) {
        regions.push_back(Region{speechStart > paddingSamples ? speechStart - paddingSamples : 0, end});
    };
    bool inSpeech = false;
    std::size_t speechStart = 0;
    int unvoiced = 0;
    for (std::size_t first = 0; first < samples.size(); first += frameSamples) {
        const std::size_t end = std::min(first + frameSamples, samples.size());
        const bool voiced = isVoiced(samples.subspan(first, end - first));
        if (!inSpeech) {
            if (voiced) {
                inSpeech = true;
                speechStart = first;
                unvoiced = 0;
            }
            continue;
        }
        if (voiced) {
            unvoiced = 0;
            continue;
        }
        if (++unvoiced == closingFrames) {
            // 0.2 s after the end of the last voiced frame, which ended 15 frames before this one's end.
            const std::size_t lastVoicedEnd = end - std::size_t(closingFrames) * frameSamples;
            open(speechStart, std::min(lastVoicedEnd + paddingSamples, samples.size()));
            inSpeech = false;
        }
    }
    if (inSpeech)
        open(speechStart, samples.size());
    return regions;
}

std::vector<ParakeetTranscriber::Region> ParakeetTranscriber::windows(std::span<const float> samples, Region region)
{
    std::vector<Region> cut;
    std::size_t start = region.start;
    while (region.end - start > windowSamples) {
        // The quietest frame of the window's last stretch; the earliest of equals.
        std::size_t quietest = start + windowSamples - cutSearchSamples;
        double least = -1;
        for (std::size_t frame = quietest; frame + frameSamples <= start + windowSamples; frame += frameSamples) {
            const double energy = sumOfSquares(samples.subspan(frame, frameSamples));
            if (least < 0 || energy < least) {
                least = energy;
                quietest = frame;
            }
        }
        const std::size_t end = quietest + frameSamples / 2;
        cut.push_back(Region{start, end});
        start = end;
    }
    cut.push_back(Region{start, region.end});
    return cut;
}

std::vector<TimedRun> ParakeetTranscriber::runs(const std::vector<Token>& tokens, double offset)
{
    std::vector<TimedRun> found;
    found.reserve(tokens.size());
    for (const Token& token : tokens) {
        if (token.text.empty() || token.text == "<blank>" || token.text == "<pad>")
            continue;
        QString text = QString::fromStdString(token.text);
        if (text.startsWith(kWordMark))
            text.replace(0, kWordMark.size(), u' ');
        found.push_back(TimedRun{token.start + offset, token.end + offset, std::move(text), double(token.probability)});
    }
    return found;
}

std::optional<RawSegment> ParakeetTranscriber::cleaned(const RawSegment& segment)
{
    const QStringList found = words(segment.text);
    if (std::all_of(found.begin(), found.end(), [](const QString& word) { return fillers().contains(word); }))
        return std::nullopt; // no word at all, or fillers only
    RawSegment kept = segment;
    kept.text = segment.text.mid(leadingPunctuationEnd(segment.text));
    const auto firstWithContent = std::find_if(segment.runs.begin(), segment.runs.end(), [](const TimedRun& run) {
        return leadingPunctuationEnd(run.text) < run.text.size();
    });
    kept.runs.assign(firstWithContent, segment.runs.end());
    return kept;
}

const QSet<QString>& ParakeetTranscriber::fillers()
{
    static const QSet<QString> set{QStringLiteral("um"),  QStringLiteral("uh"), QStringLiteral("uhm"),
                                   QStringLiteral("hmm"), QStringLiteral("mm"), QStringLiteral("mhm"),
                                   QStringLiteral("er"),  QStringLiteral("erm"), QStringLiteral("ah")};
    return set;
}
