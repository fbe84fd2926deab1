#pragma once
// The live transcript on a meeting's page while the meeting records or is being finished: the lines
// its live preview has heard so far, newest at the bottom, a line saying the transcript is being
// finished, and the files attached during the call as buttons that open them. Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class LiveLinesModel;
class LivePreviewState;
class MeetingAttachment;
class QLabel;
class QListView;
class QVBoxLayout;

namespace nalto::ui {

class LiveTranscriptView : public QWidget {
    Q_OBJECT
public:
    static constexpr int linesHeight = 240;

    explicit LiveTranscriptView(QWidget* parent = nullptr);

    // The preview shown (none: nothing), whether the meeting is being finished, and its files that
    // have a time in the call.
    void setPreview(LivePreviewState* preview, bool finishing,
                    const std::vector<std::shared_ptr<MeetingAttachment>>& attachments);

    LiveLinesModel* model() const { return m_model; }
    QListView* linesView() const { return m_lines; }
    QLabel* finishingLabel() const { return m_finishing; }
    QWidget* attachmentsArea() const { return m_attachments; }

signals:
    void attachmentClicked(const std::shared_ptr<MeetingAttachment>& attachment);

private:
    LiveLinesModel* m_model;
    QListView* m_lines;
    QLabel* m_finishing;
    QWidget* m_attachments;
    QVBoxLayout* m_attachmentRows;
    std::vector<std::shared_ptr<MeetingAttachment>> m_shownAttachments;
};

} // namespace nalto::ui
