#include "nalto/search/search_index_client.h"

#include "base/uuid_text.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <memory>

SearchIndexClient::SearchIndexClient(SearchIndex& index, SerialExecutor& executor, std::function<QString()> userName,
                                     platform::UserDefaults* defaults, std::optional<DiagnosticsHooks> diagnostics,
                                     std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , m_index(index)
    , m_executor(executor)
    , m_userName(std::move(userName))
    , m_defaults(defaults)
    , m_diagnostics(std::move(diagnostics))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(flushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &SearchIndexClient::flush);
}

SearchIndexClient::~SearchIndexClient() = default;

template <typename Work, typename Then>
void SearchIndexClient::onIndex(Work work, Then then)
{
    QPointer<SearchIndexClient> self(this);
    m_executor.post([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        // Back to the main thread; a client gone meanwhile gets nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, result, then = std::move(then)]() mutable {
                if (self)
                    then(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

bool SearchIndexClient::claimLabel(const QString& label)
{
    if (!m_diagnostics || !m_diagnostics->activity)
        return false;
    const QString now = m_diagnostics->activity->value();
    if (now != QStringLiteral("idle") && now != QStringLiteral("ui"))
        return false;
    m_diagnostics->activity->setValue(label);
    return true;
}

void SearchIndexClient::releaseLabel(const QString& label)
{
    if (m_diagnostics && m_diagnostics->activity && m_diagnostics->activity->value() == label)
        m_diagnostics->activity->setValue(QStringLiteral("idle"));
}

void SearchIndexClient::setBuilding(bool building)
{
    if (m_isBuilding == building)
        return;
    m_isBuilding = building;
    emit isBuildingChanged(building);
}

void SearchIndexClient::markChanged(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    ++m_generation;
    for (const QUuid& id : ids)
        m_pending.insert(id, m_generation);
    savePending();
    // A burst of saves is written one second after its first save.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void SearchIndexClient::flush()
{
    if (m_pending.isEmpty())
        return;
    const QHash<QUuid, qint64> copy = m_pending;
    QSet<QUuid> ids;
    for (auto it = copy.cbegin(); it != copy.cend(); ++it)
        ids.insert(it.key());
    const QString name = m_userName();
    onIndex(
        [&index = m_index, ids, name] {
            index.writeNow(ids, name);
            return index.failedReads();
        },
        [this, copy](const QSet<QUuid>& unread) {
            clearFlushed(copy, unread);
            if (!m_startTask)
                startIfNeeded();
            emit flushed();
        });
}

void SearchIndexClient::clearFlushed(const QHash<QUuid, qint64>& copy, const QSet<QUuid>& unread)
{
    for (auto it = copy.cbegin(); it != copy.cend(); ++it)
        if (!unread.contains(it.key()) && m_pending.value(it.key(), -1) == it.value())
            m_pending.remove(it.key());
    // A meeting the store could not read is not written yet: it stays pending (and saved, so a
    // restart writes it too) until a later flush reads it.
    for (const QUuid& id : unread)
        if (!m_pending.contains(id))
            m_pending.insert(id, m_generation);
    savePending();
}

void SearchIndexClient::savePending()
{
    if (!m_defaults)
        return;
    QSet<QUuid> all = m_carried;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        all.insert(it.key());
    QStringList texts;
    for (const QUuid& id : all)
        texts << brisko::uuidText(id);
    std::sort(texts.begin(), texts.end());
    if (texts.isEmpty())
        m_defaults->remove(QString::fromLatin1(pendingKey));
    else
        m_defaults->set(QString::fromLatin1(pendingKey), texts);
}

void SearchIndexClient::start()
{
    if (m_startTask)
        return;
    const QString name = m_userName();
    m_carried.clear();
    if (m_defaults)
        for (const QString& text : AppSettings::searchIndexPending(*m_defaults))
            if (const auto id = brisko::parseUuid(text))
                m_carried.insert(*id);
    const bool measuring = m_diagnostics && m_diagnostics->isMeasuring && m_diagnostics->isMeasuring();
    m_startTask = true;
    const QSet<QUuid> carried = m_carried;

    onIndex([&index = m_index] { return index.sync(); },
            [this, name, carried, measuring](std::optional<int> missing) {
                if (!missing) {
                    // The store could not be read: nothing to build from. The index stays
                    // incomplete and the next flush or search starts again; carried ids stay saved.
                    m_startTask = false;
                    emit started();
                    return;
                }
                setBuilding(*missing > 0);
                const bool labelled = claimLabel(QStringLiteral("indexing"));
                const QDateTime startedAt = m_now();
                QPointer<SearchIndexClient> self(this);
                m_executor.post([self, this, &index = m_index, &executor = m_executor, name, carried, startedAt,
                                 measuring, labelled] {
                    index.build(name, carried, startedAt, measuring, executor,
                                  [self, this, labelled](SearchIndex::BuildResult result) {
                                      QMetaObject::invokeMethod(
                                          QCoreApplication::instance(),
                                          [self, this, labelled, result = std::move(result)] {
                                              if (!self)
                                                  return;
                                              if (labelled)
                                                  releaseLabel(QStringLiteral("indexing"));
                                              if (!result.steps.empty() && m_diagnostics && m_diagnostics->isMeasuring
                                                  && m_diagnostics->isMeasuring() && m_diagnostics->record)
                                                  m_diagnostics->record(brisko::diagnostics::MetricReport::make(
                                                      {.kind = QStringLiteral("index"),
                                                       .steps = result.steps,
                                                       .library = result.library},
                                                      m_now()));
                                              setBuilding(false);
                                              m_startTask = false;
                                              m_carried.clear();
                                              clearFlushed({}, result.unread);
                                              emit started();
                                          },
                                          Qt::QueuedConnection);
                                  });
                });
            });
}

void SearchIndexClient::startIfNeeded()
{
    if (m_startTask)
        return;
    onIndex([&index = m_index] { return index.isComplete() && index.database() != nullptr; },
            [this](bool ready) {
                if (!ready && !m_startTask)
                    start();
            });
}

void SearchIndexClient::waitUntilReady(std::function<void(bool)> ready, int timeoutMs)
{
    if (!m_startTask)
        startIfNeeded();
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, ready = std::move(ready)](bool value) {
        if (*answered)
            return;
        *answered = true;
        ready(value);
    };
    QTimer::singleShot(timeoutMs, this, [answer] { answer(false); });
    QPointer<SearchIndexClient> self(this);
    m_executor.post([&index = m_index, self, answer] {
        index.waitUntilComplete([self, answer] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, answer] {
                    if (self)
                        answer(true);
                },
                Qt::QueuedConnection);
        });
    });
}

void SearchIndexClient::search(const QString& query, std::optional<QDateTime> since, std::optional<QDateTime> until,
                               int entries, bool includeScreens, std::function<void(Matches)> done)
{
    if (m_searches++ == 0)
        m_searchLabelSet = claimLabel(QStringLiteral("search"));
    SearchIndex::SearchRequest request;
    request.query = query;
    request.userName = m_userName();
    const QHash<QUuid, qint64> copy = m_pending;
    for (auto it = copy.cbegin(); it != copy.cend(); ++it)
        request.pending.insert(it.key());
    request.since = since;
    request.until = until;
    request.entries = entries;
    request.includeScreens = includeScreens;
    onIndex([&index = m_index, request] { return std::pair(index.search(request), index.failedReads()); },
            [this, copy, done = std::move(done)](std::pair<Matches, QSet<QUuid>> answer) {
                auto& [matches, unread] = answer;
                if (--m_searches == 0 && m_searchLabelSet) {
                    releaseLabel(QStringLiteral("search"));
                    m_searchLabelSet = false;
                }
                clearFlushed(copy, unread);
                // A search that met a damaged index deleted it: this fills a new one.
                if (!m_startTask)
                    startIfNeeded();
                done(std::move(matches));
            });
}

void SearchIndexClient::excerpts(std::vector<SearchIndex::Match> matches, const QString& query, int limit,
                                 std::function<void(std::vector<SearchIndex::Match>)> done)
{
    onIndex(
        [&index = m_index, matches = std::move(matches), query, limit]() mutable {
            const auto expression = SearchIndex::matchExpression(query);
            if (!expression || !index.openOrRebuild())
                return std::move(matches);
            auto fetched = index.snippets(matches, *expression, limit);
            if (!fetched) {
                index.noteFailure(fetched.error());
                return std::move(matches);
            }
            return std::move(fetched).value();
        },
        std::move(done));
}
