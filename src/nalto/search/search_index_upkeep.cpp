// Keeping the index complete and current: the start-up run (sync, missing pass, pending pass,
// weekly verification), batched refreshes that yield to the executor, and the completion waiters.
#include "nalto/search/search_index.h"

#include "brisko/diagnostics/step_measurement.h"
#include "base/log.h"

#include <QFileInfo>

#include <memory>

using brisko::Status;
using Failure = SQLiteDatabase::Failure;

std::optional<int> SearchIndex::sync()
{
    if (!openOrRebuild()) {
        markComplete(); // waiting searches go on and find the index unavailable
        return 0;
    }
    auto stored = m_store.storedMeetings();
    if (!stored) {
        qCCritical(Log::storage(), "Search index: %s", qUtf8Printable(stored.error()));
        return std::nullopt;
    }
    QSet<QUuid> ids;
    for (const auto& meeting : stored.value())
        ids.insert(meeting.id);
    const QList<QUuid> known = m_indexed.keys();
    for (const QUuid& id : known)
        if (!ids.contains(id) && m_database)
            remove(id);
    int missing = 0;
    for (const auto& meeting : stored.value())
        if (!m_indexed.contains(meeting.id))
            ++missing;
    return missing;
}

void SearchIndex::refresh(std::vector<QUuid> ids, SerialExecutor& executor, std::function<void(bool)> done)
{
    if (ids.empty()) {
        done(true);
        return;
    }
    auto list = std::make_shared<const std::vector<QUuid>>(std::move(ids));
    auto allRead = std::make_shared<bool>(true);
    auto batch = std::make_shared<std::function<void(std::size_t)>>();
    *batch = [this, list, allRead, &executor, done = std::move(done), weak = std::weak_ptr(batch)](std::size_t from) {
        if (m_batchesStopped)
            return;
        if (!openOrRebuild()) {
            done(*allRead);
            return;
        }
        {
            // A reader of its own per batch: the records it read are let go before the next batch.
            const auto reader = m_store.reader();
            for (std::size_t i = from; i < std::min(from + batchSize, list->size()); ++i)
                if (!refresh((*list)[i], *reader))
                    *allRead = false;
        }
        const std::size_t next = from + batchSize;
        auto self = weak.lock();
        executor.post([self, next, list, allRead, done] {
            if (next < list->size())
                (*self)(next);
            else
                done(*allRead);
        });
    };
    (*batch)(0);
}

void SearchIndex::waitUntilComplete(std::function<void()> resume)
{
    if (m_isComplete) {
        resume();
        return;
    }
    m_completionWaiters.push_back(std::move(resume));
}

void SearchIndex::markComplete()
{
    m_isComplete = true;
    auto waiters = std::move(m_completionWaiters);
    m_completionWaiters.clear();
    for (auto& resume : waiters)
        resume();
}

std::optional<QDateTime> SearchIndex::verifiedAt()
{
    if (!m_database)
        return std::nullopt;
    std::optional<QDateTime> when;
    auto read = m_database->query(QStringLiteral("SELECT value FROM meta WHERE key = 'verified_at'"), {},
                                  [&](const SQLiteDatabase::Row& row) {
                                      when = row.isNull(0) ? std::nullopt
                                                           : std::optional<QDateTime>(fromReferenceSeconds(row.real(0)));
                                      return Status<Failure>{};
                                  });
    if (!read)
        return std::nullopt;
    return when;
}

double SearchIndex::indexMB() const
{
    if (!m_path)
        return 0;
    const auto size = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() ? double(info.size()) : 0.0;
    };
    return (size(*m_path) + size(*m_path + QStringLiteral("-wal"))) / 1000000.0;
}

namespace {

// The state of one start-up run between its batches.
struct BuildRun {
    QSet<QUuid> pending;
    QDateTime startedAt;
    bool measuring = false;
    std::vector<SearchIndexStore::StoredMeeting> meetings; // newest first
    QSet<QUuid> attempted;
    int retries = 0;
    std::int64_t generation = 0;
    std::int64_t verifyGeneration = 0;
    std::unique_ptr<brisko::diagnostics::StepMeasurement> buildMeasurement;
    std::unique_ptr<brisko::diagnostics::StepMeasurement> verifyMeasurement;
    std::vector<brisko::diagnostics::MetricStep> steps;
    std::function<void(SearchIndex::BuildResult)> done;
};

} // namespace

void SearchIndex::build(const QString& userName, const QSet<QUuid>& pending, const QDateTime& startedAt,
                        bool measuring, SerialExecutor& executor, std::function<void(BuildResult)> done)
{
    m_lastUserName = userName;
    auto stored = m_store.storedMeetings();
    if (!stored) {
        // Nothing is known of the store: write nothing, remove nothing, stay incomplete; the client
        // starts again at its next flush or search.
        qCCritical(Log::storage(), "Search index: %s", qUtf8Printable(stored.error()));
        BuildResult result;
        result.unread = m_failedReads;
        done(std::move(result));
        return;
    }
    auto run = std::make_shared<BuildRun>();
    run->pending = pending;
    run->startedAt = startedAt;
    run->measuring = measuring;
    run->meetings = std::move(stored).value();
    run->done = std::move(done);
    if (measuring && m_indexed.isEmpty() && !run->meetings.empty())
        run->buildMeasurement = std::make_unique<brisko::diagnostics::StepMeasurement>(false);

    auto idsWhere = [run](auto keep) {
        std::vector<QUuid> ids;
        for (const auto& meeting : run->meetings)
            if (keep(meeting.id))
                ids.push_back(meeting.id);
        return ids;
    };

    auto finish = [this, run] {
        BuildResult result;
        result.unread = m_failedReads;
        result.steps = run->steps;
        if (!result.steps.empty()) {
            double hours = 0;
            for (const auto& meeting : run->meetings)
                hours += std::max<double>(0, double(meeting.startedAt.msecsTo(meeting.endedAt)) / 1000.0) / 3600.0;
            result.library = brisko::diagnostics::MetricLibrary(std::int64_t(run->meetings.size()), hours, indexMB());
        }
        run->done(std::move(result));
    };

    auto afterVerify = [this, run, finish](bool allRead) {
        // A meeting that could not be read was not verified: the next start-up verifies again.
        if (allRead && m_fileGeneration == run->verifyGeneration) {
            if (m_database)
                (void)m_database->run(
                    QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('verified_at', ?1)"),
                    {referenceSeconds(run->startedAt)});
            if (run->verifyMeasurement)
                run->steps.push_back(run->verifyMeasurement->finish(QStringLiteral("verify")));
        }
        finish();
    };

    // A pending meeting that could not be read stays in failedReads: the result hands it back to
    // the client, which keeps it pending.
    auto afterPending = [this, run, idsWhere, finish, afterVerify, &executor](bool) {
        if (!m_database) {
            finish();
            return;
        }
        const auto last = verifiedAt();
        const bool due = !last || last->secsTo(run->startedAt) >= verifyInterval || *last > run->startedAt;
        if (!due) {
            finish();
            return;
        }
        if (run->measuring)
            run->verifyMeasurement = std::make_unique<brisko::diagnostics::StepMeasurement>(false);
        refresh(idsWhere([run](const QUuid& id) { return !run->attempted.contains(id) && !run->pending.contains(id); }),
                executor, afterVerify);
    };

    auto missingPass = std::make_shared<std::function<void()>>();
    *missingPass = [this, run, idsWhere, afterPending, &executor, weak = std::weak_ptr(missingPass)] {
        run->generation = m_fileGeneration;
        const auto missing = idsWhere([this](const QUuid& id) { return !m_indexed.contains(id); });
        for (const QUuid& id : missing)
            run->attempted.insert(id);
        auto self = weak.lock();
        refresh(missing, executor, [this, run, self, afterPending, idsWhere, &executor](bool allRead) {
            if (m_fileGeneration != run->generation) {
                // The file was deleted and made anew while the pass ran: fill the new one.
                if (auto again = m_store.storedMeetings())
                    run->meetings = std::move(again).value();
                if (run->retries < 2) {
                    ++run->retries;
                    (*self)();
                    return;
                }
            }
            // A missing meeting that could not be read is still missing: the index stays incomplete,
            // and the client's next flush or search starts the run again.
            if (allRead)
                markComplete();
            if (run->buildMeasurement)
                run->steps.push_back(run->buildMeasurement->finish(QStringLiteral("build")));
            run->verifyGeneration = m_fileGeneration;
            refresh(idsWhere([run](const QUuid& id) { return run->pending.contains(id) && !run->attempted.contains(id); }),
                    executor, afterPending);
        });
    };
    // The pass holds itself only while it runs: the last continuation releases it.
    (*missingPass)();
}
