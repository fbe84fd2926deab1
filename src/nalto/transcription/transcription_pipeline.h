#pragma once
// After a call, the meeting's two recorded tracks become the turns of its transcript: the language is
// settled (the meeting's own, or detected from the recordings), an engine is chosen (Parakeet for
// English once its model is ready, else Whisper), the two tracks are transcribed (Whisper takes both in
// one call, loading its model once for them), the mic lines that echo the other side are
// dropped, the remote track is diarized, both tracks are merged into turns, the speakers are named,
// unsure turns are dropped and names and terms are repaired from the dictionary.
//
// TranscriptionPipeline is a plain value: the app builds one template (appTemplate()), and each
// meeting's processing job copies it, fills the meeting's fields and calls run() on its worker
// thread. A run reads the fields and changes none of them. Every line logged here goes to the
// transcription category.

#include "base/result.h"
#include "brisko/diagnostics/activity_label.h"
#include "brisko/diagnostics/step_log.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/model/locale.h"
#include "nalto/model/merged_segment.h"
#include "nalto/model/raw_segment.h"
#include "nalto/model/speaker_turn.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/speakers/speaker_activity.h"
#include "nalto/transcription/diarization.h"
#include "nalto/transcription/parakeet_models.h"
#include "nalto/transcription/transcriber.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace platform {
class UserDefaults;
}

class TranscriptionPipeline {
public:
    // One track's engine, and whether it is a Parakeet transcriber (whose failure sends the track to
    // `whisper`).
    struct Engine {
        std::shared_ptr<Transcriber> transcriber;
        bool parakeet = false;
    };
    // The engines of the mic track and of the remote track.
    struct Engines {
        Engine mic;
        Engine remote;
    };

    struct Output {
        std::vector<MergedSegment> segments; // in time order
        TranscriptionLocale locale = TranscriptionLocale::enUS; // never automatic
    };

    // Makes a Parakeet transcriber over the run's loader: splitting at pauses (and gated) for the mic
    // track, whole for the remote track.
    using MakeParakeet = std::function<std::shared_ptr<Transcriber>(std::shared_ptr<ParakeetModels::Loader> loader,
                                                                    bool splitAtPauses)>;
    // Makes the loader one run's Parakeet transcribers share.
    using MakeLoader = std::function<std::shared_ptr<ParakeetModels::Loader>()>;
    // The language of a meeting held in "auto", from the remote recording, the mic recording and the
    // candidate languages (LanguageDetector::detect in the app).
    using DetectLanguage = std::function<TranscriptionLocale(const QString& remote, const QString& mic,
                                                             const std::vector<TranscriptionLocale>& candidates,
                                                             std::stop_token stop)>;

    // An engine forced on both tracks: no engine choice, Parakeet never asked for or prepared, and the
    // "transcription" step carries no engine label. The app leaves it empty.
    std::shared_ptr<Transcriber> transcriber;
    // Whisper, the computer's own recogniser: used whenever Parakeet is not, and when it fails.
    std::shared_ptr<Transcriber> whisper;
    // Whether the Parakeet model is ready to load. Cheap, safe on any thread; asked up to twice a run.
    std::function<bool()> parakeetReady;
    // Starts getting the Parakeet model ready in the background and returns at once; safe on any thread.
    std::function<void()> prepareParakeet;
    // The remote track's diarizer; none means no diarization.
    std::shared_ptr<Diarizer> diarizer;
    // The dictionary lines handed to the repair.
    GlossaryMatcher::Lines glossary;
    // Who the meeting window showed speaking, in seconds from the start of the recording.
    std::vector<SpeakerActivity> speakerActivity;
    QStringList participants;
    QStringList attendees;
    // The candidates for detection when the meeting's language is "auto".
    std::vector<TranscriptionLocale> languages;
    // The user's own names, never given to a remote speaker.
    QStringList localUserNames;
    // Present while measurement is on: receives one step per measured step.
    std::shared_ptr<brisko::diagnostics::StepLog> steps;
    // The recording's length in seconds, handed to every step measurement.
    std::optional<double> audioSeconds;
    // What the app is busy with; set to "diarization" around the diarization and back to "transcription".
    std::shared_ptr<brisko::diagnostics::ActivityLabel> activity;

    // What the app fills in with the template and tests replace.
    // The Parakeet transcriber and the loader its two transcribers share.
    MakeParakeet makeParakeet;
    MakeLoader makeLoader;
    DetectLanguage detectLanguage;
    // The region of the user's locale, none when it has none.
    std::function<std::optional<QString>()> region;
    // Whether `whisper`'s speech transcriber serves the locale (else it transcribes by dictation); asked
    // only for the engine label.
    std::function<bool(const Locale&)> speechServes;

    // The app's template: Whisper as `whisper` (engine "general", no vocabulary), readiness and
    // preparation of the Parakeet model, the app's diarizer, the eight languages in their order,
    // detection through Whisper's probe in the data root, the region of the system locale. The models'
    // addresses and the enabled languages are read from `defaults`, which must outlive the template
    // and every copy of it.
    static TranscriptionPipeline appTemplate(const platform::UserDefaults& defaults);
    // Starts the downloads of the Parakeet model and of the voice detector, each on its own
    // downloader's thread, and returns at once. Each does nothing while its model is ready or its
    // download runs.
    static void prepareModelsInBackground(const platform::UserDefaults& defaults);

    // The meeting's turns from its two track files, in `language` ("auto" detects it). Blocks the
    // calling worker thread. Fails with TranscriberError::noAudio when neither file exists (one
    // missing file is an empty track), with TranscriberError::unsupportedLocale when no locale can be
    // made for the language, and with any failure of a track that the fallback from Parakeet does not
    // absorb; a stop fails as cancelled. A failing diarization never fails the run.
    brisko::Result<Output, TranscriptionError> run(const QString& mic, const QString& remote,
                                                   TranscriptionLocale language, std::stop_token stop = {}) const;

    // The engine pair for the resolved locale. May call prepareParakeet.
    Engines chooseTranscribers(const Locale& locale) const;
    // One track's segments: none for a missing file or a file without audio; a Parakeet failure is
    // logged and the file transcribed again with `whisper`.
    brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribeTrack(const QString& path, const Locale& locale,
                                                                               const Engine& engine,
                                                                               std::stop_token stop) const;
    using TrackSegments = brisko::Result<std::vector<RawSegment>, TranscriptionError>;
    // Both tracks' segments, as transcribeTrack gives each. One engine on both tracks (Whisper, or a
    // forced engine) gets both files in one call, which may share what it loads; Parakeet's tracks
    // go one after the other. After the mic track's failure the remote track's result means nothing.
    std::pair<TrackSegments, TrackSegments> transcribeTracks(const QString& mic, const QString& remote,
                                                             const Locale& locale, const Engines& engines,
                                                             std::stop_token stop) const;
    // Whether Parakeet transcribes in the locale: English, with the model ready.
    static bool usesParakeet(const Locale& locale, bool ready);
    // "parakeet", "speech" or "dictation": the engine the choice would pick now; none with a forced
    // engine. A track that fell back from Parakeet still counts as "parakeet".
    std::optional<QString> engineLabel(const Locale& locale) const;
    // The remote file's turns; none when there is no diarizer or the diarization failed (logged).
    std::optional<std::vector<SpeakerTurn>> diarize(const QString& remote, std::stop_token stop) const;

    // The most apart two turns may be and still join, in seconds.
    static constexpr double maxGap = 1.0;
};
