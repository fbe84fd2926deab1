#pragma once
// What the meeting page asks of the transcript it shows under its cards: the meeting, whether it is
// expanded and may be collapsed, the find's marks with the current match, and where a row lies so the
// page can scroll to it. The page owns the pane; the pane reports the user's own expanding and
// collapsing and never decides it. Main thread.

#include "nalto/ui/meeting/meeting_find.h"
#include "platform/objectstore/record.h"

#include <QRect>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

class MeetingSession;

namespace nalto::ui {

// A row of the transcript: a turn, by its record, or an attachment's row, by the attachment's id.
struct TranscriptRow {
    std::variant<objectstore::PersistentId, QUuid> id;

    static TranscriptRow turn(const objectstore::PersistentId& record) { return {record}; }
    static TranscriptRow attachment(const QUuid& attachment) { return {attachment}; }
    bool operator==(const TranscriptRow&) const = default;
};

class TranscriptPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The meeting shown; none shows nothing.
    virtual void setMeeting(const std::shared_ptr<MeetingSession>& meeting) = 0;
    // Reads the meeting again after the store changed it.
    virtual void refresh() = 0;
    // Expanded shows every row; collapsed only the pane's heading. A pane that is not collapsible
    // shows its rows whatever it was told.
    virtual void setExpanded(bool expanded) = 0;
    virtual void setCollapsible(bool collapsible) = 0;
    // Whether the rows show now.
    virtual bool showsRows() const = 0;
    // The find's marks by turn, and which transcript match is the current one.
    virtual void setHighlights(const TranscriptHighlights& highlights, std::optional<std::int64_t> currentMatch) = 0;
    // Where the row lies, in the pane's coordinates; none while the rows do not show or without the row.
    virtual std::optional<QRect> rowRect(const TranscriptRow& row) const = 0;

signals:
    // The user expanded or collapsed the pane.
    void expansionToggled(bool expanded);
    // The pane asks for a turn's row to be brought into view (the keyboard moved to it).
    void turnScrollRequested(const objectstore::PersistentId& turn);
};

} // namespace nalto::ui
