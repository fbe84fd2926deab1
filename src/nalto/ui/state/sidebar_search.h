#pragma once
// The search behind the sidebar's list. Every change of the query narrows the list at once to the
// meetings whose details (title, event, people, file names) hold it; 0.2 s after the typing stops the
// query settles, and from three letters on a pass looks for it in the meetings' content: through the
// search index, or, when there is no index or it cannot answer, by reading the done meetings on a
// worker. A pass belongs to its run (the query and whether the index is still being built): a newer
// run cancels it, and an answer of an older pass or for a query no longer current is dropped. The
// index's matches become hits (with their snippets) on the worker too. The hits and the query they
// belong to change only when a pass ends. Main thread.

#include "nalto/search/meeting_search.h"
#include "nalto/search/search_index.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MeetingSession;
class SerialExecutor;
class SerialQueue;
class SessionStore;

namespace objectstore {
class Container;
class Context;
}
class SearchIndexClient;

namespace nalto::ui {

class DashboardState;
class MeetingListModel;
class PendingCall;
class StateClock;

// The identity of one search pass.
struct SearchRun {
    QString query; // the effective query
    bool indexBuilding = false;
    bool operator==(const SearchRun&) const = default;
};

using SearchHits = QHash<QUuid, MeetingSearch::Hit>;

// The meeting's title, event title, invited, participants, the names chosen for its speakers and its
// attachments' file names, one a line, folded; kept per meeting while the store's count of changes
// stays `changes`. Main thread.
const QString& foldedMetadataText(const MeetingSession& meeting, qint64 changes);
// The same for a caller that holds the meeting's identifier `id` already.
const QString& foldedMetadataText(const QUuid& id, const MeetingSession& meeting, qint64 changes);

// A list snippet of `text` around the first match of `query`: at most 90 characters; without a match
// the text itself when it fits, else its first 90 characters and "…".
QString listSnippet(const QString& text, const QString& query);

// What one index match shows in the list: a mic turn is the user's (`userLabel`), a turn without a
// speaker has "" and one without a start 0; "@ME" in summary and screen lines reads `userLabel`. None
// when the match carries no entry.
std::optional<MeetingSearch::Hit> hitOf(const SearchIndex::Match& match, const QString& query,
                                                const QString& userLabel);

// The content search over the done meetings, read through `context` (a context of the caller's own,
// on the caller's thread): turns in transcript order with the chosen speaker names, the summary and
// On screen notes with "@ME" read as `userLabel`. Stops between meetings once `cancelled` is set.
// Meetings the store cannot read are left out.
SearchHits memorySearchHits(const objectstore::Container& container, const QString& query, const QString& userLabel,
                            const std::atomic<bool>& cancelled);

class SidebarSearch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleDelay{200};

    struct Environment {
        DashboardState& dashboard;
        StateClock& clock;
        SessionStore& store;
        MeetingListModel& list;
        // The app's search index; none: every content search is in memory.
        SearchIndexClient* index = nullptr;
        // The store's container, whose own contexts the in-memory search reads through; none: it
        // finds nothing.
        const objectstore::Container* container = nullptr;
        // Where the in-memory search runs and the index's matches become hits; none: a queue of its own.
        SerialExecutor* worker = nullptr;
        // The app's user name (the user's label is "Me" when it is empty).
        std::function<QString()> userName = {};
    };

    explicit SidebarSearch(Environment environment, QObject* parent = nullptr);
    ~SidebarSearch() override;

    // The run in effect.
    const SearchRun& run() const { return m_run; }
    // The content hits of `searchedQuery()`.
    const SearchHits& hits() const { return m_hits; }
    const QString& searchedQuery() const { return m_searchedQuery; }
    // The index is being built and the query is long enough to ask it: results are still coming.
    bool showsIndexingNotice() const;
    // How many passes asked the index, and how many searched in memory, since the start.
    int indexQueries() const { return m_indexQueries; }
    int memorySearches() const { return m_memorySearches; }

signals:
    // The hits or the query they belong to changed, or the indexing notice came or went.
    void changed();

private:
    void follow();
    void settle(quint64 generation, const QString& query);
    void askIndex(quint64 generation, const QString& query);
    void searchMemory(quint64 generation, const QString& query);
    void makeHits(quint64 generation, const QString& query, std::vector<SearchIndex::Match> matches);
    bool isCurrent(quint64 generation, const QString& query) const;
    // From the worker: hands a pass's hits to the main thread, where they count while its run is current.
    static void handBack(QPointer<SidebarSearch> self, quint64 generation, const QString& query,
                         std::shared_ptr<SearchHits> hits);
    void finish(const QString& query, SearchHits hits);
    // Narrows the list to the searched meetings of the query in effect.
    void applyToList();
    QString userLabel() const;

    Environment m_env;
    std::unique_ptr<SerialQueue> m_ownWorker;
    SerialExecutor* m_worker = nullptr;
    SearchRun m_run;
    quint64 m_generation = 0;
    std::unique_ptr<PendingCall> m_pause;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    SearchHits m_hits;
    QString m_searchedQuery;
    int m_indexQueries = 0;
    int m_memorySearches = 0;
};

} // namespace nalto::ui
