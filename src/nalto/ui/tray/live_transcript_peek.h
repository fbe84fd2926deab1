#pragma once
// The live transcript under the recording controls: the heading "Live transcript", a note when the
// live preview stopped, and the last lines of the call with who said them, the still-changing words
// fainter; before the first line a "Listening…" placeholder (not under a note, which says why nothing
// comes), and without a preview the sentence that says why there is none. The lines are a list view
// 220 px high over a model fed by the preview's signals; it opens at the newest line and stays there
// while the user has not scrolled up.

#include "nalto/live/live_lines_model.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <vector>

class LivePreviewState;
class QLabel;
class QListView;

namespace nalto::ui {

// Draws a line: the speaker's label semibold (blue for the other side), then the words in the
// primary ink once final and in the secondary ink while provisional; wrapped to the view's width.
class LiveLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class LiveTranscriptPeek : public QWidget {
    Q_OBJECT
public:
    static constexpr int linesHeight = 220;

    explicit LiveTranscriptPeek(QWidget* parent = nullptr);

    // The preview of the meeting being recorded (none when none runs) and the live setting.
    void setPreview(LivePreviewState* preview, bool liveEnabled);

    // What shows now, for tests and assistive technology.
    QString noteText() const;       // empty without a note
    QString placeholderText() const; // empty while lines show
    QListView* linesView() const { return m_lines; }
    LiveLinesModel* model() const { return m_model; }

private:
    void refresh();

    QPointer<LivePreviewState> m_preview;
    // Whether the current preview's first line has been noted in the log.
    bool m_firstLineLogged = false;
    bool m_liveEnabled = false;
    QLabel* m_heading;
    QLabel* m_note;
    QListView* m_lines;
    QLabel* m_placeholder;
    LiveLinesModel* m_model;
    bool m_atBottom = true;
};

} // namespace nalto::ui
