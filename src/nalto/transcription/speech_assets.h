#pragma once
// Making sure the speech models a transcription needs are on the computer before it starts. All asset
// work of the app (choosing, fetching and letting go of models) runs one operation at a time: every
// operation first passes one app-wide gate, in arrival order. A download can be bounded by a time
// limit; at the limit the caller is told at once, while the gate stays closed until the download
// has really stopped, so two asset operations never overlap.

#include "base/result.h"
#include "nalto/files/model_store.h"
#include "nalto/model/locale.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace platform {
class UserDefaults;
}

// Why an asset operation failed: it ran past its time limit, its caller gave up, or the model could
// not be fetched (the store's own sentence).
struct SpeechAssetsError {
    enum class Case { timedOut, cancelled, model };
    Case kase = Case::timedOut;
    std::optional<ModelError> model; // for Case::model

    static SpeechAssetsError timedOut() { return {Case::timedOut, std::nullopt}; }
    static SpeechAssetsError cancelled() { return {Case::cancelled, std::nullopt}; }
    static SpeechAssetsError fromModel(ModelError error) { return {Case::model, std::move(error)}; }

    // "The download took too long.", "The download was cancelled.", or the model's own sentence.
    QString description() const;
};

// A gate that lets one holder through at a time, in the order the callers arrived (each caller draws a
// ticket and waits for its number). A waiting caller cannot give up; it sees its own cancellation once
// it holds the gate.
class AsyncGate {
public:
    // A caller's turn. The gate passes to the next ticket when the last copy of the pass is let go, so
    // work that outlives its caller keeps the gate by holding a copy.
    class Pass {
    public:
        explicit Pass(AsyncGate& gate) : m_gate(gate) {}
        ~Pass() { m_gate.release(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        AsyncGate& m_gate;
    };

    // Blocks until it is the caller's turn. The gate must outlive every pass it gave out.
    std::shared_ptr<const Pass> acquire();

    // True while nobody holds the gate.
    bool isFree() const;
    // How many callers wait for their turn.
    std::uint64_t waiting() const;
    // How often the gate has been passed on since it was made.
    std::uint64_t releases() const;

private:
    void release();

    mutable std::mutex m_lock;
    std::condition_variable m_turn;
    std::uint64_t m_nextTicket = 0; // the ticket the next caller draws
    std::uint64_t m_serving = 0;    // the ticket that holds the gate, or m_nextTicket when it is free
};

// A transcription module as the asset check sees it: the locale it was built for and the model row
// that serves it (none when no model serves that locale here).
struct SpeechModule {
    Locale locale;
    std::optional<ModelRow> row;
};

namespace SpeechAssets {
using Status = brisko::Status<SpeechAssetsError>;
// Work that ends early, with its own failure, once the stop token it is given is requested.
using Operation = std::function<Status(std::stop_token)>;
} // namespace SpeechAssets

// What the asset check asks of the place the speech models are kept: which locales the app holds
// reserved (at most a maximum at once), and whether a module's model is installed or can be fetched.
// The app's keeps the Models folder; tests script one. A download that runs past its caller's limit
// keeps its inventory alive until it ends when the inventory is owned by a shared_ptr.
class SpeechAssetInventory : public std::enable_shared_from_this<SpeechAssetInventory> {
public:
    virtual ~SpeechAssetInventory() = default;

    // The reserved locales, in the order they were reserved, or why they could not be read.
    virtual brisko::Result<QList<Locale>, SpeechAssetsError> reservedLocales() = 0;
    virtual int maximumReservedLocales() = 0;
    // Lets go of a reserved locale; false when it was not reserved.
    virtual bool release(const Locale& locale) = 0;
    // Reserves the locale; false when it was reserved already.
    virtual brisko::Result<bool, SpeechAssetsError> reserve(const Locale& locale) = 0;
    virtual bool isInstalled(const SpeechModule& module) = 0;
    // The download of the module's model, or none when none is offered for it. The download may outlive
    // the call that waits for it: it owns or shares everything it touches.
    virtual brisko::Result<std::optional<SpeechAssets::Operation>, SpeechAssetsError>
    installationRequest(const SpeechModule& module) = 0;
    // Who is told how far each later download has come (the part on disk, 0 to 1), on the download's
    // own thread. Set before the first download is asked for; an inventory that cannot tell ignores it.
    virtual void setProgressHandler(std::function<void(double)> handler) { (void)handler; }
};

// The app's inventory, over the model store. The reserved locales are a list in the Models folder
// ("speech-locales": one identifier a line, in the order they were reserved), written whole under
// ".partial" and renamed into place. A module is installed when its model row is ready; its download
// fetches the row's files; a module without a row is offered none. Letting go of a locale removes the
// model that served it, unless a locale still reserved uses the same model.
class ModelInventory : public SpeechAssetInventory {
public:
    // Every meeting language can be enabled at once (five at most), and one more locale serves a meeting
    // held in a language that is not enabled.
    static constexpr int defaultMaximum = 6;
    using RowFor = std::function<std::optional<ModelRow>(const Locale&)>;

    ModelInventory(QString modelsFolder, RowFor rowFor, int maximum = defaultMaximum,
                   platform::download::DownloadOptions options = {});

    brisko::Result<QList<Locale>, SpeechAssetsError> reservedLocales() override;
    int maximumReservedLocales() override { return m_maximum; }
    bool release(const Locale& locale) override;
    brisko::Result<bool, SpeechAssetsError> reserve(const Locale& locale) override;
    bool isInstalled(const SpeechModule& module) override;
    brisko::Result<std::optional<SpeechAssets::Operation>, SpeechAssetsError>
    installationRequest(const SpeechModule& module) override;
    void setProgressHandler(std::function<void(double)> handler) override { m_progress = std::move(handler); }

private:
    QString listPath() const;
    brisko::Status<SpeechAssetsError> writeList(const QList<Locale>& locales) const;

    QString m_folder;
    RowFor m_rowFor;
    int m_maximum;
    platform::download::DownloadOptions m_options;
    std::function<void(double)> m_progress;
};

namespace SpeechAssets {

// The gate every asset operation of the process passes, made on first use and never destroyed.
AsyncGate& appGate();

// Runs `operation` on a thread of its own and returns with the first of three outcomes: the operation's
// own, SpeechAssetsError::timedOut() once `limit` has passed on the steady clock, or
// SpeechAssetsError::cancelled() once `caller` is requested. On either of the last two the operation is
// asked to stop through its token and the call returns without waiting for it; the operation and
// everything it captured are let go only after it has returned.
Status withLimit(std::chrono::steady_clock::duration limit, Operation operation, std::stop_token caller = {});

// The reserved locales (identifiers, in their order) to let go of so that one more fits below
// `maximum`: the first ones not in `protectedLocales`. When too few are unprotected, all of those.
QStringList localesToRelease(const QStringList& reserved, const QStringList& protectedLocales, int maximum);

// The locales of the enabled meeting languages in the user's region, read afresh at each call.
std::vector<Locale> appEnabledLocales(const platform::UserDefaults& defaults);

// What one asset check works with. The app passes its inventory, appEnabledLocales and appGate().
struct Check {
    SpeechAssetInventory& inventory;
    std::function<std::vector<Locale>()> enabledLocales;
    AsyncGate& gate = appGate();
};

// Makes sure the module's model is installed, once it is this caller's turn at the gate: reserves the
// module's locale (letting go of the first unprotected reserved ones when the maximum is reached; the
// enabled languages and the module's own locale are never let go), then downloads the model when it
// is missing, within `limit` when one is given. True when the model is installed on return, false
// when it is still missing although nothing failed. Blocks the calling thread. A download that fails
// or runs out of time while the model reads installed still gives true.
brisko::Result<bool, SpeechAssetsError> ensure(const Check& check, const SpeechModule& module,
                                               std::optional<std::chrono::steady_clock::duration> limit = std::nullopt,
                                               std::stop_token stop = {});

} // namespace SpeechAssets
