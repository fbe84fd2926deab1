#include "nalto/ui/dashboard/today_summary.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

// A list shows every item up to this many; beyond it, `collapsedCount` and a toggle.
constexpr std::size_t shownInFull = 6;
constexpr std::size_t collapsedCount = 5;
constexpr int entrySpacing = 8;
constexpr int summarySpacing = 14;
constexpr int summaryInset = 20;

} // namespace

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* header = new QLabel(text, parent);
    header->setTextFormat(Qt::PlainText);
    header->setFont(smallerFont(header->font(), 2));
    setInk(header, Ink::secondary);
    // Qt has no heading role for a label; the description says what it is to a screen reader.
    header->setAccessibleName(text);
    header->setAccessibleDescription(QStringLiteral("Heading"));
    return header;
}

ActionEntry::ActionEntry(const TodayAgenda::Action& action, bool showsMeeting, QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setText(action.text);
    setToolTip(actionToolTip(action));
    setAccessibleName(actionAccessibilityLabel(action, showsMeeting));
    setAccessibleDescription(QStringLiteral("Opens the meeting"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* text = new QLabel(action.text, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(text);
    if (showsMeeting) {
        // A long meeting title must not widen the column.
        m_meeting = new ElidedLabel(this);
        m_meeting->setFullText(actionMeetingText(action));
        m_meeting->setFont(smallerFont(font(), 2));
        setInk(m_meeting, Ink::secondary);
        m_meeting->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_meeting);
    }
}

QString ActionEntry::meetingLine() const
{
    return m_meeting ? m_meeting->fullText() : QString();
}

void ActionEntry::paintEvent(QPaintEvent*)
{
    // The labels draw the text; the button only answers the pointer and the keyboard focus.
    if (!underMouse() && !hasFocus() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = inkColor(palette(), Ink::primary);
    fill.setAlphaF(isDown() ? 0.1 : 0.05);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(-4, -2, 4, 2), 4, 4);
    painter.fillPath(shape, fill);
}

TodayActions::TodayActions(DashboardState& dashboard, std::vector<TodayAgenda::Action> actions, bool showsMeeting,
                           QWidget* parent)
    : QWidget(parent), m_dashboard(dashboard), m_actions(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(entrySpacing);
    for (const TodayAgenda::Action& action : m_actions) {
        auto* entry = new ActionEntry(action, showsMeeting, this);
        const QUuid session = action.sessionID;
        connect(entry, &QAbstractButton::clicked, this,
                [this, session] { m_dashboard.navigation().setSelection(Destination::meeting(session)); });
        column->addWidget(entry);
        m_entries << entry;
    }
    if (m_actions.size() > shownInFull) {
        m_toggle = new LinkButton(QString(), this);
        connect(m_toggle, &QPushButton::clicked, this, &TodayActions::toggle);
        column->addWidget(m_toggle, 0, Qt::AlignLeft);
    }
    refresh();
}

QList<ActionEntry*> TodayActions::shownEntries() const
{
    QList<ActionEntry*> shown;
    for (ActionEntry* entry : m_entries)
        if (!entry->isHidden())
            shown << entry;
    return shown;
}

QString TodayActions::toggleText() const
{
    return m_toggle ? m_toggle->text() : QString();
}

void TodayActions::toggle()
{
    m_expanded = !m_expanded;
    refresh();
}

void TodayActions::refresh()
{
    const bool all = m_expanded || m_actions.size() <= shownInFull;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_entries[i]->setHidden(!all && std::size_t(i) >= collapsedCount);
    if (m_toggle)
        m_toggle->setText(m_expanded ? QStringLiteral("Show Less")
                                     : QStringLiteral("%1 more").arg(m_actions.size() - collapsedCount));
}

TodaySummary::TodaySummary(DashboardState& dashboard, const std::vector<TodayAgenda::Item>& items,
                           const std::vector<TodayAgenda::Action>& dayActions, QWidget* parent)
    : QScrollArea(parent), m_heading(new QLabel)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(summaryInset, summaryInset, summaryInset, summaryInset);
    column->setSpacing(summarySpacing);

    auto* headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(4);
    m_heading->setParent(content);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setText(items.empty() ? QStringLiteral("Nothing today yet") : QStringLiteral("No more calls today"));
    m_heading->setFont(largerFont(font(), 4, QFont::Bold));
    m_heading->setWordWrap(true);
    headingBlock->addWidget(m_heading);
    if (!items.empty()) {
        m_tally = new QLabel(tallyText(items), content);
        m_tally->setTextFormat(Qt::PlainText);
        m_tally->setWordWrap(true);
        setInk(m_tally, Ink::secondary);
        headingBlock->addWidget(m_tally);
    }
    column->addLayout(headingBlock);

    if (!dayActions.empty()) {
        column->addWidget(divider(content));
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        section->addWidget(sectionHeader(QStringLiteral("From today's calls"), content));
        m_actions = new TodayActions(dashboard, dayActions, true, content);
        section->addWidget(m_actions);
        column->addLayout(section);
    }
    column->addStretch(1);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

QString TodaySummary::heading() const
{
    return m_heading->text();
}

QString TodaySummary::tally() const
{
    return m_tally ? m_tally->text() : QString();
}

} // namespace nalto::ui
