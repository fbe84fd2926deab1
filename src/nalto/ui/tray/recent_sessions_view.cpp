#include "nalto/ui/tray/recent_sessions_view.h"

#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/ui/meeting/session_menu.h"
#include "nalto/model/time_format.h"
#include "nalto/sessions/orchestrator/retry_offer.h"
#include "nalto/sessions/orchestrator/session_controls.h"
#include "nalto/store/meeting_session.h"
#include "platform/clock/clock.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/calendar.h>

namespace nalto::ui {

using ui::Ink;

namespace {

const QString openAction = QStringLiteral("Open in the Nalto window");
constexpr int hoverInset = RecentSessionsView::hoverInset;
constexpr qreal hoverRadius = 6;
constexpr qreal hoverOpacity = 0.08;

// The row as one container element whose children stay reachable, with one named action.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(SessionRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return row()->titleText();
        if (t == QAccessible::Description)
            return row()->detailText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {openAction}; }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name == openAction)
            row()->open();
    }

private:
    SessionRow* row() const { return static_cast<SessionRow*>(widget()); }
};

QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("nalto::ui::SessionRow") && object && object->isWidgetType())
        return new RowAccessible(static_cast<SessionRow*>(object));
    return nullptr;
}

QToolButton* symbolButton(const QString& symbol, const QString& toolTip, const QString& accessibleName,
                          QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    button->setIconSize(QSize(14, 14));
    button->setIcon(QIcon(ui::symbolPixmap(symbol, ui::inkColor(parent->palette(), Ink::secondary), 14,
                                                  parent->devicePixelRatioF())));
    button->setToolTip(toolTip);
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    QSizePolicy keepsPlace = button->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    button->setSizePolicy(keepsPlace);
    return button;
}

} // namespace

QString SessionRow::detailLine(const MeetingSession& meeting, const QDateTime& now)
{
    QStringList parts;
    if (const std::unique_ptr<icu::Calendar> calendar = ui::userCalendar())
        parts << formatDayAndTime(meeting.startedAt(), now, *calendar, icu::Locale::getDefault());
    if (const std::optional<double> duration = meeting.duration())
        parts << formatDuration(*duration);
    if (meeting.state() == SessionState::failed) {
        if (const std::optional<QString> error = meeting.errorMessage(); error && !error->isEmpty())
            parts << *error;
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

SessionRow::SessionRow(const RowEnvironment& environment, std::shared_ptr<MeetingSession> meeting, QWidget* parent)
    : QWidget(parent), m_env(environment), m_meeting(std::move(meeting))
{
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    (void)installed;

    setAttribute(Qt::WA_Hover);
    // Never pressed below its two lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(openAction);
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(hoverInset, 4, hoverInset, 4);
    row->setSpacing(6);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_title = new ui::ElidedLabel(this);
    m_title->setFont(ui::smallerFont(font(), 1));
    m_detail = new ui::ElidedLabel(this);
    m_detail->setFont(ui::smallerFont(font(), 2));
    ui::setInk(m_detail, Ink::secondary);
    for (QLabel* label : {m_title, m_detail})
        label->setMinimumWidth(40);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    row->addLayout(lines, 1);
    row->addSpacing(4);

    const SessionState state = m_meeting->state();
    if (state == SessionState::failed) {
        m_retry = new QPushButton(QStringLiteral("Retry"), this);
        m_retry->setFont(ui::smallerFont(font(), 2));
        const RetryOffer offer = retryOffer(*m_meeting);
        m_retry->setEnabled(offer.available);
        m_retry->setToolTip(offer.help);
        m_retry->setAccessibleDescription(offer.help);
        connect(m_retry, &QPushButton::clicked, this, [controls = &m_env.controls, id = m_meeting->id()] {
            if (const std::shared_ptr<MeetingSession> meeting = controls->meeting(id))
                controls->retranscribe(meeting);
        });
        row->addWidget(m_retry);
    }
    if (state == SessionState::done || state == SessionState::failed) {
        auto* cluster = new QHBoxLayout;
        cluster->setSpacing(2);
        if (state == SessionState::done && ui::canCopySummary(*m_meeting)) {
            m_copy = symbolButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy the summary as Markdown"),
                                  QStringLiteral("Copy Summary"), this);
            connect(m_copy, &QToolButton::clicked, this, [env = m_env, id = m_meeting->id()] {
                if (const std::shared_ptr<MeetingSession> meeting = env.controls.meeting(id))
                    ui::copySummary(*meeting, env.userName ? env.userName() : QString(), env.dashboard);
            });
            cluster->addWidget(m_copy);
        }
        if (m_env.sessionMenu) {
            m_more = symbolButton(QStringLiteral("ellipsis"), QStringLiteral("More actions"), QStringLiteral("More"),
                                  this);
            connect(m_more, &QToolButton::clicked, this, &SessionRow::popUpMoreMenu);
            cluster->addWidget(m_more);
        }
        row->addLayout(cluster);
    } else {
        m_status = new QLabel(state == SessionState::recording ? QStringLiteral("Transcribing")
                                                               : QStringLiteral("Finishing transcript"),
                              this);
        m_status->setFont(ui::smallerFont(font(), 2));
        ui::setInk(m_status, Ink::secondary);
        row->addWidget(m_status);
    }

    const QString title = m_meeting->title();
    m_title->setFullText(title);
    m_detail->setFullText(detailLine(*m_meeting, m_env.now ? m_env.now() : QDateTime::currentDateTime()));
    setHovering(false);
}

QString SessionRow::titleText() const
{
    return m_title->fullText();
}

QString SessionRow::detailText() const
{
    return m_detail->fullText();
}

QString SessionRow::statusText() const
{
    return m_status ? m_status->text() : QString();
}

bool SessionRow::showsActions() const
{
    return m_hovering && ((m_copy && m_copy->isVisibleTo(this)) || (m_more && m_more->isVisibleTo(this)));
}

void SessionRow::open()
{
    // Closing the panel may rebuild its list: nothing of this row is used once it has begun.
    const RowEnvironment env = m_env;
    const QUuid id = m_meeting->id();
    if (env.dismiss)
        env.dismiss();
    if (const std::shared_ptr<MeetingSession> meeting = env.controls.meeting(id))
        env.dashboard.show(meeting.get(), env.openWindow);
}

QMenu* SessionRow::popUpMoreMenu()
{
    if (!m_more || !m_env.sessionMenu)
        return nullptr;
    const std::shared_ptr<MeetingSession> meeting = m_env.controls.meeting(m_meeting->id());
    if (!meeting)
        return nullptr;
    // Held by the panel, not the row: an item that closes the panel may rebuild the rows under it.
    auto* menu = new QMenu(window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ui::SessionMenuItems(*m_env.sessionMenu, meeting, false, m_env.dismiss).fill(*menu);
    // The button stays shown while its menu is open, wherever the pointer goes.
    m_menuOpen = true;
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_menuOpen = false;
        setHovering(underMouse());
    });
    menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    return menu;
}

void SessionRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void SessionRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void SessionRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SessionRow::paintEvent(QPaintEvent* event)
{
    if (m_hovering) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), hoverRadius, hoverRadius);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(hoverOpacity);
        painter.fillPath(shape, fill);
    }
    QWidget::paintEvent(event);
}

void SessionRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    if (m_copy)
        m_copy->setVisible(hovering);
    if (m_more)
        m_more->setVisible(hovering || m_menuOpen);
    update();
}

RecentSessionsView::RecentSessionsView(const RowEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_heading = new QLabel(QStringLiteral("Recent"), this);
    m_heading->setContentsMargins(hoverInset, 0, hoverInset, 0);
    m_heading->setFont(ui::smallerFont(font(), 2));
    ui::setInk(m_heading, Ink::secondary);
    layout->addWidget(m_heading);
    layout->addSpacing(2);
    m_empty = new QLabel(this);
    m_empty->setContentsMargins(hoverInset, 0, hoverInset, 0);
    m_empty->setFont(ui::smallerFont(font(), 1));
    ui::setInk(m_empty, Ink::tertiary);
    m_empty->hide();
    layout->addWidget(m_empty);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(2);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_rowsLayout);
}

void RecentSessionsView::setSessions(const std::vector<std::shared_ptr<MeetingSession>>& sessions)
{
    clearRows();
    m_empty->setText(QStringLiteral("No meetings yet."));
    m_empty->setVisible(sessions.empty());
    for (const auto& meeting : sessions) {
        if (m_rows.size() == shownRows)
            break;
        if (!meeting || !meeting->isLive())
            continue;
        auto* row = new SessionRow(m_env, meeting, this);
        // Shown now rather than once the event loop is back, so the list is measured with its rows.
        row->show();
        m_rowsLayout->addWidget(row);
        m_rows.push_back(row);
    }
}

void RecentSessionsView::setLoadFailed()
{
    clearRows();
    m_empty->setText(QStringLiteral("Couldn't load recent meetings."));
    m_empty->show();
}

QSet<QUuid> RecentSessionsView::finishingMeetings() const
{
    QSet<QUuid> finishing;
    for (const SessionRow* row : m_rows)
        if (row->meeting()->state() == SessionState::processing)
            finishing.insert(row->meeting()->id());
    return finishing;
}

QString RecentSessionsView::emptyText() const
{
    return m_empty->isVisibleTo(this) ? m_empty->text() : QString();
}

void RecentSessionsView::clearRows()
{
    // A row may be gone through in answer to one of its own buttons: it leaves the list at once and
    // is deleted once the event loop is back.
    for (SessionRow* row : m_rows) {
        row->hide();
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
}

} // namespace nalto::ui
