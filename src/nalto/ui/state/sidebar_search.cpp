#include "nalto/ui/state/sidebar_search.h"

#include "base/log.h"
#include "base/serial_queue.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/state/state_clock.h"
#include "nalto/search/meeting_hits.h"
#include "nalto/search/search_highlight.h"
#include "nalto/search/search_index_client.h"
#include "nalto/search/store_index_source.h"
#include "nalto/search/transcript_snippet.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "nalto/store/user_display_name.h"
#include "platform/objectstore/container.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>

namespace nalto::ui {

namespace {

const QString meToken = QStringLiteral("@ME");

// Meetings read through one context before it is dropped, so the records read do not pile up.
constexpr int memoryBatch = 25;

struct CachedText {
    qint64 changes = -1;
    QString text;
};

// Kept for the process's life: a meeting's text is made again only after the store changed.
QHash<QUuid, CachedText>& metadataCache()
{
    static QHash<QUuid, CachedText> cache;
    return cache;
}

} // namespace

const QString& foldedMetadataText(const MeetingSession& meeting, qint64 changes)
{
    return foldedMetadataText(meeting.id(), meeting, changes);
}

const QString& foldedMetadataText(const QUuid& id, const MeetingSession& meeting, qint64 changes)
{
    auto& cache = metadataCache();
    if (const auto kept = cache.find(id); kept != cache.end() && kept->changes == changes)
        return kept->text;
    CachedText& cached = cache[id];
    MeetingSearch::Details details;
    details.title = meeting.title();
    details.calendarEventTitle = meeting.calendarEventTitle();
    details.people = meeting.attendeeNames() + meeting.participantNames() + meeting.speakerNames().values();
    for (const auto& attachment : meeting.attachments())
        details.fileNames << attachment->fileName();
    cached = CachedText{changes, MeetingSearch::searchText(details)};
    return cached.text;
}

QString listSnippet(const QString& text, const QString& query)
{
    constexpr int length = MeetingSearch::listSnippetLength;
    if (auto cut = TranscriptPager::snippet(text, query, length))
        return *cut;
    if (text.size() <= length)
        return text;
    return text.left(length) + QStringLiteral("…");
}

std::optional<MeetingSearch::Hit> hitOf(const SearchIndex::Match& match, const QString& query,
                                                const QString& userLabel)
{
    MeetingSearch::Hit hit;
    if (!match.turns.empty()) {
        const auto& entry = match.turns.front();
        const QString speaker = entry.track == AudioTrack::Mic ? userLabel : entry.speaker.value_or(QString());
        hit.transcript = MeetingSearch::TranscriptHit{speaker, entry.start.value_or(0),
                                                              listSnippet(entry.text, query), match.turnCount};
    }
    const auto named = [&](const SearchIndex::Entry& entry, std::int64_t count) {
        QString text = entry.text;
        text.replace(meToken, userLabel);
        return MeetingSearch::SummaryHit{listSnippet(text, query), count};
    };
    if (!match.summary.empty())
        hit.summary = named(match.summary.front(), match.summaryCount);
    if (!match.screens.empty())
        hit.onScreen = named(match.screens.front(), match.screenCount);
    if (!hit.transcript && !hit.summary && !hit.onScreen)
        return std::nullopt;
    return hit;
}

SearchHits memorySearchHits(const objectstore::Container& container, const QString& query, const QString& userLabel,
                            const std::atomic<bool>& cancelled)
{
    SearchHits hits;
    std::vector<QUuid> ids;
    {
        auto context = container.makeContext();
        if (!context.ok()) {
            qCWarning(Log::storage(), "Searching meetings failed: %s", qUtf8Printable(context.error().description()));
            return hits;
        }
        objectstore::FetchRequest done{entityIndex(MeetingEntity::session),
                                       objectstore::Predicate::equal({MeetingSession::Field::stateRaw},
                                                                     QStringLiteral("done")),
                                       {},
                                       std::nullopt};
        auto found = (*context)->fetchValues(done, MeetingSession::Field::id);
        if (!found.ok()) {
            qCWarning(Log::storage(), "Searching meetings failed: %s", qUtf8Printable(found.error().description()));
            return hits;
        }
        ids.reserve(found->size());
        for (const QVariant& id : *found)
            ids.push_back(id.value<QUuid>());
    }
    for (std::size_t first = 0; first < ids.size(); first += memoryBatch) {
        auto context = container.makeContext();
        if (!context.ok()) {
            qCWarning(Log::storage(), "Searching meetings failed: %s", qUtf8Printable(context.error().description()));
            return hits;
        }
        for (std::size_t i = first; i < std::min(ids.size(), first + memoryBatch); ++i) {
            if (cancelled.load())
                return {};
            const auto meeting = StoreIndexSource::doneMeeting(**context, ids[i]);
            if (!meeting.ok() || !meeting.value())
                continue;
            const MeetingSession& session = **meeting.value();
            const auto turns = StoreIndexSource::storedTurns(**context, *meeting.value());
            if (!turns.ok())
                continue;
            // The user's own turns read under the user's label, as the index's answers do.
            auto named = SpeakerRenames::apply(session.speakerNames(), *turns);
            for (auto& turn : named)
                if (turn.track == AudioTrack::Mic)
                    turn.speaker = userLabel;
            auto hit = MeetingSearch::search(named,
                                                     session.summaryWithNames(userLabel),
                                                     session.onScreenWithNames(userLabel), query);
            if (hit)
                hits.insert(ids[i], std::move(*hit));
        }
    }
    return hits;
}

// ---- The passes --------------------------------------------------------------------------------------

SidebarSearch::SidebarSearch(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    m_worker = m_env.worker;
    if (!m_worker) {
        m_ownWorker = std::make_unique<SerialQueue>(QStringLiteral("app.nalto.meeting-search"));
        m_worker = m_ownWorker.get();
    }
    connect(&m_env.dashboard.list(), &MeetingListState::searchChanged, this, &SidebarSearch::follow);
    if (m_env.index)
        connect(m_env.index, &SearchIndexClient::isBuildingChanged, this, &SidebarSearch::follow);
    // The store's saves bring new meetings and details: the list is narrowed again.
    connect(&m_env.store, &SessionStore::meetingsSaved, this, &SidebarSearch::applyToList);
    follow();
}

SidebarSearch::~SidebarSearch()
{
    // A search under way stops after its meeting; the queue ends before the container can go.
    if (m_cancelled)
        m_cancelled->store(true);
    m_ownWorker.reset();
}

void SidebarSearch::follow()
{
    const SearchRun run{m_env.dashboard.list().searchQuery(), m_env.index && m_env.index->isBuilding()};
    if (run == m_run && m_generation > 0) {
        applyToList();
        return;
    }
    const bool noticeBefore = showsIndexingNotice();
    m_run = run;
    ++m_generation;
    m_pause.reset();
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    if (run.query.isEmpty()) {
        m_hits.clear();
        m_searchedQuery.clear();
        m_env.dashboard.list().setSettledSearchQuery(QString());
        applyToList();
        emit changed();
        return;
    }
    applyToList();
    const quint64 generation = m_generation;
    m_pause = m_env.clock.after(settleDelay, [this, generation, query = run.query] { settle(generation, query); });
    if (noticeBefore != showsIndexingNotice())
        emit changed();
}

bool SidebarSearch::isCurrent(quint64 generation, const QString& query) const
{
    return generation == m_generation && m_env.dashboard.list().searchQuery() == query;
}

void SidebarSearch::settle(quint64 generation, const QString& query)
{
    m_pause.reset();
    if (!isCurrent(generation, query))
        return;
    m_env.dashboard.list().setSettledSearchQuery(query);
    if (!SearchIndex::matchExpression(query)) {
        finish(query, {});
        return;
    }
    if (m_env.index)
        askIndex(generation, query);
    else
        searchMemory(generation, query);
}

void SidebarSearch::askIndex(quint64 generation, const QString& query)
{
    ++m_indexQueries;
    QPointer<SidebarSearch> self(this);
    m_env.index->search(query, std::nullopt, std::nullopt, 1, true,
                        [self, generation, query](SearchIndexClient::Matches matches) {
                            if (!self || !self->isCurrent(generation, query))
                                return;
                            if (!matches) {
                                self->searchMemory(generation, query);
                                return;
                            }
                            self->makeHits(generation, query, std::move(*matches));
                        });
}

void SidebarSearch::makeHits(quint64 generation, const QString& query, std::vector<SearchIndex::Match> matches)
{
    // Cutting thousands of snippets is no work for the main thread: the worker turns the matches into
    // hits and hands them back.
    QPointer<SidebarSearch> self(this);
    auto shared = std::make_shared<std::vector<SearchIndex::Match>>(std::move(matches));
    m_worker->post([self, generation, query, shared, label = userLabel(), cancelled = m_cancelled] {
        auto hits = std::make_shared<SearchHits>();
        hits->reserve(qsizetype(shared->size()));
        for (const auto& match : *shared) {
            if (cancelled->load())
                return;
            if (auto hit = hitOf(match, query, label))
                hits->insert(match.id, std::move(*hit));
        }
        handBack(self, generation, query, std::move(hits));
    });
}

void SidebarSearch::handBack(QPointer<SidebarSearch> self, quint64 generation, const QString& query,
                             std::shared_ptr<SearchHits> hits)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, query, hits] {
            if (self && self->isCurrent(generation, query))
                self->finish(query, std::move(*hits));
        },
        Qt::QueuedConnection);
}

void SidebarSearch::searchMemory(quint64 generation, const QString& query)
{
    ++m_memorySearches;
    const objectstore::Container* container = m_env.container;
    if (!container) {
        finish(query, {});
        return;
    }
    QPointer<SidebarSearch> self(this);
    m_worker->post([self, generation, query, container, label = userLabel(), cancelled = m_cancelled] {
        auto hits = std::make_shared<SearchHits>(memorySearchHits(*container, query, label, *cancelled));
        if (cancelled->load())
            return;
        handBack(self, generation, query, std::move(hits));
    });
}

void SidebarSearch::finish(const QString& query, SearchHits hits)
{
    SearchHits previous = std::exchange(m_hits, std::move(hits));
    m_searchedQuery = query;
    applyToList();
    emit changed();
    // The list holds the new hits now: the old ones, thousands of snippets, are freed on the worker.
    if (!previous.isEmpty())
        m_worker->post([previous = std::move(previous)] {});
}

bool SidebarSearch::showsIndexingNotice() const
{
    return m_run.indexBuilding && SearchIndex::matchExpression(m_run.query).has_value();
}

QString SidebarSearch::userLabel() const
{
    return userDisplayName(m_env.userName ? m_env.userName() : QString());
}

void SidebarSearch::applyToList()
{
    const QString query = m_env.dashboard.list().searchQuery();
    if (query.isEmpty()) {
        if (!m_env.list.query().isEmpty())
            m_env.list.setSearch(QString(), {}, {});
        return;
    }
    // Hits of an older query keep no meeting in the list while the newer one is searched.
    const bool current = m_searchedQuery == query;
    const QString folded = SearchHighlight::fold(query);
    const qint64 changes = m_env.store.changes();
    QSet<QUuid> matching;
    if (current)
        matching.reserve(m_hits.size());
    m_env.list.forEachMeeting([&](const QUuid& id, const SessionStore::MeetingPtr& meeting) {
        if ((current && m_hits.contains(id)) || (!folded.isEmpty() && foldedMetadataText(id, *meeting, changes).contains(folded)))
            matching.insert(id);
    });
    m_env.list.setSearch(query, matching, m_hits);
}

} // namespace nalto::ui
