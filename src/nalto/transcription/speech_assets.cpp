#include "nalto/transcription/speech_assets.h"

#include "base/log.h"
#include "nalto/files/file_ops.h"
#include "nalto/transcription/parakeet_models.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QFile>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>

QString SpeechAssetsError::description() const
{
    switch (kase) {
    case Case::timedOut:
        return QObject::tr("The download took too long.");
    case Case::cancelled:
        return QObject::tr("The download was cancelled.");
    case Case::model:
        return model ? model->description() : QString();
    }
    return {};
}

std::shared_ptr<const AsyncGate::Pass> AsyncGate::acquire()
{
    std::unique_lock lock(m_lock);
    const std::uint64_t ticket = m_nextTicket++;
    m_turn.wait(lock, [&] { return m_serving == ticket; });
    return std::make_shared<const Pass>(*this);
}

bool AsyncGate::isFree() const
{
    std::lock_guard lock(m_lock);
    return m_serving == m_nextTicket;
}

std::uint64_t AsyncGate::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_nextTicket == m_serving ? 0 : m_nextTicket - m_serving - 1;
}

std::uint64_t AsyncGate::releases() const
{
    std::lock_guard lock(m_lock);
    return m_serving;
}

void AsyncGate::release()
{
    // Every waiter wakes and only the one whose ticket comes up goes on. The wake-up is sent under the
    // lock: a caller that finds its turn may end the gate's life at once, and a wake-up sent after
    // the unlock would then touch a destroyed condition variable.
    std::lock_guard lock(m_lock);
    ++m_serving;
    m_turn.notify_all();
}

ModelInventory::ModelInventory(QString modelsFolder, RowFor rowFor, int maximum,
                               platform::download::DownloadOptions options)
    : m_folder(std::move(modelsFolder))
    , m_rowFor(std::move(rowFor))
    , m_maximum(maximum)
    , m_options(std::move(options))
{
}

QString ModelInventory::listPath() const
{
    return m_folder + QStringLiteral("/speech-locales");
}

brisko::Result<QList<Locale>, SpeechAssetsError> ModelInventory::reservedLocales()
{
    QList<Locale> locales;
    QFile file(listPath());
    if (!file.exists())
        return locales;
    if (!file.open(QIODevice::ReadOnly)) {
        const int code = errno;
        return brisko::fail(SpeechAssetsError::fromModel(ModelError{FileError{QStringLiteral("read"), listPath(), code}}));
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString identifier = QString::fromUtf8(line).trimmed();
        if (!identifier.isEmpty())
            locales.append(Locale(identifier));
    }
    return locales;
}

brisko::Status<SpeechAssetsError> ModelInventory::writeList(const QList<Locale>& locales) const
{
    QByteArray bytes;
    for (const Locale& locale : locales)
        bytes += locale.identifier().toUtf8() + '\n';
    if (auto made = FileOps::makeFolders(m_folder); !made)
        return brisko::fail(SpeechAssetsError::fromModel(ModelError{made.error()}));
    if (auto written = FileOps::writeAtomically(listPath(), bytes); !written)
        return brisko::fail(SpeechAssetsError::fromModel(ModelError{written.error()}));
    return {};
}

bool ModelInventory::release(const Locale& locale)
{
    auto read = reservedLocales();
    if (!read) {
        qCWarning(Log::transcription(), "%s", qUtf8Printable(read.error().description()));
        return false;
    }
    QList<Locale> locales = std::move(read).value();
    const auto found = std::find_if(locales.begin(), locales.end(), [&](const Locale& reserved) {
        return reserved.identifier().compare(locale.identifier(), Qt::CaseInsensitive) == 0;
    });
    if (found == locales.end())
        return false;
    locales.erase(found);
    if (auto written = writeList(locales); !written) {
        qCWarning(Log::transcription(), "%s", qUtf8Printable(written.error().description()));
        return false;
    }
    const std::optional<ModelRow> row = m_rowFor(locale);
    if (!row)
        return true;
    for (const Locale& kept : locales) {
        if (const std::optional<ModelRow> keptRow = m_rowFor(kept); keptRow && keptRow->id == row->id)
            return true;
    }
    if (auto removed = ModelStore(m_folder).remove(*row); !removed)
        qCWarning(Log::transcription(), "%s", qUtf8Printable(removed.error().description()));
    return true;
}

brisko::Result<bool, SpeechAssetsError> ModelInventory::reserve(const Locale& locale)
{
    auto read = reservedLocales();
    if (!read)
        return brisko::fail(read.error());
    QList<Locale> locales = std::move(read).value();
    for (const Locale& reserved : locales) {
        if (reserved.identifier().compare(locale.identifier(), Qt::CaseInsensitive) == 0)
            return false;
    }
    locales.append(locale);
    if (auto written = writeList(locales); !written)
        return brisko::fail(written.error());
    return true;
}

bool ModelInventory::isInstalled(const SpeechModule& module)
{
    return module.row && ModelStore(m_folder).isReady(*module.row);
}

brisko::Result<std::optional<SpeechAssets::Operation>, SpeechAssetsError>
ModelInventory::installationRequest(const SpeechModule& module)
{
    if (!module.row)
        return std::optional<SpeechAssets::Operation>();
    ParakeetModels::Source source{m_folder, *module.row, m_options};
    auto download = [source, progress = m_progress](std::stop_token stop) -> SpeechAssets::Status {
        if (ModelStore::Status fetched = ParakeetModels::makeAvailable(source, stop, progress); !fetched)
            return brisko::fail(SpeechAssetsError::fromModel(fetched.error()));
        return {};
    };
    return std::optional<SpeechAssets::Operation>(std::move(download));
}

namespace SpeechAssets {

AsyncGate& appGate()
{
    static AsyncGate* const gate = new AsyncGate;
    return *gate;
}

namespace {

// The outcome of one bounded operation, decided by the first that arrives.
struct Box {
    std::mutex lock;
    std::condition_variable_any arrived;
    std::optional<Status> outcome; // under lock
};

} // namespace

Status withLimit(std::chrono::steady_clock::duration limit, Operation operation, std::stop_token caller)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto box = std::make_shared<Box>();
    std::stop_source work;
    std::thread([box, operation = std::move(operation), stop = work.get_token()]() mutable {
        Status status = operation(stop);
        // What the operation holds (a gate pass among it) goes before the outcome is told.
        operation = nullptr;
        {
            std::lock_guard lock(box->lock);
            box->outcome = std::move(status);
        }
        box->arrived.notify_all();
    }).detach();

    std::unique_lock lock(box->lock);
    if (box->arrived.wait_until(lock, caller, deadline, [&] { return box->outcome.has_value(); }))
        return std::move(*box->outcome);
    work.request_stop();
    if (caller.stop_requested())
        return brisko::fail(SpeechAssetsError::cancelled());
    return brisko::fail(SpeechAssetsError::timedOut());
}

namespace {

// Locales are the same when their BCP 47 identifiers are, which ignores case.
bool sameLocale(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool contains(const QStringList& identifiers, const QString& identifier)
{
    return std::any_of(identifiers.begin(), identifiers.end(),
                       [&](const QString& other) { return sameLocale(other, identifier); });
}

const char* text(bool value)
{
    return value ? "true" : "false";
}

bool isCancellation(const SpeechAssetsError& error)
{
    if (error.kase == SpeechAssetsError::Case::cancelled)
        return true;
    if (error.kase != SpeechAssetsError::Case::model || !error.model)
        return false;
    const auto* download = std::get_if<platform::download::DownloadError>(&error.model->cause);
    return download && download->kind == platform::download::DownloadError::Kind::cancelled;
}

} // namespace

QStringList localesToRelease(const QStringList& reserved, const QStringList& protectedLocales, int maximum)
{
    qsizetype needed = reserved.size() - maximum + 1;
    QStringList chosen;
    for (const QString& identifier : reserved) {
        if (needed <= 0)
            break;
        if (contains(protectedLocales, identifier))
            continue;
        chosen.append(identifier);
        --needed;
    }
    return chosen;
}

std::vector<Locale> appEnabledLocales(const platform::UserDefaults& defaults)
{
    const QString region = Locale::current().regionCode();
    std::vector<Locale> locales;
    for (TranscriptionLocale language : AppSettings::enabledLanguages(defaults)) {
        const std::optional<QString> userRegion = region.isEmpty() ? std::nullopt : std::optional<QString>(region);
        if (std::optional<Locale> resolved = locale(language, userRegion))
            locales.push_back(*resolved);
    }
    return locales;
}

brisko::Result<bool, SpeechAssetsError> ensure(const Check& check, const SpeechModule& module,
                                               std::optional<std::chrono::steady_clock::duration> limit,
                                               std::stop_token stop)
{
    // Every way out lets go of this pass; a download that outlives the call keeps a copy of its own.
    const auto pass = check.gate.acquire();
    if (stop.stop_requested())
        return brisko::fail(SpeechAssetsError::cancelled());

    SpeechAssetInventory& inventory = check.inventory;
    const QString& requested = module.locale.identifier();
    const auto read = inventory.reservedLocales();
    if (!read)
        return brisko::fail(read.error());
    const QList<Locale>& reserved = *read;
    QStringList reservedIds;
    for (const Locale& locale : reserved)
        reservedIds.append(locale.identifier());
    if (!contains(reservedIds, requested)) {
        const int maximum = inventory.maximumReservedLocales();
        QStringList protectedIds{requested};
        if (check.enabledLocales) {
            for (const Locale& locale : check.enabledLocales())
                protectedIds.append(locale.identifier());
        }
        const QStringList chosen = localesToRelease(reservedIds, protectedIds, maximum);
        for (const Locale& locale : reserved) {
            if (!contains(chosen, locale.identifier()))
                continue;
            const bool released = inventory.release(locale);
            qCInfo(Log::transcription(), "Released speech locale %s to make room: %s",
                   qUtf8Printable(locale.identifier()), text(released));
        }
        const auto reservation = inventory.reserve(module.locale);
        if (!reservation)
            return brisko::fail(reservation.error());
        qCInfo(Log::transcription(), "Reserved speech locale %s: %s (%lld/%d)", qUtf8Printable(requested),
               text(reservation.value()), static_cast<long long>(reserved.size() + 1), maximum);
    }

    if (inventory.isInstalled(module))
        return true;
    auto request = inventory.installationRequest(module);
    if (!request)
        return brisko::fail(request.error());
    if (request.value()) {
        qCInfo(Log::transcription(), "Downloading speech assets for %s", qUtf8Printable(requested));
        Operation download = std::move(*request.value());
        // The gate stays closed, and the inventory the download may use stays alive, until the download
        // itself has ended, also when the caller stops waiting for it first.
        const Status downloaded =
            limit ? withLimit(
                        *limit,
                        [pass, keep = inventory.weak_from_this().lock(), download = std::move(download)](
                            std::stop_token downloadStop) { return download(downloadStop); },
                        stop)
                  : download(stop);
        if (!downloaded) {
            if (isCancellation(downloaded.error()))
                return brisko::fail(SpeechAssetsError::cancelled());
            if (!inventory.isInstalled(module))
                return brisko::fail(downloaded.error());
            qCInfo(Log::transcription(), "Asset download for %s failed but assets are installed; continuing",
                   qUtf8Printable(requested));
            return true;
        }
    }
    if (inventory.isInstalled(module))
        return true;
    qCCritical(Log::transcription(), "Speech assets for %s not installed %s", qUtf8Printable(requested),
               request.value() ? "after the download finished" : "and no download is offered");
    return false;
}

} // namespace SpeechAssets
