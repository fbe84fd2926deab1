#include "nalto/live/live_models.h"

#include "base/log.h"

QString LiveModels::NotInstalled::description() const
{
    return QStringLiteral("The model isn't installed");
}

LiveModels::LiveModels(Installer installer, QObject* parent)
    : QObject(parent)
    , m_installer(std::move(installer))
{
}

LiveModels::~LiveModels()
{
    if (m_preparation) {
        m_preparation->stop.request_stop();
        if (m_preparation->worker.joinable())
            m_preparation->worker.join();
    }
}

void LiveModels::prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when)
{
    m_pending = std::move(languages);
    m_readiness = std::move(when);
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

void LiveModels::startIfPossible()
{
    if (m_preparation || !m_pending || !m_readiness || !m_readiness())
        return;
    m_preparation = std::make_unique<Preparation>();
    m_preparation->languages = std::move(*m_pending);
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
    preparation.worker = std::thread([this, installer = m_installer, language = preparation.languages[preparation.next],
                                      stop = preparation.stop.get_token()] {
        install(installer, language, stop);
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

void LiveModels::install(const Installer& installer, TranscriptionLocale language, std::stop_token stop)
{
    const std::optional<Locale> resolved = locale(language, installer.region ? installer.region() : std::nullopt);
    if (!resolved)
        return;
    const std::optional<AnalyzerModule> module = LiveModule::make(*installer.modules, *resolved);
    if (!module)
        return;
    const SpeechAssets::Check check{*installer.inventory, installer.enabledLocales, *installer.gate};
    const auto ensured =
        SpeechAssets::ensure(check, installer.modules->assets(*module), installer.limit, std::move(stop));
    if (ensured && ensured.value())
        return;
    if (!ensured && ensured.error().kase == SpeechAssetsError::Case::cancelled)
        return;
    const QString description = ensured ? NotInstalled().description() : ensured.error().description();
    qCCritical(Log::transcription(), "Live model for %s not installed: %s", qUtf8Printable(module->locale.identifier()),
               qUtf8Printable(description));
}

std::optional<QString> LiveModels::liveEngine(SpeechModules& modules, const Locale& locale)
{
    const std::optional<AnalyzerModule> module = LiveModule::make(modules, locale);
    if (!module)
        return std::nullopt;
    return module->kind == AnalyzerModuleKind::speech ? QStringLiteral("speech") : QStringLiteral("dictation");
}
