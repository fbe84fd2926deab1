#pragma once
// The speech models are fetched between meetings: a live lane never downloads during a call (it stays
// off when its model is missing), and a meeting transcribed after the call should find its model on
// the computer. The recording side hands over the enabled languages, whether the live preview is on,
// and a check that preparation may run now (no recording running or starting, nothing waiting for
// processing); `LiveModels` then installs, for each language in turn, the model of each of its
// targets through the speech assets: the one that transcribes after the call, and the live model while
// the live preview is on. At most one preparation runs at a time, and it puts back what a cancellation
// left undone.
//
// The state is used on the main thread only; a language's installations run on a worker thread of
// their own and the preparation waits for them before it looks at the next language. How far each
// target has come (missing, downloading with the part on disk, failed with the failure's sentence,
// ready) is observable, for the settings page and the note of a live lane whose model is missing; a
// failure is also logged in the transcription category. A failed download is not retried by itself:
// it waits for retry() (the user's "Try Again") or the app's next start, and later preparations (after
// a call, say) pass it by.

#include "nalto/live/live_transcriber.h"
#include "nalto/model/locale.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/speech_analyzer.h"
#include "nalto/transcription/speech_assets.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

class LiveModels : public QObject {
    Q_OBJECT

public:
    // The asset service ran, and the module's model is still not installed.
    struct NotInstalled {
        // "The model isn't installed"
        QString description() const;
    };

    // One kind of speech model fetched for every language: its modules (the model of a language is the
    // one its module's assets name) and the inventory that keeps them.
    struct Target {
        std::shared_ptr<SpeechModules> modules;
        std::shared_ptr<SpeechAssetInventory> inventory;
        // Fetched only while the live preview is on (the live model); otherwise always.
        bool liveOnly = true;
        // How long one installation may take; none: as long as it needs.
        std::optional<std::chrono::steady_clock::duration> limit = std::chrono::seconds(900);
        // What the model is to the user, in lower case ("the speech model"), and its download's size
        // ("1.6 GB"); either may be empty.
        QString name = {};
        QString size = {};
    };

    // What the installations work with. Each target has an inventory of its own: the preparation tells
    // it where its downloads' progress goes.
    struct Installer {
        std::vector<Target> targets;
        // The locales of the enabled languages, which the asset check never lets go of.
        std::function<std::vector<Locale>()> enabledLocales;
        AsyncGate* gate = &SpeechAssets::appGate();
        // The region of the user's locale (none without one), read at each installation.
        std::function<std::optional<QString>()> region;
    };

    // How far one target's model has come.
    struct Progress {
        enum class Kind { missing, downloading, failed, ready };
        Kind kind = Kind::missing;
        double fraction = 0; // downloading: the part on disk, 0 to 1
        QString failure;     // failed: why, in whole sentences for the user
        bool operator==(const Progress&) const = default;
    };

    // What one installation came to.
    struct Outcome {
        enum class Kind { skipped, installed, cancelled, failed };
        Kind kind = Kind::skipped;
        QString failure = {}; // failed: why, for the user
    };

    explicit LiveModels(Installer installer, QObject* parent = nullptr);
    // Cancels a running installation and waits for its worker.
    ~LiveModels() override;

    // Replaces what waits, the check and whether the live preview is on, then starts a preparation if
    // none runs, something waits and the check passes. While one runs, the new list starts after it,
    // unless it is the running one's own list (with nothing else waiting): that one is under way.
    void prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when, bool live = true);
    // Starts what waits, when nothing runs and the check passes.
    void resume();
    // Cancels the running preparation: the language being installed and those after it wait again,
    // unless a newer list waits already.
    void cancel();
    // The user's "Try Again": the failed targets count as missing again, and the last list given waits
    // (unless one waits already) and starts now if the check passes, else once it does.
    void retry();

    // The languages that wait, or none.
    const std::optional<std::vector<TranscriptionLocale>>& pending() const { return m_pending; }
    bool isPreparing() const { return m_preparation != nullptr; }

    const std::vector<Target>& targets() const { return m_installer.targets; }
    // How far the target of that index has come.
    const Progress& progress(std::size_t target) const { return m_progress.at(target); }
    // Whether the target is fetched now: a live-only one only while the live preview is on.
    bool wanted(std::size_t target) const;
    // Why the live model's last download failed, while it has not been tried again; none otherwise.
    std::optional<QString> liveFailure() const;

    // Makes sure one language's model of the target is installed; blocks. Skipped for automatic or a
    // locale without a module; `began` is called before a model that is missing is fetched. A failure
    // other than a cancellation is logged. Any thread.
    static Outcome install(const Installer& installer, const Target& target, TranscriptionLocale language,
                           std::stop_token stop, const std::function<void()>& began = {});
    // How a target's download stands in a line for the user: "The speech model (1.6 GB) downloads
    // between meetings." while it waits, "Downloading the speech model: 42 % of 1.6 GB" while it runs,
    // and the failure's own sentence after it failed; empty once the model is on the computer.
    static QString progressLine(const Target& target, const Progress& progress);
    // The engine the live lanes use for a locale: "speech", "dictation", or none (no live module).
    static std::optional<QString> liveEngine(SpeechModules& modules, const Locale& locale);

signals:
    // A preparation ended (its list done, cancelled or put back).
    void preparationEnded();
    // A target's progress changed.
    void progressChanged();

private:
    struct Relay;
    struct Preparation {
        std::vector<TranscriptionLocale> languages;
        bool live = true; // whether its live models are fetched
        std::vector<bool> passedBy; // by target: failed when the preparation began, so not tried
        std::size_t next = 0;
        std::stop_source stop;
        std::thread worker;
    };

    void startIfPossible();
    void step();
    void installed();
    void putBack(std::size_t from);
    void end();

    void began(std::size_t target);
    void downloading(std::size_t target, double fraction);
    void finished(std::size_t target, const Outcome& outcome);
    // Ready or missing, as the models on disk say, for a target that is not being fetched.
    void settle(std::size_t target);
    Progress onDisk(std::size_t target) const;
    void setProgress(std::size_t target, Progress progress);
    bool installedForAll(const Target& target) const;

    Installer m_installer;
    std::optional<std::vector<TranscriptionLocale>> m_pending;
    std::vector<TranscriptionLocale> m_languages; // the last list given
    bool m_live = true;
    std::function<bool()> m_readiness = [] { return false; };
    std::unique_ptr<Preparation> m_preparation;
    std::vector<Progress> m_progress;  // by target
    std::vector<bool> m_attempting;    // by target: an installation of it runs
    std::shared_ptr<Relay> m_relay;    // how the downloads' threads reach this object
};
