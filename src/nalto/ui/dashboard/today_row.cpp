#include "nalto/ui/dashboard/today_row.h"

#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/state/recording_control.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/system/permission_help.h"
#include "platform/clock/clock.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

using State = TodayAgenda::State;

constexpr int columnSpacing = 10;
constexpr int rowPadding = 6;
constexpr int timeWidth = 48;
constexpr int barWidth = 3;
constexpr int highlightInset = 4;
constexpr qreal highlightRadius = 8;
constexpr qreal highlightOpacity = 0.08;

const QString joinAction = QStringLiteral("Join");
const QString transcribeAction = QStringLiteral("Transcribe");
const QString openAction = QStringLiteral("Open Meeting");
const QString retryAction = QStringLiteral("Retry");

QColor barColor(State state, const QPalette& palette)
{
    switch (state) {
    case State::failed:
        return systemRed();
    case State::inProgress:
    case State::missed:
    case State::later:
    case State::cancelled:
        return inkColor(palette, Ink::quaternary);
    case State::transcribing:
    case State::processing:
    case State::transcribed:
    case State::next:
        break;
    }
    return accentColor(palette);
}

// The state bar: a thin upright capsule in the state's colour, 2 px short of the row at either end.
class StateBar : public QWidget {
public:
    explicit StateBar(QWidget* parent) : QWidget(parent)
    {
        setFixedWidth(barWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), barWidth / 2.0, barWidth / 2.0);
        painter.fillPath(capsule, m_color);
    }

private:
    QColor m_color;
};

// The row as one accessible element: its label, no children, and its named actions.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(TodayRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return row()->accessibleLabel();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return row()->accessibleActionNames(); }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (!row()->accessibleActionNames().contains(name))
            return;
        if (name == joinAction)
            row()->join();
        else if (name == transcribeAction)
            row()->transcribe();
        else if (name == retryAction)
            row()->retry();
        else if (name == openAction)
            row()->openMeeting();
    }

private:
    TodayRow* row() const { return static_cast<TodayRow*>(widget()); }
};

QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TodayRow::staticMetaObject.className()) && object && object->isWidgetType())
        return new RowAccessible(static_cast<TodayRow*>(object));
    return nullptr;
}

// The meeting a failed row is about: its first failed recording.
const AgendaSession* failedMeeting(const TodayAgenda::Item& item)
{
    if (item.state != State::failed)
        return nullptr;
    for (const AgendaSession& session : item.sessions)
        if (session.state == SessionState::failed)
            return &session;
    return nullptr;
}

// The failed meeting's stored reason; none when it has none.
std::optional<QString> failureReason(const TodayAgenda::Item& item)
{
    const AgendaSession* failed = failedMeeting(item);
    if (!failed || !failed->errorMessage || failed->errorMessage->trimmed().isEmpty())
        return std::nullopt;
    return failed->errorMessage->trimmed();
}

// A row made before it was given its item: neither a call nor a recording.
bool isEmpty(const TodayAgenda::Item& item)
{
    return !item.event && item.sessions.empty();
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(smallerFont(button->font(), 1));
    button->setFocusPolicy(Qt::NoFocus); // the row's actions reach the keyboard through accessibility
    return button;
}

} // namespace

TodayRow::TodayRow(RecordingControl& recorder, platform::clock::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_recorder(recorder)
    , m_clock(clock)
    , m_time(new QLabel(this))
    , m_bar(new StateBar(this))
    , m_title(new ElidedLabel(this))
    , m_status(new ElidedLabel(this))
    , m_join(smallButton(joinAction, this))
    , m_transcribe(smallButton(transcribeAction, this))
    , m_retry(smallButton(retryAction, this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(highlightInset + 4, rowPadding, highlightInset + 8, rowPadding);
    row->setSpacing(columnSpacing);

    const QFont callout = smallerFont(font(), 1);
    m_time->setFont(callout);
    // At least 48 px, and as wide as the locale's longest time of day ("10:00 AM"), so no time is cut.
    const QFontMetrics metrics(callout);
    int widest = timeWidth;
    for (const int hour : {10, 22})
        widest = std::max(widest, metrics.horizontalAdvance(
                                      timeOfDayText(QDateTime(QDate(2026, 1, 1), QTime(hour, 0)))) + 2);
    m_time->setFixedWidth(widest);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_time);
    row->addWidget(m_bar);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_status->setFont(callout);
    for (QLabel* line : {m_title, m_status}) {
        line->setMinimumWidth(40);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);

    const QColor red = systemRed();
    m_join->setIcon(QIcon(symbolPixmap(QStringLiteral("video"), inkColor(palette(), Ink::primary), 14,
                                       devicePixelRatioF())));
    m_transcribe->setIcon(QIcon(symbolPixmap(QStringLiteral("record.circle"), red, 14, devicePixelRatioF())));
    row->addWidget(m_join);
    row->addWidget(m_transcribe);
    row->addWidget(m_retry);
    row->setAlignment(m_join, Qt::AlignVCenter);

    connect(m_join, &QPushButton::clicked, this, &TodayRow::join);
    connect(m_transcribe, &QPushButton::clicked, this, &TodayRow::transcribe);
    connect(m_retry, &QPushButton::clicked, this, &TodayRow::retry);
    connect(&m_recorder, &RecordingControl::recordingChanged, this, &TodayRow::refresh);
    refresh();
}

void TodayRow::setItem(const TodayAgenda::Item& item, const QDateTime& now, bool isSelected)
{
    m_item = item;
    m_now = now;
    m_selected = isSelected;
    refresh();
}

bool TodayRow::showsJoinButton() const
{
    return showsJoin(m_item, m_now);
}

bool TodayRow::showsTranscribeButton() const
{
    return showsTranscribe(m_item, m_now, m_recorder.autoRecordEnabled(), m_recorder.isRecording());
}

bool TodayRow::showsRetryButton() const
{
    return failedMeeting(m_item) != nullptr;
}

QString TodayRow::statusLine() const
{
    return m_status->fullText();
}

bool TodayRow::isHighlighted() const
{
    return m_item.state == State::next && !m_selected;
}

QString TodayRow::accessibleLabel() const
{
    if (isEmpty(m_item))
        return {};
    const QString label = rowAccessibilityLabel(m_item, m_now);
    const std::optional<QString> reason = failureReason(m_item);
    return reason ? label + QStringLiteral(", ") + *reason : label;
}

QStringList TodayRow::accessibleActionNames() const
{
    QStringList names;
    if (showsJoinButton())
        names << joinAction;
    if (showsTranscribeButton())
        names << transcribeAction;
    if (showsRetryButton() && m_retry->isEnabled())
        names << retryAction;
    if (!m_item.sessions.empty())
        names << openAction;
    return names;
}

void TodayRow::join()
{
    // `now` may be up to a minute old: the join window is checked again against the clock.
    if (!m_item.event || !TodayAgenda::isJoinable(*m_item.event, m_clock.now()))
        return;
    if (const std::optional<QUrl> link = m_item.event->joinURL())
        openURLString(link->toString(QUrl::FullyEncoded));
}

void TodayRow::transcribe()
{
    m_recorder.startRecording();
}

void TodayRow::retry()
{
    const AgendaSession* failed = failedMeeting(m_item);
    if (!failed || !failed->hasAudio)
        return;
    // The page's list is drawn again while the meeting is queued, and this row goes with it: nothing
    // of the row is used once the recorder has been asked.
    RecordingControl& recorder = m_recorder;
    const QUuid id = failed->id;
    recorder.retranscribe(id);
}

void TodayRow::openMeeting()
{
    if (!m_item.sessions.empty() && m_open)
        m_open();
}

void TodayRow::refresh()
{
    const State state = m_item.state;
    const bool missed = state == State::missed;
    // A cancelled call stays in the day, struck through and dimmed, and is never offered to join.
    const bool cancelled = m_item.event && m_item.event->cancelled;

    m_time->setText(isEmpty(m_item) ? QString() : timeOfDayText(m_item.start()));
    QPalette timePalette = palette();
    timePalette.setColor(QPalette::WindowText,
                         state == State::next ? accentColor(palette()) : inkColor(palette(), Ink::secondary));
    m_time->setPalette(timePalette);

    static_cast<StateBar*>(m_bar)->setColor(barColor(state, palette()));

    QFont titleFont = font();
    titleFont.setWeight(state == State::next ? QFont::DemiBold : QFont::Normal);
    titleFont.setStrikeOut(cancelled);
    m_title->setFont(titleFont);
    m_title->setFullText(isEmpty(m_item) ? QString() : itemTitle(m_item));
    setInk(m_title, missed || cancelled ? Ink::tertiary : Ink::primary);
    const std::optional<QString> reason = failureReason(m_item);
    QString status = isEmpty(m_item) ? QString() : statusText(m_item, m_now);
    if (reason)
        status += QStringLiteral(" · ") + *reason;
    // A reason too long for the line is read whole in the line's tooltip.
    m_status->setFullText(status);
    setInk(m_status, missed || cancelled ? Ink::tertiary : Ink::secondary);

    m_join->setVisible(showsJoinButton());
    m_join->setToolTip(m_item.event ? QStringLiteral("Join ") + m_item.event->title : QString());
    m_transcribe->setVisible(showsTranscribeButton());
    const AgendaSession* failed = failedMeeting(m_item);
    m_retry->setVisible(failed != nullptr);
    m_retry->setEnabled(failed && failed->hasAudio);
    m_retry->setToolTip(failed ? failed->retryHelp : QString());
    m_retry->setAccessibleDescription(failed ? failed->retryHelp : QString());

    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

void TodayRow::paintEvent(QPaintEvent* event)
{
    if (isHighlighted()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = accentColor(palette());
        fill.setAlphaF(highlightOpacity);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(highlightInset, 0, -highlightInset, 0), highlightRadius,
                             highlightRadius);
        painter.fillPath(shape, fill);
    }
    QWidget::paintEvent(event);
}

} // namespace nalto::ui
