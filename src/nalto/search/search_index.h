#pragma once
// The full-text index of the finished meetings: its own SQLite file ("index.sqlite" in the data
// root's "SearchIndex" folder) with three FTS5 trigram tables (turns, summary lines, on-screen lines)
// and one row per meeting that records the rowid ranges of its rows. The index holds only derived
// data, so it is never repaired: a file that is too old, was built with other folding data, or turns
// out damaged is deleted and built again from the store.
//
// SearchIndex is not thread-safe: it is a serialised object, and exactly one worker (its executor)
// calls it, one operation at a time. It reads the store only through the readers its StoreAccess
// makes, never through the store's main-thread context.

#include "brisko/diagnostics/metric_report.h"
#include "nalto/search/search_document.h"
#include "nalto/search/sqlite_database.h"

#include "base/result.h"
#include "base/serial_queue.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <atomic>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What the index reads of the object store.
class SearchIndexStore {
public:
    // A done meeting of the store: its start and its end (its start when it has none).
    struct StoredMeeting {
        QUuid id;
        QDateTime startedAt;
        QDateTime endedAt;
    };
    // The summary and on-screen lines of a done meeting, "@ME" kept.
    struct NamedLines {
        QStringList summary;
        std::vector<SearchDocument::Screen> screens;
    };
    // One meeting as a reader finds it: its value when the meeting is done, none when it is gone or
    // not done (it has no place in the index), an error sentence when the store could not be read,
    // which says nothing of the meeting.
    template <typename T>
    using Read = brisko::Result<std::optional<T>, QString>;
    // A reading context of the index's own; one serves a small batch of meetings and is then dropped
    // so that the records it read do not pile up.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual Read<SearchDocument> document(const QUuid& id) = 0;
        virtual Read<NamedLines> namedLines(const QUuid& id) = 0;
    };

    virtual ~SearchIndexStore() = default;
    virtual std::unique_ptr<Reader> reader() = 0;
    // The done meetings, newest first; a failed read is an error, never an empty store.
    virtual brisko::Result<std::vector<StoredMeeting>, QString> storedMeetings() = 0;
};

class SearchIndex {
public:
    enum class Table { turns, summaries, screens };
    static QString tableName(Table table);

    // One matching row as results show it.
    struct Entry {
        QString text;
        std::optional<QString> speaker;  // turns only
        std::optional<AudioTrack> track;  // turns only
        std::optional<double> start;     // turns and screens
        bool operator==(const Entry&) const = default;
    };
    // One meeting found by a search, with its matching-row counts and any rows fetched for display.
    struct Match {
        QUuid id;
        QDateTime startedAt;
        std::int64_t turnCount = 0;
        std::int64_t summaryCount = 0;
        std::int64_t screenCount = 0;
        std::vector<Entry> turns;
        std::vector<Entry> summary;
        std::vector<Entry> screens;
        bool operator==(const Match&) const = default;
    };
    struct RowRange {
        std::int64_t first = 0;
        std::int64_t last = 0;
        bool operator==(const RowRange&) const = default;
    };
    using Ranges = std::map<Table, RowRange>;
    struct Indexed {
        QDateTime startedAt;
        QString stamp;
    };
    struct SearchRequest {
        QString query;
        QString userName;
        QSet<QUuid> pending; // saved meetings the client has not written yet
        std::optional<QDateTime> since;
        std::optional<QDateTime> until;
        int entries = 0; // 0 counts only, 1 the first row per table, more: up to that many rows
        bool includeScreens = false;
    };

    static constexpr int schemaVersion = 3;
    // Tells index files apart by the Unicode data that folded their texts: a file written with other
    // folding data is rebuilt, since its rows would no longer match folded queries.
    static QString foldingVersion();

    // `path` is "index.sqlite" in the "SearchIndex" folder; none keeps the index in memory.
    SearchIndex(SearchIndexStore& store, std::optional<QString> path, QString foldingTag = foldingVersion());
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // ---- the file ----
    // The open connection, opening (and if need be rebuilding) the file first; none when even a
    // fresh file cannot be opened.
    SQLiteDatabase* openOrRebuild();
    void deleteFiles();
    void noteFailure(const SQLiteDatabase::Failure& failure);

    // ---- writing ----
    void write(const SearchDocument& document, const QString& stamp);
    void remove(const QUuid& id);
    // Rewrites every indexed meeting's summary and screen rows with the user's new name. The name is
    // stored only once every meeting was rewritten: a failed read or write stops the rewrite and
    // keeps the old name, so the next call starts it again.
    void applyUserName(const QString& name);
    brisko::Result<std::optional<Ranges>, SQLiteDatabase::Failure> ranges(const QUuid& id);

    // ---- searching ----
    // The FTS5 phrase for a query, or none when it is shorter than three scalars once folded.
    static std::optional<QString> matchExpression(QStringView query);
    // The matches, newest first; none when the index is unavailable or a read failed.
    std::optional<std::vector<Match>> search(const SearchRequest& request);
    brisko::Result<std::vector<Match>, SQLiteDatabase::Failure> snippets(std::vector<Match> matches,
                                                                      const QString& expression, int limit);
    brisko::Result<std::vector<Entry>, SQLiteDatabase::Failure> rows(Table table, const QString& where,
                                                                  const SQLiteDatabase::Values& bindings);

    // ---- upkeep ----
    // Writes the given meetings now, with any whose earlier write or store read failed.
    void writeNow(const QSet<QUuid>& ids, const QString& userName);
    // Brings one meeting's rows in line with the store; false when the store could not be read.
    // Such a meeting keeps its rows as they are and joins failedReads(), to be read again by the next
    // writeNow(): a failed read never removes a meeting.
    bool refresh(const QUuid& id, SearchIndexStore::Reader& reader);

    // Removes the meetings that left the store; answers how many done meetings the index lacks.
    // None when the store could not be read: then nothing is removed and the index stays incomplete,
    // so that a passing read failure never empties the index.
    std::optional<int> sync();

    struct BuildResult {
        std::vector<brisko::diagnostics::MetricStep> steps;
        std::optional<brisko::diagnostics::MetricLibrary> library;
        QSet<QUuid> unread; // failedReads() at the end of the run
    };
    // The start-up run: writes the missing meetings newest first, marks the index complete, then
    // refreshes the meetings pending from the last run, then verifies the rest when a week has
    // passed. A store read that fails leaves the index incomplete when it met a missing meeting, and
    // unverified when it met one under verification. Works in batches of 5 meetings, each a job of
    // its own on `executor`, so other jobs run between batches; `done` runs on the executor at the end.
    void build(const QString& userName, const QSet<QUuid>& pending, const QDateTime& startedAt, bool measuring,
               SerialExecutor& executor, std::function<void(BuildResult)> done);
    // From any thread, when the app quits: a run in batches ends after the batch under way and never
    // calls its `done`. The index keeps what it wrote and stays incomplete, so the next start goes on.
    void stopBatches() { m_batchesStopped = true; }
    // Refreshes the meetings in batches of 5, yielding to the executor after each batch; `done` learns
    // whether the store could be read for every meeting that was refreshed.
    void refresh(std::vector<QUuid> ids, SerialExecutor& executor, std::function<void(bool allRead)> done);
    // Runs `resume` once the index is complete (at once when it is).
    void waitUntilComplete(std::function<void()> resume);
    void markComplete();
    std::optional<QDateTime> verifiedAt();
    // The size of the file and its log in megabytes (10^6 bytes).
    double indexMB() const;
    static constexpr double verifyInterval = 604800; // seconds
    static constexpr int batchSize = 5;

    // ---- state, for the upkeep and for tests ----
    const QHash<QUuid, Indexed>& indexed() const { return m_indexed; }
    const QSet<QUuid>& failedWrites() const { return m_failedWrites; }
    const QSet<QUuid>& failedReads() const { return m_failedReads; }
    std::optional<QString> summaryName() const { return m_summaryName; }
    QString lastUserName() const { return m_lastUserName; }
    void setLastUserName(const QString& name) { m_lastUserName = name; }
    bool isComplete() const { return m_isComplete; }
    void setComplete(bool complete) { m_isComplete = complete; }
    std::int64_t fileGeneration() const { return m_fileGeneration; }
    SQLiteDatabase* database() const { return m_database.get(); }
    const std::optional<QString>& path() const { return m_path; }
    SearchIndexStore& store() const { return m_store; }

private:
    brisko::Result<std::unique_ptr<SQLiteDatabase>, QString> open();
    brisko::Result<Ranges, SQLiteDatabase::Failure> insertRows(const SearchDocument& document, const QString& stamp);
    brisko::Status<SQLiteDatabase::Failure> deleteRows(const QUuid& id);
    brisko::Result<std::optional<RowRange>, SQLiteDatabase::Failure> insertSummary(const QStringList& lines,
                                                                                 const QString& idText);
    brisko::Result<std::optional<RowRange>, SQLiteDatabase::Failure>
    insertScreens(const std::vector<SearchDocument::Screen>& lines, const QString& idText);
    struct Insert {
        QString sql;
        SQLiteDatabase::Values values;
    };
    brisko::Result<std::optional<RowRange>, SQLiteDatabase::Failure> runInserts(const std::vector<Insert>& inserts);
    // The meeting's new ranges, or none when it has no row.
    brisko::Result<std::optional<Ranges>, SQLiteDatabase::Failure>
    replaceSummaryAndScreens(const QUuid& id, const SearchIndexStore::NamedLines& lines);
    // Keeps the in-memory map from rowids to meetings in step with committed rows.
    void setRanges(const QUuid& id, const std::optional<Ranges>& ranges);
    struct Owner {
        std::int64_t first;
        std::int64_t last;
        QUuid id;
    };
    std::optional<Owner> ownerRange(Table table, std::int64_t rowid) const;
    QString displayName() const;
    // Where readEntries reads: the full-text table itself, or the rows it stores ("<table>_content"),
    // which a read by rowid alone reaches without the full-text layer's lookup of each row.
    enum class EntrySource { table, storedRows };
    brisko::Status<SQLiteDatabase::Failure> readEntries(Table table, const QString& where,
                                                       const SQLiteDatabase::Values& bindings,
                                                       std::unordered_map<std::int64_t, Entry>* byRow,
                                                       std::vector<Entry>* inOrder = nullptr,
                                                       EntrySource source = EntrySource::table);
    brisko::Result<std::vector<Match>, SQLiteDatabase::Failure> findMatches(const SearchRequest& request,
                                                                         const QString& expression);

    SearchIndexStore& m_store;
    std::optional<QString> m_path;
    QString m_foldingTag;
    std::unique_ptr<SQLiteDatabase> m_database;
    QHash<QUuid, Indexed> m_indexed;
    std::optional<QString> m_summaryName;
    QString m_lastUserName;
    bool m_isComplete = false;
    std::atomic<bool> m_batchesStopped = false;
    std::int64_t m_fileGeneration = 0;
    QSet<QUuid> m_failedWrites;
    QSet<QUuid> m_failedReads;
    std::vector<std::function<void()>> m_completionWaiters;
    // Every meeting's rows are one rowid range per table, so a match's rowid alone tells its
    // meeting: searches group matches here instead of reading each matching row's meeting_id.
    QHash<QUuid, Ranges> m_rangesOf;
    std::array<std::map<std::int64_t, std::pair<std::int64_t, QUuid>>, 3> m_owners;
};
