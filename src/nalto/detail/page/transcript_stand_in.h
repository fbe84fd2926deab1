#pragma once
// A plain transcript for the meeting page until the full transcript view takes its place: a heading
// with the expand and collapse button (while it may collapse), then one paragraph per turn ("Name:
// text", the microphone's turns under the user's name) with the attachments' rows at their times in
// the call, and the find's marks (a light yellow, the current match in the selection colour). Plain
// text only. Main thread.

#include "nalto/detail/transcript_pane.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace nalto::detail {

class MarkedText;

class TranscriptStandIn : public TranscriptPane {
    Q_OBJECT
public:
    // `userName`: how the microphone's turns are named.
    explicit TranscriptStandIn(std::function<QString()> userName, QWidget* parent = nullptr);

    void setMeeting(const std::shared_ptr<MeetingSession>& meeting) override;
    void refresh() override;
    void setExpanded(bool expanded) override;
    void setCollapsible(bool collapsible) override;
    bool showsRows() const override;
    void setHighlights(const TranscriptHighlights& highlights, std::optional<std::int64_t> currentMatch) override;
    std::optional<QRect> rowRect(const TranscriptRow& row) const override;

    QToolButton* toggleButton() const { return m_toggle; }
    // The rows' text as shown, one paragraph per row.
    QString rowsText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        TranscriptRow id;
        QString label;
        QString text;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> readRows() const;
    void build();
    void applyShown();
    void fitHeight();
    void mark();

    std::function<QString()> m_userName;
    std::shared_ptr<MeetingSession> m_meeting;
    std::vector<Row> m_rows;
    QHash<qint64, int> m_turnBlocks;     // a turn's record row → its paragraph
    QHash<QUuid, int> m_attachmentBlocks; // an attachment's id → its paragraph
    bool m_expanded = true;
    bool m_collapsible = false;
    bool m_built = false;
    TranscriptHighlights m_highlights;
    std::optional<std::int64_t> m_current;
    QLabel* m_heading = nullptr;
    QToolButton* m_toggle = nullptr;
    MarkedText* m_text = nullptr;
};

} // namespace nalto::detail
