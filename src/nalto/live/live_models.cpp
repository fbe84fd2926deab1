#include "nalto/live/live_models.h"

#include "base/log.h"
#include "nalto/files/published_models.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

QString startingUpper(const QString& text)
{
    return text.left(1).toUpper() + text.mid(1);
}

// The user's sentence for an installation that did not leave the target's model on the computer.
QString failureSentence(const LiveModels::Target& target, const std::optional<SpeechAssetsError>& error)
{
    if (!error) {
        if (target.name.isEmpty())
            return LiveModels::NotInstalled().description() + u'.';
        return QStringLiteral("%1 isn't on this computer, and no download of it is offered.")
            .arg(startingUpper(target.name));
    }
    if (error->kase == SpeechAssetsError::Case::timedOut && !target.name.isEmpty())
        return QStringLiteral("The download of %1 took too long.").arg(target.name);
    return error->description();
}

} // namespace

// Carries the downloads' progress from their own threads to the models, while these live.
struct LiveModels::Relay {
    std::mutex lock;
    LiveModels* models = nullptr; // under lock; none once the models are gone

    void post(std::size_t target, double fraction)
    {
        std::lock_guard guard(lock);
        if (models)
            QMetaObject::invokeMethod(
                models, [m = models, target, fraction] { m->downloading(target, fraction); }, Qt::QueuedConnection);
    }
};

QString LiveModels::NotInstalled::description() const
{
    return QStringLiteral("The model isn't installed");
}

LiveModels::LiveModels(Installer installer, QObject* parent)
    : QObject(parent)
    , m_installer(std::move(installer))
    , m_progress(m_installer.targets.size())
    , m_attempting(m_installer.targets.size(), false)
    , m_relay(std::make_shared<Relay>())
{
    m_relay->models = this;
    for (std::size_t i = 0; i < m_installer.targets.size(); ++i) {
        if (const auto& inventory = m_installer.targets[i].inventory)
            inventory->setProgressHandler([relay = m_relay, i](double fraction) { relay->post(i, fraction); });
    }
}

LiveModels::~LiveModels()
{
    {
        std::lock_guard guard(m_relay->lock);
        m_relay->models = nullptr;
    }
    if (m_preparation) {
        m_preparation->stop.request_stop();
        if (m_preparation->worker.joinable())
            m_preparation->worker.join();
    }
}

void LiveModels::prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when, bool live)
{
    // The very list the running preparation works through, asked for again at once (the start-up and its
    // first drain of the queues both ask), would only repeat what just failed.
    const bool running = m_preparation && !m_pending && m_preparation->languages == languages
                         && m_preparation->live == live && !m_preparation->stop.stop_requested();
    m_languages = languages;
    if (!running)
        m_pending = std::move(languages);
    m_readiness = std::move(when);
    m_live = live;
    for (std::size_t i = 0; i < m_progress.size(); ++i)
        settle(i);
    startIfPossible();
}

void LiveModels::resume()
{
    startIfPossible();
}

void LiveModels::cancel()
{
    if (m_preparation)
        m_preparation->stop.request_stop();
}

void LiveModels::retry()
{
    for (std::size_t i = 0; i < m_progress.size(); ++i) {
        if (m_progress[i].kind == Progress::Kind::failed)
            setProgress(i, onDisk(i));
    }
    if (!m_pending)
        m_pending = m_languages;
    startIfPossible();
}

bool LiveModels::wanted(std::size_t target) const
{
    return m_live || !m_installer.targets.at(target).liveOnly;
}

QString LiveModels::progressLine(const Target& target, const Progress& progress)
{
    const QString name = target.name.isEmpty() ? QStringLiteral("the speech model") : target.name;
    switch (progress.kind) {
    case Progress::Kind::missing: {
        const QString sized = target.size.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, target.size);
        return startingUpper(sized) + QStringLiteral(" downloads between meetings.");
    }
    case Progress::Kind::downloading: {
        const int percent = int(std::floor(std::clamp(progress.fraction, 0.0, 1.0) * 100));
        const QString done = target.size.isEmpty() ? QString::number(percent) + QStringLiteral(" %")
                                                   : PublishedModels::progressText(progress.fraction, target.size);
        return QStringLiteral("Downloading ") + name + QStringLiteral(": ") + done;
    }
    case Progress::Kind::failed:
        return progress.failure;
    case Progress::Kind::ready:
        break;
    }
    return {};
}

std::optional<QString> LiveModels::liveFailure() const
{
    for (std::size_t i = 0; i < m_progress.size(); ++i) {
        if (m_installer.targets[i].liveOnly && m_progress[i].kind == Progress::Kind::failed)
            return m_progress[i].failure;
    }
    return std::nullopt;
}

void LiveModels::startIfPossible()
{
    if (m_preparation || !m_pending || !m_readiness || !m_readiness())
        return;
    m_preparation = std::make_unique<Preparation>();
    m_preparation->languages = std::move(*m_pending);
    m_preparation->live = m_live;
    // A download that failed before waits for the user's "Try Again" (or the app's next start): the
    // preparation after the next call would only repeat it.
    for (const Progress& progress : m_progress)
        m_preparation->passedBy.push_back(progress.kind == Progress::Kind::failed);
    m_pending.reset();
    // The preparation runs as work of the main thread's own, after the caller's.
    QMetaObject::invokeMethod(this, &LiveModels::step, Qt::QueuedConnection);
}

void LiveModels::step()
{
    Preparation& preparation = *m_preparation;
    if (preparation.next >= preparation.languages.size())
        return end();
    if (preparation.stop.stop_requested() || !m_readiness || !m_readiness()) {
        putBack(preparation.next);
        return end();
    }
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < m_installer.targets.size(); ++i) {
        if (wanted(i) && !preparation.passedBy[i])
            targets.push_back(i);
    }
    preparation.worker = std::thread([this, installer = m_installer, targets = std::move(targets),
                                      language = preparation.languages[preparation.next],
                                      stop = preparation.stop.get_token()] {
        for (std::size_t target : targets) {
            if (stop.stop_requested())
                break;
            const Outcome outcome = install(installer, installer.targets[target], language, stop, [this, target] {
                QMetaObject::invokeMethod(this, [this, target] { began(target); }, Qt::QueuedConnection);
            });
            QMetaObject::invokeMethod(
                this, [this, target, outcome] { finished(target, outcome); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, &LiveModels::installed, Qt::QueuedConnection);
    });
}

void LiveModels::installed()
{
    Preparation& preparation = *m_preparation;
    preparation.worker.join();
    if (preparation.stop.stop_requested()) {
        // The language just attempted is tried again by a later preparation.
        putBack(preparation.next);
        return end();
    }
    ++preparation.next;
    step();
}

void LiveModels::putBack(std::size_t from)
{
    if (m_pending)
        return; // a newer list wins
    const auto& languages = m_preparation->languages;
    m_pending = std::vector<TranscriptionLocale>(languages.begin() + std::ptrdiff_t(from), languages.end());
}

void LiveModels::end()
{
    m_preparation.reset();
    emit preparationEnded();
    startIfPossible();
}

void LiveModels::began(std::size_t target)
{
    m_attempting[target] = true;
    setProgress(target, {Progress::Kind::downloading, 0, {}});
}

void LiveModels::downloading(std::size_t target, double fraction)
{
    // A download that outlived its installation's time limit still reports; its outcome is told.
    if (target < m_attempting.size() && m_attempting[target])
        setProgress(target, {Progress::Kind::downloading, fraction, {}});
}

void LiveModels::finished(std::size_t target, const Outcome& outcome)
{
    m_attempting[target] = false;
    if (outcome.kind == Outcome::Kind::failed)
        return setProgress(target, {Progress::Kind::failed, 0, outcome.failure});
    // An attempt that never began (skipped, or cancelled before its download) leaves a failure shown.
    if (outcome.kind != Outcome::Kind::installed && m_progress[target].kind == Progress::Kind::failed)
        return;
    setProgress(target, onDisk(target));
}

void LiveModels::settle(std::size_t target)
{
    const Progress::Kind kind = m_progress[target].kind;
    if (m_attempting[target] || kind == Progress::Kind::downloading || kind == Progress::Kind::failed)
        return;
    setProgress(target, onDisk(target));
}

LiveModels::Progress LiveModels::onDisk(std::size_t target) const
{
    return {installedForAll(m_installer.targets[target]) ? Progress::Kind::ready : Progress::Kind::missing, 0, {}};
}

void LiveModels::setProgress(std::size_t target, Progress progress)
{
    if (m_progress[target] == progress)
        return;
    m_progress[target] = std::move(progress);
    emit progressChanged();
}

bool LiveModels::installedForAll(const Target& target) const
{
    if (!target.modules || !target.inventory)
        return false;
    const std::optional<QString> region = m_installer.region ? m_installer.region() : std::nullopt;
    for (TranscriptionLocale language : m_languages) {
        const std::optional<Locale> resolved = locale(language, region);
        if (!resolved)
            continue;
        const std::optional<AnalyzerModule> module = LiveModule::make(*target.modules, *resolved);
        if (module && !target.inventory->isInstalled(target.modules->assets(*module)))
            return false;
    }
    return true;
}

LiveModels::Outcome LiveModels::install(const Installer& installer, const Target& target, TranscriptionLocale language,
                                        std::stop_token stop, const std::function<void()>& began)
{
    const std::optional<Locale> resolved = locale(language, installer.region ? installer.region() : std::nullopt);
    if (!resolved)
        return {};
    const std::optional<AnalyzerModule> module = LiveModule::make(*target.modules, *resolved);
    if (!module)
        return {};
    const SpeechModule assets = target.modules->assets(*module);
    if (began && !target.inventory->isInstalled(assets))
        began();
    const SpeechAssets::Check check{*target.inventory, installer.enabledLocales, *installer.gate};
    const auto ensured = SpeechAssets::ensure(check, assets, target.limit, std::move(stop));
    if (ensured && ensured.value())
        return {Outcome::Kind::installed};
    if (!ensured && ensured.error().kase == SpeechAssetsError::Case::cancelled)
        return {Outcome::Kind::cancelled};
    const QString description = ensured ? NotInstalled().description() : ensured.error().description();
    qCCritical(Log::transcription(), "%s for %s not installed: %s", target.liveOnly ? "Live model" : "Speech model",
               qUtf8Printable(module->locale.identifier()), qUtf8Printable(description));
    return {Outcome::Kind::failed,
            failureSentence(target, ensured ? std::nullopt : std::optional<SpeechAssetsError>(ensured.error()))};
}

std::optional<QString> LiveModels::liveEngine(SpeechModules& modules, const Locale& locale)
{
    const std::optional<AnalyzerModule> module = LiveModule::make(modules, locale);
    if (!module)
        return std::nullopt;
    return module->kind == AnalyzerModuleKind::speech ? QStringLiteral("speech") : QStringLiteral("dictation");
}
