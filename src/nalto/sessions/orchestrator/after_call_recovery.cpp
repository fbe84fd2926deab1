// At launch, meetings that a crash or a forced quit left recording or processing go back into
// processing, each with the end its recording really had.
#include "nalto/sessions/orchestrator/after_call_work.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/interrupted_runs.h"

#include <algorithm>
#include <optional>

namespace {

// Where a recording cut off by a crash really ended: its start plus the longer track's length, else
// the newest change of its files, else its start. Never the moment of recovery, which may be days
// later.
QDateTime recoveredEnd(const MeetingSession& meeting, const QString& folder)
{
    const QDateTime start = meeting.startedAt();
    double seconds = 0;
    for (const char* track : {"/mic.caf", "/remote.caf"}) {
        auto file = SoundFile::open(folder + QLatin1StringView(track));
        if (file.ok() && (*file)->sampleRate() > 0)
            seconds = std::max(seconds, double((*file)->frames()) / (*file)->sampleRate());
    }
    if (seconds > 0)
        return start.addMSecs(qint64(seconds * 1000.0));
    if (const auto newest = SessionStore::newestFileDate(folder); newest && *newest > start)
        return *newest;
    return start;
}

} // namespace

void AfterCallWork::recoverInterruptedSessions()
{
    const auto fetched = m_store.reads().interruptedSessions();
    if (!fetched.ok())
        return;
    const QString root = m_environment.dataRoot();
    for (const MeetingPtr& meeting : *fetched) {
        const QUuid id = meeting->id();
        const QString folder = DataDirectory::sessionFolder(id, root);
        qCInfo(Log::session(), "Recovering interrupted session %s", qUtf8Printable(brisko::uuidText(id)));
        // The tracks are opened only for a meeting that has no end of its own.
        const std::optional<QDateTime> ended = meeting->endedAt();
        const QDateTime end = ended ? *ended : recoveredEnd(*meeting, folder);
        logIfFailed(m_store.markProcessing(meeting, end), "state", id);
        if (InterruptedRuns::count(folder) >= maxInterruptedRuns) {
            InterruptedRuns::end(folder);
            qCCritical(Log::transcription(), "Processing failed: %s", interruptedTwice);
            recordProcessingFailure(meeting, QString::fromUtf8(interruptedTwice));
            continue;
        }
        enqueueProcessing(meeting);
    }
}
