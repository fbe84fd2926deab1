#include "nalto/ui/meeting/page/first_meeting_tip.h"

#include "nalto/ui/kit/card.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalto::ui {

FirstMeetingTip::FirstMeetingTip(SessionOrchestrator* orchestrator, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), m_orchestrator(orchestrator), m_onDismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("firstMeetingTipCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    const QFont callout = ui::smallerFont(font(), 1);
    auto* bulb = ui::symbolLabel(QStringLiteral("lightbulb"),
                                        ui::inkColor(palette(), ui::Ink::secondary), callout, this);
    row->addWidget(bulb, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_headline = new QLabel(QStringLiteral("Your first meeting is ready."), this);
    m_headline->setTextFormat(Qt::PlainText);
    QFont medium = callout;
    medium.setWeight(QFont::Medium);
    m_headline->setFont(medium);
    column->addWidget(m_headline);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setFont(callout);
    ui::setInk(m_detail, ui::Ink::secondary);
    column->addWidget(m_detail);
    // The texts take the row's free width, so the button keeps to the trailing edge.
    row->addLayout(column, 1);

    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    m_dismiss->setFont(ui::smallerFont(font(), 1));
    m_dismiss->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });

    if (m_orchestrator)
        connect(m_orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
            if (field == SessionOrchestrator::Field::summariesEnabled)
                refresh();
        });
    refresh();
}

QString FirstMeetingTip::detailText(bool summariesEnabled)
{
    return summariesEnabled ? QStringLiteral("Name a speaker from the Speakers card and every turn follows. The "
                                             "summary appears above the transcript once it's written.")
                            : QStringLiteral("Name a speaker from the Speakers card and every turn follows. For a "
                                             "summary above the transcript, turn on Settings → Summaries.");
}

void FirstMeetingTip::refresh()
{
    m_detail->setText(detailText(m_orchestrator && m_orchestrator->summariesEnabled()));
}

void FirstMeetingTip::paintEvent(QPaintEvent* event)
{
    ui::paintCardFill(*this, 0.5, 8);
    QFrame::paintEvent(event);
}

} // namespace nalto::ui
