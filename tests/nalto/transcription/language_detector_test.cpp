#include "nalto/transcription/language_detector.h"

#include "log_capture.h"
#include "test_env.h"

#include "nalto/files/sound_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using LanguageDetector::Score;
using TL = TranscriptionLocale;

// A recording of `seconds` at 8 kHz stereo whose left sample i is i / rate (its own time), so an
// excerpt tells where it was cut.
QString recording(const QString& name, double seconds)
{
    const int rate = 8000;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate) * 2);
    for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
        samples[frame * 2] = float(double(frame) / rate / 1000);
        samples[frame * 2 + 1] = 0.25f;
    }
    const QString path = QDir(testsupport::freshDir(name)).filePath(name + QStringLiteral(".caf"));
    EXPECT_TRUE(SoundFile::writeCaf(path, rate, 2, samples).ok());
    return path;
}

// A probe that answers from a table per excerpt and notes what it saw of each excerpt.
struct ScriptedProbe {
    struct Seen {
        QString name;
        double start = 0;  // seconds into the recording
        double length = 0; // seconds
        int channels = 0;
        mode_t mode = 0;
        TL language = TL::enUS;
    };
    std::vector<Seen> seen;
    // The answer for a language on the recording whose name the excerpt came from (by its tone).
    std::function<brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(TL, const Seen&)> answer;

    LanguageDetector::Probe probe()
    {
        return [this](const QString& excerpt, TL language, std::stop_token) {
            Seen s;
            s.name = QFileInfo(excerpt).fileName();
            auto file = SoundFile::open(excerpt);
            EXPECT_TRUE(file);
            if (file) {
                auto first = file.value()->read(0, 1);
                s.start = first ? double(first.value()[0]) * 1000 : -1;
                s.length = double(file.value()->frames()) / file.value()->sampleRate();
                s.channels = file.value()->channels();
            }
            struct stat info{};
            ::stat(QFile::encodeName(excerpt).constData(), &info);
            s.mode = info.st_mode & 0777;
            s.language = language;
            seen.push_back(s);
            return answer(language, s);
        };
    }
};

WhisperTranscriber::ProbeResult words(qint64 count, std::optional<double> confidence = std::nullopt)
{
    return {count, confidence};
}

TEST(LanguagePick, PrefersTheSurestLanguageAmongThoseWithEnoughWords)
{
    struct Case {
        const char* what;
        std::vector<Score> scores;
        TL expected;
    };
    const Case cases[] = {
        {"a third of the best one's words is needed", {{TL::enUS, 52, 0.81}, {TL::deDE, 14, 0.38}}, TL::enUS},
        {"with every confidence the surest wins, below 0.6 too", {{TL::enUS, 30, 0.55}, {TL::frFR, 30, 0.50}}, TL::enUS},
        {"without every confidence the most words win above 0.4",
         {{TL::enUS, 30, std::nullopt}, {TL::frFR, 20, 0.45}},
         TL::enUS},
        {"a confidence of 0.6 or more wins when some lack one", {{TL::enUS, 40, std::nullopt}, {TL::frFR, 20, 0.6}}, TL::frFR},
        {"below 0.4 only the one without confidence passes",
         {{TL::deDE, 50, 0.3}, {TL::enUS, 20, std::nullopt}, {TL::frFR, 30, 0.35}},
         TL::enUS},
        {"every confidence below 0.4: the surest", {{TL::deDE, 50, 0.3}, {TL::frFR, 30, 0.35}}, TL::frFR},
        {"equal confidences: the earlier", {{TL::itIT, 20, 0.7}, {TL::enUS, 20, 0.7}}, TL::itIT},
        {"nobody reaches 12 words: the fallback", {{TL::enUS, 11, 0.9}, {TL::deDE, 11, 0.8}}, TL::plPL},
        {"no scores: the fallback", {}, TL::plPL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageDetector::pick(c.scores, TL::plPL), c.expected) << c.what;
}

TEST(LanguageScores, AddMixesConfidencesByWordsAndDescribeWritesTheLogForm)
{
    std::vector<Score> scores{{TL::enUS, 30, 0.5}};
    LanguageDetector::add(TL::enUS, 10, 0.9, scores);
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].words, 40);
    EXPECT_NEAR(*scores[0].meanConfidence, 0.6, 1e-12);

    LanguageDetector::add(TL::deDE, 5, std::nullopt, scores);
    LanguageDetector::add(TL::deDE, 7, 0.42, scores);
    LanguageDetector::add(TL::frFR, 0, std::nullopt, scores);
    LanguageDetector::add(TL::frFR, 0, std::nullopt, scores);
    EXPECT_EQ(scores, (std::vector<Score>{{TL::enUS, 40, scores[0].meanConfidence}, {TL::deDE, 12, 0.42}, {TL::frFR, 0, std::nullopt}}));
    std::vector<Score> zero{{TL::itIT, 0, 0.5}};
    LanguageDetector::add(TL::itIT, 0, 0.7, zero);
    EXPECT_FALSE(zero[0].meanConfidence.has_value());

    EXPECT_EQ(LanguageDetector::describe(scores), QStringLiteral("en-US 40w 0.60, de-DE 12w 0.42, fr-FR 0w -"));
}

class Detection : public testing::Test {
protected:
    QString root = testsupport::freshDir(QStringLiteral("root"));
    ScriptedProbe probe;

    QStringList scratch() const
    {
        return QDir(root + QStringLiteral("/Scratch")).entryList({QStringLiteral("probe-*")}, QDir::Files);
    }
};

TEST_F(Detection, ExcerptsOf45SecondsAreCutAtEachWindowAndRemovedAfterwards)
{
    const QString file = recording(QStringLiteral("long"), 150);
    probe.answer = [this](TL language, const ScriptedProbe::Seen&) -> brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError> {
        EXPECT_EQ(scratch().size(), 1); // the excerpt exists while it is probed
        if (language == TL::deDE)
            return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(Locale(QStringLiteral("de-DE")))));
        return words(3, 0.5);
    };
    LogCapture log;
    const auto scores = LanguageDetector::probe(file, {TL::enUS, TL::deDE}, 150, probe.probe(), root);
    // 0.85 × 150 leaves exactly 22.5 s: all four windows, the last excerpt cut short by the end.
    ASSERT_EQ(probe.seen.size(), 8u);
    const double starts[] = {0, 45, 90, 127.5};
    const double lengths[] = {45, 45, 45, 22.5};
    const QRegularExpression name(QStringLiteral("^probe-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.caf$"));
    for (std::size_t i = 0; i < probe.seen.size(); ++i) {
        const ScriptedProbe::Seen& s = probe.seen[i];
        EXPECT_NEAR(s.start, starts[i / 2], 1e-3) << i;
        EXPECT_NEAR(s.length, lengths[i / 2], 1e-6) << i;
        EXPECT_EQ(s.channels, 2);
        EXPECT_EQ(s.mode, 0600u);
        EXPECT_TRUE(name.match(s.name).hasMatch()) << s.name.toStdString();
    }
    EXPECT_NE(probe.seen[0].name, probe.seen[2].name);
    EXPECT_EQ(scores, (std::vector<Score>{{TL::enUS, 12, 0.5}}));
    EXPECT_EQ(log.count(QStringLiteral("Language probe for de-DE failed: On-device transcription does not support de-DE on this computer.")), 4);
    EXPECT_TRUE(scratch().isEmpty());
}

TEST_F(Detection, AShortRecordingGivesOneWindowAndFortyWordsEndTheProbe)
{
    const QString shortFile = recording(QStringLiteral("short"), 30);
    probe.answer = [](TL, const ScriptedProbe::Seen&) { return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(1)); };
    LanguageDetector::probe(shortFile, {TL::enUS}, 30, probe.probe(), root);
    EXPECT_EQ(probe.seen.size(), 1u);

    probe.seen.clear();
    const QString longFile = recording(QStringLiteral("clear"), 200);
    probe.answer = [](TL language, const ScriptedProbe::Seen&) {
        return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(language == TL::frFR ? 40 : 5, 0.7));
    };
    const auto scores = LanguageDetector::probe(longFile, {TL::enUS, TL::frFR}, 200, probe.probe(), root);
    EXPECT_EQ(probe.seen.size(), 2u); // both candidates of the first window only
    EXPECT_EQ(scores.size(), 2u);
    EXPECT_TRUE(scratch().isEmpty());
}

TEST_F(Detection, OneOrNoCandidateIsDecidedWithoutOpeningAnything)
{
    LogCapture log;
    probe.answer = [](TL, const ScriptedProbe::Seen&) { return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(99)); };
    EXPECT_EQ(LanguageDetector::detect(QStringLiteral("/nonexistent/remote.caf"), QStringLiteral("/nonexistent/mic.caf"),
                                       {TL::deDE}, probe.probe(), root),
              TL::deDE);
    EXPECT_EQ(LanguageDetector::detect(QStringLiteral("/nonexistent/remote.caf"), QStringLiteral("/nonexistent/mic.caf"), {},
                                       probe.probe(), root),
              TL::enUS);
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(Detection, RecordingsUnder10SecondsAreSkippedAndTheFirstCandidateStands)
{
    const QString remote = recording(QStringLiteral("remote9"), 9.9);
    const QString mic = recording(QStringLiteral("mic5"), 5);
    LogCapture log;
    probe.answer = [](TL, const ScriptedProbe::Seen&) { return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(99)); };
    EXPECT_EQ(LanguageDetector::detect(remote, mic, {TL::itIT, TL::enUS}, probe.probe(), root), TL::itIT);
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Language detection: no recording of 10 s or more to probe → it-IT (the first candidate)")});
}

TEST_F(Detection, TheMicIsProbedWhenTheRemoteTrackGivesTooFewWords)
{
    const QString remote = recording(QStringLiteral("remote"), 100);
    const QString mic = recording(QStringLiteral("mic"), 20);
    probe.answer = [](TL language, const ScriptedProbe::Seen& seen) {
        // The remote excerpts are 40 s long or more, the mic's 20 s.
        const bool fromMic = seen.length < 30;
        if (!fromMic)
            return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(3, 0.9));
        return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(
            language == TL::deDE ? words(30, 0.8) : words(25, 0.5));
    };
    LogCapture log;
    EXPECT_EQ(LanguageDetector::detect(remote, mic, {TL::enUS, TL::deDE}, probe.probe(), root), TL::deDE);
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("Language detection: too few words on the remote track; probing the mic track"),
                           QStringLiteral("Language detection: en-US 25w 0.50, de-DE 30w 0.80 → de-DE")}));
    EXPECT_TRUE(scratch().isEmpty());
}

TEST_F(Detection, AShortMicLeavesTheRemoteScoresToDecide)
{
    const QString remote = recording(QStringLiteral("remote11"), 30);
    const QString mic = recording(QStringLiteral("mic8"), 8);
    probe.answer = [](TL, const ScriptedProbe::Seen&) {
        return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(11, 0.9));
    };
    LogCapture log;
    EXPECT_EQ(LanguageDetector::detect(remote, mic, {TL::frFR, TL::enUS}, probe.probe(), root), TL::frFR);
    EXPECT_EQ(log.messages().last(), QStringLiteral("Language detection: fr-FR 11w 0.90, en-US 11w 0.90 → fr-FR"));
}

TEST_F(Detection, AnUnreadableRemoteRecordingLeavesTheMicToProbe)
{
    const QString mic = recording(QStringLiteral("only-mic"), 12);
    probe.answer = [](TL language, const ScriptedProbe::Seen&) {
        return brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(words(language == TL::esES ? 20 : 2, 0.6));
    };
    LogCapture log;
    EXPECT_EQ(LanguageDetector::detect(QStringLiteral("/nonexistent/remote.caf"), mic, {TL::enUS, TL::esES}, probe.probe(), root),
              TL::esES);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Language detection: en-US 2w 0.60, es-ES 20w 0.60 → es-ES")});
}

TEST(MakeProbe, AnEmptyStretchHasNoAudioAndAnUnreadableFileItsOwnError)
{
    const QString root = testsupport::freshDir(QStringLiteral("make"));
    const QString file = recording(QStringLiteral("ten"), 10);
    const auto past = LanguageDetector::makeProbe(file, 10, 45, root);
    ASSERT_FALSE(past);
    ASSERT_NE(past.error().as<TranscriberError>(), nullptr);
    EXPECT_EQ(*past.error().as<TranscriberError>(), TranscriberError::noAudio());

    const auto missing = LanguageDetector::makeProbe(QStringLiteral("/nonexistent/x.caf"), 0, 45, root);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().as<FilesError>(), nullptr);

    const auto early = LanguageDetector::makeProbe(file, -3, 2, root);
    ASSERT_TRUE(early);
    auto excerpt = SoundFile::open(early.value());
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt.value()->frames(), 16000);
    EXPECT_EQ(excerpt.value()->sampleRate(), 8000);
    EXPECT_TRUE(early.value().startsWith(root + QStringLiteral("/Scratch/probe-")));
}

} // namespace
