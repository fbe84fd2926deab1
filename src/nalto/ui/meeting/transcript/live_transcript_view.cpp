#include "nalto/ui/meeting/transcript/live_transcript_view.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/live/live_lines_model.h"
#include "nalto/model/time_format.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nalto::ui {

LiveTranscriptView::LiveTranscriptView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("liveTranscript"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_model = new LiveLinesModel(this);
    m_lines = new QListView(this);
    m_lines->setModel(m_model);
    m_lines->setWordWrap(true);
    m_lines->setUniformItemSizes(false);
    m_lines->setSelectionMode(QAbstractItemView::NoSelection);
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lines->setFixedHeight(linesHeight);
    m_lines->viewport()->setAutoFillBackground(false);
    column->addWidget(m_lines);
    m_finishing = new QLabel(QStringLiteral("Finishing the transcript on this computer…"), this);
    m_finishing->setTextFormat(Qt::PlainText);
    ui::setInk(m_finishing, ui::Ink::secondary);
    column->addWidget(m_finishing);
    m_attachments = new QWidget(this);
    m_attachmentRows = new QVBoxLayout(m_attachments);
    m_attachmentRows->setContentsMargins(0, 0, 0, 0);
    m_attachmentRows->setSpacing(2);
    column->addWidget(m_attachments);
    // The newest line stays in view.
    const auto follow = [this] { m_lines->scrollToBottom(); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(m_model, &QAbstractItemModel::modelReset, this, follow);
    m_finishing->hide();
    m_attachments->hide();
}

void LiveTranscriptView::setPreview(LivePreviewState* preview, bool finishing,
                                    const std::vector<std::shared_ptr<MeetingAttachment>>& attachments)
{
    m_model->setPreview(preview);
    m_finishing->setVisible(preview && finishing);
    if (attachments == m_shownAttachments)
        return;
    m_shownAttachments = attachments;
    while (QLayoutItem* item = m_attachmentRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& attachment : attachments) {
        auto* button = new ui::LinkButton(formatClock(attachment->offset().value_or(0)) + QStringLiteral("  ") +
                                                     attachmentLabel(*attachment),
                                                 m_attachments);
        button->setToolTip(attachmentToolTip(*attachment));
        connect(button, &QPushButton::clicked, this, [this, attachment] { emit attachmentClicked(attachment); });
        m_attachmentRows->addWidget(button);
    }
    m_attachments->setVisible(!attachments.empty());
}

} // namespace nalto::ui
