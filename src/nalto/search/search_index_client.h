#pragma once
// The app's main-thread face of the search index, and the only way the rest of the app reaches it.
// It keeps the meetings saved but not yet written, and those the store could not read when they were
// to be written (persisted under "searchIndexPending" so they survive a quit or a crash), writes
// them a second after the first change, runs the start-up build when the app starts or the index
// was lost, and runs searches after writing what is pending. Every index operation is a job on the
// index's executor; results come back to the main thread.

#include "base/serial_queue.h"
#include "nalto/system/app_settings.h"
#include "brisko/diagnostics/activity_label.h"
#include "brisko/diagnostics/metric_report.h"
#include "nalto/search/search_index.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

class SearchIndexClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBuilding READ isBuilding NOTIFY isBuildingChanged)
public:
    struct DiagnosticsHooks {
        std::function<bool()> isMeasuring;
        std::function<void(const brisko::diagnostics::MetricReport&)> record;
        brisko::diagnostics::ActivityLabel* activity = nullptr;
    };
    using Matches = std::optional<std::vector<SearchIndex::Match>>;

    static constexpr const char* pendingKey = AppSettings::Key::searchIndexPending.data();
    static constexpr int flushDelayMs = 1000;
    // How long a caller waits for the index to become complete before it is told "unavailable".
    static constexpr int readyTimeoutMs = 30000;

    // `index` is used only through jobs on `executor`; the executor must end (running what it still
    // holds) before the index goes. `defaults` may be null (nothing persisted).
    SearchIndexClient(SearchIndex& index, SerialExecutor& executor, std::function<QString()> userName,
                      platform::UserDefaults* defaults, std::optional<DiagnosticsHooks> diagnostics = std::nullopt,
                      std::function<QDateTime()> now = {}, QObject* parent = nullptr);
    ~SearchIndexClient() override;

    bool isBuilding() const { return m_isBuilding; }

    // The meetings a store save touched.
    void markChanged(const QSet<QUuid>& ids);
    // Launches the start task unless one runs.
    void start();
    // Starts again when the index is incomplete or closed.
    void startIfNeeded();
    // As startIfNeeded(), then calls `ready` with true once the index is complete, or with false
    // after `timeoutMs`.
    void waitUntilReady(std::function<void(bool ready)> ready, int timeoutMs = readyTimeoutMs);
    // Writes what is pending, then searches; `done` gets none when the index is unavailable.
    void search(const QString& query, std::optional<QDateTime> since, std::optional<QDateTime> until, int entries,
                bool includeScreens, std::function<void(Matches)> done);

    // Fetches the first `limit` matching rows of each table for every match, in row order; the
    // matches come back without rows when the index is closed or the fetch fails (noted by the index).
    void excerpts(std::vector<SearchIndex::Match> matches, const QString& query, int limit,
                  std::function<void(std::vector<SearchIndex::Match>)> done);

    // For tests and the shell.
    bool hasPending() const { return !m_pending.isEmpty(); }
    bool flushScheduled() const { return m_flushTimer.isActive(); }
    bool isStarting() const { return m_startTask; }
    QSet<QUuid> carried() const { return m_carried; }

signals:
    void isBuildingChanged(bool isBuilding);
    // The start task has ended.
    void started();
    // A flush has written what it took.
    void flushed();

private:
    void flush();
    void savePending();
    // Drops the meetings of `copy` that were not saved again since, except those the store could not
    // read: they stay pending.
    void clearFlushed(const QHash<QUuid, qint64>& copy, const QSet<QUuid>& unread);
    void setBuilding(bool building);
    // Runs `work` on the executor and `then` with its result back on the main thread.
    template <typename Work, typename Then>
    void onIndex(Work work, Then then);
    bool claimLabel(const QString& label);
    void releaseLabel(const QString& label);

    bool m_isBuilding = false;
    SearchIndex& m_index;
    SerialExecutor& m_executor;
    std::function<QString()> m_userName;
    QHash<QUuid, qint64> m_pending;
    qint64 m_generation = 0;
    QTimer m_flushTimer;
    bool m_startTask = false;
    QPointer<platform::UserDefaults> m_defaults;
    QSet<QUuid> m_carried;
    std::optional<DiagnosticsHooks> m_diagnostics;
    int m_searches = 0;
    bool m_searchLabelSet = false;
    std::function<QDateTime()> m_now;
};
