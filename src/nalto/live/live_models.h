#pragma once
// The live models are fetched between meetings: a live lane never downloads during a call, it stays off
// when its model is missing. The recording side hands over the enabled languages and a check that
// preparation may run now (no recording running or starting, nothing waiting for processing);
// `LiveModels` then installs the live model of each language in turn through the speech assets, at
// most one preparation at a time, and puts back what a cancellation left undone.
//
// The state is used on the main thread only; each installation runs on a worker thread of its own and
// the preparation waits for it before it looks at the next language. Failures end in one log line in the
// transcription category, never at the user.

#include "nalto/live/live_transcriber.h"
#include "nalto/model/locale.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/speech_analyzer.h"
#include "nalto/transcription/speech_assets.h"

#include <QObject>
#include <QString>

#include <chrono>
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

    // What one installation works with.
    struct Installer {
        std::shared_ptr<SpeechModules> modules;
        std::shared_ptr<SpeechAssetInventory> inventory;
        // The locales of the enabled languages, which the asset check never lets go of.
        std::function<std::vector<Locale>()> enabledLocales;
        AsyncGate* gate = &SpeechAssets::appGate();
        // The region of the user's locale (none without one), read at each installation.
        std::function<std::optional<QString>()> region;
        std::chrono::steady_clock::duration limit = std::chrono::seconds(900);
    };

    explicit LiveModels(Installer installer, QObject* parent = nullptr);
    // Cancels a running installation and waits for its worker.
    ~LiveModels() override;

    // Replaces what waits and the check, then starts a preparation if none runs, something waits and
    // the check passes. While one runs, the new list starts after it.
    void prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when);
    // Starts what waits, when nothing runs and the check passes.
    void resume();
    // Cancels the running preparation: the language being installed and those after it wait again,
    // unless a newer list waits already.
    void cancel();

    // The languages that wait, or none.
    const std::optional<std::vector<TranscriptionLocale>>& pending() const { return m_pending; }
    bool isPreparing() const { return m_preparation != nullptr; }

    // Makes sure one language's live model is installed; blocks. Nothing for automatic or a locale
    // without a live module; a failure other than a cancellation is logged. Any thread.
    static void install(const Installer& installer, TranscriptionLocale language, std::stop_token stop);
    // The engine the live lanes use for a locale: "speech", "dictation", or none (no live module).
    static std::optional<QString> liveEngine(SpeechModules& modules, const Locale& locale);

signals:
    // A preparation ended (its list done, cancelled or put back).
    void preparationEnded();

private:
    struct Preparation {
        std::vector<TranscriptionLocale> languages;
        std::size_t next = 0;
        std::stop_source stop;
        std::thread worker;
    };

    void startIfPossible();
    void step();
    void installed();
    void putBack(std::size_t from);
    void end();

    Installer m_installer;
    std::optional<std::vector<TranscriptionLocale>> m_pending;
    std::function<bool()> m_readiness = [] { return false; };
    std::unique_ptr<Preparation> m_preparation;
};
