#include "nalto/ui/meeting/transcript/transcript_layout.h"

#include "nalto/speakers/speaker_palette.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "nalto/transcription/anchor_rows.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace nalto::ui {

size_t qHash(const RowID& id, size_t seed)
{
    switch (id.kind) {
    case RowID::Kind::header:
    case RowID::Kind::turn:
        return ::qHashMulti(seed, int(id.kind), id.turn.entity, id.turn.row);
    case RowID::Kind::attachment:
        return ::qHashMulti(seed, int(id.kind), id.attachment);
    case RowID::Kind::pause:
        return ::qHashMulti(seed, int(id.kind), id.pause);
    }
    return seed;
}

RowID rowId(const Row& row)
{
    struct Visitor {
        RowID operator()(const HeaderRow& r) const { return RowID::headerOf(r.id); }
        RowID operator()(const TurnRow& r) const { return RowID::turnOf(r.id); }
        RowID operator()(const AttachmentRow& r) const { return RowID::attachmentOf(r.attachment->id()); }
        RowID operator()(const PauseRow& r) const { return RowID::pauseAt(r.span.start); }
    };
    return std::visit(Visitor{}, row);
}

QString gutterSample(double latest)
{
    return latest >= 3600 ? QStringLiteral("0:00:00") : QStringLiteral("00:00");
}

const std::vector<GlossaryMatcher::Mark>& Layout::marksOf(const TurnId& id) const
{
    static const std::vector<GlossaryMatcher::Mark> none;
    const auto found = marks.find(id);
    return found == marks.end() ? none : found->second;
}

Layout Layout::build(const MeetingSession& meeting, const QString& me, const Measure& measure)
{
    Layout layout;
    layout.segments = meeting.sortedSegments();
    const auto& turns = layout.segments;
    const bool done = meeting.state() == SessionState::done;

    std::vector<double> starts;
    starts.reserve(turns.size());
    for (const auto& turn : turns)
        starts.push_back(turn->start());

    // Files attached during the call, and the pauses, show only once the meeting is done.
    std::vector<std::shared_ptr<MeetingAttachment>> attachments;
    std::vector<double> attachmentTimes;
    std::vector<PauseSpan> pauses;
    std::vector<double> pauseTimes;
    if (done) {
        for (const auto& attachment : meeting.attachments())
            if (const auto offset = attachment->offset()) {
                attachments.push_back(attachment);
                attachmentTimes.push_back(*offset);
            }
        pauses = PauseSpan::spans(meeting.pauseOffsets(), meeting.duration());
        for (const PauseSpan& span : pauses)
            pauseTimes.push_back(span.start);
    }
    const auto attachmentAnchors = anchorRows(attachmentTimes, starts);
    const auto pauseAnchors = anchorRows(pauseTimes, starts);

    const auto names = meeting.speakerNames();
    QStringList turnNames;
    QStringList remoteNames;
    turnNames.reserve(qsizetype(turns.size()));
    for (const auto& turn : turns) {
        const bool mic = turn->trackRaw() == u"mic";
        const QString name = mic ? me : names.value(turn->speaker(), turn->speaker());
        turnNames.push_back(name);
        if (!mic)
            remoteNames.push_back(name);
    }
    const QHash<QString, int> colourSlots = speakerPaletteSlots(remoteNames, speakerPaletteSize);

    const auto addAnchored = [&](int index) {
        if (const auto found = attachmentAnchors.find(index); found != attachmentAnchors.end())
            for (int item : found->second)
                layout.rows.push_back(AttachmentRow{attachments[std::size_t(item)]});
        if (const auto found = pauseAnchors.find(index); found != pauseAnchors.end())
            for (int item : found->second)
                layout.rows.push_back(PauseRow{pauses[std::size_t(item)]});
    };

    layout.rows.reserve(turns.size() * 2 + attachments.size() + pauses.size());
    addAnchored(-1);
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const auto& turn = turns[i];
        const bool mic = turn->trackRaw() == u"mic";
        const QString& name = turnNames[qsizetype(i)];
        bool joins = i > 0 && !layout.rows.empty() && std::holds_alternative<TurnRow>(layout.rows.back());
        if (joins) {
            const auto& previous = turns[i - 1];
            const bool previousMic = previous->trackRaw() == u"mic";
            const double gap = turn->start() - previous->end();
            joins = name == turnNames[qsizetype(i - 1)] && mic == previousMic && !std::isnan(gap) && gap <= 30.0;
        }
        const TurnId id = turn->persistentId();
        if (!joins)
            layout.rows.push_back(HeaderRow{id, name, mic ? std::nullopt : std::optional<int>(colourSlots.value(name, 0)),
                                            layout.rows.empty()});
        layout.rows.push_back(TurnRow{turn, id, name});
        addAnchored(int(i));
    }

    layout.order.reserve(turns.size());
    for (const auto& turn : turns) {
        const TurnId id = turn->persistentId();
        layout.order.push_back(id);
        layout.marks.emplace(id, GlossaryMatcher::marks(turn->dictionaryRepairs(), turn->text()));
    }

    double latest = turns.empty() ? 0 : turns.back()->start();
    for (const PauseSpan& span : pauses)
        latest = std::max(latest, span.start);
    for (double time : attachmentTimes)
        latest = std::max(latest, time);
    layout.gutter = std::ceil(measure ? measure(gutterSample(latest)) : 0) + 2;
    return layout;
}

LayoutCache::Key LayoutCache::Key::of(const MeetingSession& meeting, const QString& me, const QString& measuredIn)
{
    return Key{meeting.turnsRevision(), meeting.attachmentsRevision(), me,
               meeting.stateRaw(),      meeting.speakerNames(),        meeting.pauseOffsets(),
               meeting.startedAt(),     meeting.endedAt(),             measuredIn};
}

const Layout& LayoutCache::layout(const MeetingSession& meeting, const QString& me, const Layout::Measure& measure,
                                  const QString& measuredIn)
{
    Key key = Key::of(meeting, me, measuredIn);
    if (m_cached && m_key == key)
        return *m_cached;
    Layout built = Layout::build(meeting, me, measure);
    ++m_builds;
    m_key = std::move(key);
    m_cached = std::move(built);
    return *m_cached;
}

} // namespace nalto::ui
