#pragma once
// The rows of a meeting's transcript as plain values: a speaker header over each run of one speaker's
// turns, the turns, and (in a done meeting) the files attached during the call and the stretches the
// recording was paused, each after the turn it follows in time. With them the order the keyboard walks
// the turns in, every turn's dictionary marks and the width of the time column all rows share. The
// cache builds a new layout only when something it is built from changed: a turn, an attachment, the
// speakers' names, the pauses, the meeting's times or state, the user's name or the time column's font; a rename of the
// meeting or another meeting's save keeps it. Built from the stored records on the main thread; the text measure for the time column is
// handed in, so nothing here draws.

#include "nalto/ui/meeting/meeting_find.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/sessions/recording/pause_span.h"
#include "platform/objectstore/record.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

class MeetingAttachment;
class MeetingSession;
class TranscriptSegment;

namespace nalto::ui {

// A turn is named by its record everywhere in the transcript.
using TurnId = objectstore::PersistentId;
using TurnIdHash = ui::PersistentIdHash;

// The number of colours a remote speaker's header may take.
inline constexpr int speakerPaletteSize = 8;

// The identity of a row: a header and the turn under it differ (`header` and `turn` of one record).
struct RowID {
    enum class Kind { header, turn, attachment, pause };
    Kind kind = Kind::turn;
    TurnId turn;      // header, turn
    QUuid attachment; // attachment
    double pause = 0; // pause: the span's start

    static RowID headerOf(const TurnId& id) { return {Kind::header, id, {}, 0}; }
    static RowID turnOf(const TurnId& id) { return {Kind::turn, id, {}, 0}; }
    static RowID attachmentOf(const QUuid& id) { return {Kind::attachment, {}, id, 0}; }
    static RowID pauseAt(double start) { return {Kind::pause, {}, {}, start}; }
    friend bool operator==(const RowID&, const RowID&) = default;
};
size_t qHash(const RowID& id, size_t seed = 0);

// One find hit in a turn: UTF-16 offsets of its text (whole characters), and the hit's number.
using Highlight = ui::TranscriptHighlight;
using Highlights = ui::TranscriptHighlights;

struct HeaderRow {
    TurnId id;                      // the turn under it
    QString name;
    std::optional<int> paletteSlot; // none: the user's own turns, drawn in the primary ink
    bool first = false;             // the very first row of the list
};
struct TurnRow {
    std::shared_ptr<TranscriptSegment> segment;
    TurnId id;
    QString speaker; // the name the header shows
};
struct AttachmentRow {
    std::shared_ptr<MeetingAttachment> attachment;
};
struct PauseRow {
    PauseSpan span;
};
using Row = std::variant<HeaderRow, TurnRow, AttachmentRow, PauseRow>;

RowID rowId(const Row& row);

struct Layout {
    std::vector<std::shared_ptr<TranscriptSegment>> segments; // sorted as the meeting sorts them
    std::vector<Row> rows;
    std::vector<TurnId> order; // every turn, in the order of `segments`
    std::unordered_map<TurnId, std::vector<GlossaryMatcher::Mark>, TurnIdHash> marks; // every turn has one
    double gutter = 0;

    // The width a text takes in the time column's font.
    using Measure = std::function<double(const QString& text)>;

    // The layout of the meeting, `me` naming the microphone's turns. Reads the store, changes nothing.
    static Layout build(const MeetingSession& meeting, const QString& me, const Measure& measure);

    // The marks of a turn (empty when it has none).
    const std::vector<GlossaryMatcher::Mark>& marksOf(const TurnId& id) const;
};

// The time column's sample: "0:00:00" once the latest time shown reaches an hour, else "00:00".
QString gutterSample(double latest);

// The last layout with what it was built from. One per pane.
class LayoutCache {
public:
    // What a layout is built from.
    struct Key {
        objectstore::ListRevision turns;
        objectstore::ListRevision attachments;
        QString me;
        QString state;
        QMap<QString, QString> speakerNames;
        QList<double> pauses;
        QDateTime startedAt;
        std::optional<QDateTime> endedAt;
        QString measuredIn;
        friend bool operator==(const Key&, const Key&) = default;

        static Key of(const MeetingSession& meeting, const QString& me, const QString& measuredIn);
    };

    // The cached layout while what it was built from is the same; else a new one. `measuredIn` names
    // the font `measure` measures in.
    const Layout& layout(const MeetingSession& meeting, const QString& me, const Layout::Measure& measure,
                         const QString& measuredIn = {});

    const std::optional<Key>& key() const { return m_key; }
    const std::optional<Layout>& cached() const { return m_cached; }
    // How many layouts were built, for tests and benchmarks.
    int builds() const { return m_builds; }

private:
    std::optional<Key> m_key;
    std::optional<Layout> m_cached;
    int m_builds = 0;
};

} // namespace nalto::ui
