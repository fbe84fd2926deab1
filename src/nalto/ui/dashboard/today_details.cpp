#include "nalto/ui/dashboard/today_details.h"

#include "nalto/ui/kit/elided_label.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/ui/dashboard/calendar_notes.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/recording_control.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/dashboard/today_summary.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/system/permission_help.h"
#include "platform/clock/clock.h"
#include "platform/text/text_pattern.h"
#include "platform/text/unicode_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace nalto::ui {

namespace {

using State = TodayAgenda::State;

constexpr qsizetype notesLimit = 20'000;
constexpr int notesLines = 4;
constexpr qsizetype notesCharacters = 240;
constexpr int attendeesShown = 12;
constexpr int sectionSpacing = 14;
constexpr int paneInset = 20;

QLabel* secondaryLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setInk(label, Ink::secondary);
    return label;
}

// A flat button that holds its own labels: as wide as they are whole where there is room, narrower
// (down to its chevron) where there is not.
class LabelsButton : public QPushButton {
public:
    explicit LabelsButton(QWidget* parent) : QPushButton(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setWholeSize(QSize whole) { m_whole = whole; updateGeometry(); }
    QSize sizeHint() const override { return m_whole; }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(0, 0); }

private:
    QSize m_whole;
};

QPushButton* prominentButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    QPalette accent = button->palette();
    accent.setColor(QPalette::Button, accentColor(accent));
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
    button->setPalette(accent);
    button->setAutoFillBackground(true);
    if (!symbol.isEmpty())
        button->setIcon(QIcon(symbolPixmap(symbol, accent.color(QPalette::HighlightedText), 14,
                                           button->devicePixelRatioF())));
    return button;
}

// A section: its header above its body, 6 px apart.
QVBoxLayout* section(QVBoxLayout* column, const QString& header, QWidget* parent, QStringList& headers)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(sectionHeader(header, parent));
    column->addLayout(box);
    headers << header;
    return box;
}

} // namespace

QString timeRangeText(const TodayAgenda::Item& item, const icu::Locale& locale)
{
    if (item.event)
        return timeOfDayText(item.event->start, locale) + QStringLiteral("\u2013") + timeOfDayText(item.event->end, locale);
    return timeOfDayText(item.start(), locale);
}

QString previousRecordingLabel(const AgendaSession& session, const icu::Locale& locale)
{
    std::optional<QString> length;
    if (session.endedAt)
        length = formatDuration(session.startedAt.msecsTo(*session.endedAt) / 1000.0);
    return joinParts({session.calendarEventTitle, dateText(session.startedAt, u"dMMM", locale), length}, middleDot);
}

QString detailsNotesText(const QString& rawNotes)
{
    // The cut comes first, so the conversion's work is bounded whatever the calendar holds.
    const QString text = htmlToPlainText(brisko::firstCharacters(rawNotes, notesLimit));
    static const platform::text::TextPattern webLink(u"<?https?://[^\\s>]+>?");
    return normalizeLines(webLink.replaced(text, u""));
}

bool notesNeedToggle(const QString& notes)
{
    qsizetype lines = 0;
    for (QStringView line : QStringView(notes).split(u'\n'))
        if (!line.isEmpty())
            ++lines;
    return lines > notesLines || brisko::characterCount(notes) > notesCharacters;
}

TodayDetails::TodayDetails(Services services, const TodayAgenda::Item& item, const QDateTime& now, LastTime lastTime,
                           std::optional<QString> caption, std::vector<TodayAgenda::Action> dayActions,
                           std::function<void()> onBack, QWidget* parent)
    : QScrollArea(parent)
    , m_services(services)
    , m_id(item.id())
    , m_item(item)
    , m_now(now)
    , m_lastTime(std::move(lastTime))
    , m_caption(std::move(caption))
    , m_dayActions(std::move(dayActions))
    , m_onBack(std::move(onBack))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(&m_services.recorder, &RecordingControl::revisionChanged, this, [this] {
        lookUpPrevious();
        rebuild();
    });
    readNotes();
    lookUpPrevious();
    rebuild();
}

void TodayDetails::setItem(const TodayAgenda::Item& item, const QDateTime& now, std::vector<TodayAgenda::Action> dayActions)
{
    const bool sameContent = item == m_item && dayActions == m_dayActions && showsJoin(item, now) == showsJoin(m_item, m_now);
    m_item = item;
    m_now = now;
    m_dayActions = std::move(dayActions);
    if (sameContent && m_status) {
        // A new minute: only the status line moves on, and lists keep whether they are expanded.
        m_status->setText(statusText(m_item, m_now));
        return;
    }
    readNotes();
    rebuild();
}

void TodayDetails::readNotes()
{
    // Read again only when the event's notes change.
    const std::optional<QString> key = m_item.event ? std::optional(m_item.event->notes) : std::nullopt;
    if (m_notesRead && m_notesKey == key)
        return;
    m_notesRead = true;
    m_notesKey = key;
    m_notes = detailsNotesText(key.value_or(QString()));
}

void TodayDetails::lookUpPrevious()
{
    m_previous = (m_item.event && m_lastTime) ? m_lastTime(*m_item.event) : std::nullopt;
}

QStringList TodayDetails::sectionHeaders() const
{
    return m_headers;
}

QString TodayDetails::titleText() const
{
    return itemTitle(m_item);
}

QString TodayDetails::timeText() const
{
    return m_time ? m_time->text() : QString();
}

QString TodayDetails::statusLine() const
{
    return m_status ? m_status->text() : QString();
}

QString TodayDetails::notesToggleText() const
{
    return m_notesToggle ? m_notesToggle->text() : QString();
}

QString TodayDetails::lastTimeLabel() const
{
    return m_lastTimeButton ? m_lastTimeButton->text() : QString();
}

void TodayDetails::pressTitle()
{
    if (m_titleButton)
        m_titleButton->click();
}

void TodayDetails::pressBack()
{
    if (m_back)
        m_back->click();
}

void TodayDetails::pressLastTime()
{
    if (m_lastTimeButton)
        m_lastTimeButton->click();
}

void TodayDetails::toggleNotes()
{
    if (m_notesToggle)
        m_notesToggle->click();
}

void TodayDetails::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_onBack) {
        m_onBack();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void TodayDetails::rebuild()
{
    m_headers.clear();
    m_attendeeLines.clear();
    m_back = m_titleButton = m_join = m_openMeeting = nullptr;
    m_title = m_time = m_status = nullptr;
    m_notesToggle = m_lastTimeButton = nullptr;
    m_dayActionList = nullptr;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(paneInset, paneInset, paneInset, paneInset);
    column->setSpacing(sectionSpacing);
    DashboardState& dashboard = m_services.dashboard;
    const TodayAgenda::Item& item = m_item;

    // 1. Back to the list.
    if (m_onBack) {
        m_back = new QPushButton(QStringLiteral("Today"), content);
        m_back->setFlat(true);
        m_back->setIcon(QIcon(symbolPixmap(QStringLiteral("chevron.left"), accentColor(palette()), 14,
                                           devicePixelRatioF())));
        m_back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(m_back, &QPushButton::clicked, this, [this] {
            if (m_onBack)
                m_onBack();
        });
        column->addWidget(m_back, 0, Qt::AlignLeft);
    }

    // 2. Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    if (m_caption) {
        auto* caption = new QLabel(*m_caption, content);
        caption->setFont(smallerFont(font(), 2));
        setInk(caption, Ink::secondary);
        header->addWidget(caption);
    }
    QFont titleFont = largerFont(font(), 6, QFont::Bold);
    // A cancelled call is struck through and dimmed here as in its row.
    const bool cancelled = item.event && item.event->cancelled;
    titleFont.setStrikeOut(cancelled);
    if (m_caption) {
        auto* titleButton = new LabelsButton(content);
        m_titleButton = titleButton;
        m_titleButton->setFlat(true);
        m_titleButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        m_titleButton->setCursor(Qt::PointingHandCursor);
        m_titleButton->setAccessibleName(itemTitle(item));
        // The title, then the chevron on its first baseline; the labels let the button take the clicks.
        auto* label = new QHBoxLayout(m_titleButton);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(4);
        // As wide as the title where the pane has room; in a narrower pane the title ends in "…" and the
        // button's tooltip leads with it whole.
        auto* text = new ElidedLabel(m_titleButton);
        text->setFont(titleFont);
        if (cancelled)
            setInk(text, Ink::tertiary);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(text, 1, Qt::AlignBaseline);
        QLabel* chevron = symbolLabel(QStringLiteral("chevron.right"), inkColor(palette(), Ink::tertiary),
                                      largerFont(smallerFont(font(), 1), 0, QFont::DemiBold), m_titleButton);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(chevron, 0, Qt::AlignVCenter);
        const QString help = QStringLiteral("Show attendees and notes");
        m_titleButton->setToolTip(help);
        connect(text, &ElidedLabel::elisionChanged, m_titleButton, [button = m_titleButton, text, help](bool elided) {
            button->setToolTip(elided ? text->fullText() + u'\n' + help : help);
        });
        text->setFullText(itemTitle(item));
        titleButton->setWholeSize({text->sizeHint().width() + label->spacing() + chevron->sizeHint().width(),
                                   label->sizeHint().height()});
        titleButton->setFixedHeight(label->sizeHint().height());
        m_titleButton->setAccessibleDescription(QStringLiteral("Shows attendees and notes"));
        const QString id = m_id;
        connect(m_titleButton, &QPushButton::clicked, this, [&dashboard, id] { dashboard.setTodayEvent(id); });
        header->addWidget(m_titleButton, 0, Qt::AlignLeft);
    } else {
        m_title = new QLabel(itemTitle(item), content);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setWordWrap(true);
        m_title->setFont(titleFont);
        if (cancelled)
            setInk(m_title, Ink::tertiary);
        m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        header->addWidget(m_title);
    }
    m_time = secondaryLine(timeRangeText(item), content);
    m_status = secondaryLine(statusText(item, m_now), content);
    header->addWidget(m_time);
    header->addWidget(m_status);
    column->addLayout(header);

    // 3. Buttons.
    const bool joinable = showsJoin(item, m_now);
    if (joinable || !item.sessions.empty()) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        if (joinable) {
            m_join = prominentButton(QStringLiteral("Join"), QStringLiteral("video"), content);
            m_join->setToolTip(QStringLiteral("Join ") + item.event->title);
            connect(m_join, &QPushButton::clicked, this, [this] {
                // `now` may be up to a minute old: the join window is checked again against the clock.
                if (!m_item.event || !TodayAgenda::isJoinable(*m_item.event, m_services.clock.now()))
                    return;
                if (const std::optional<QUrl> link = m_item.event->joinURL())
                    openURLString(link->toString(QUrl::FullyEncoded));
            });
            buttons->addWidget(m_join);
        }
        if (!item.sessions.empty()) {
            m_openMeeting = prominentButton(QStringLiteral("Open Meeting"), QString(), content);
            const QUuid first = item.sessions.front().id;
            connect(m_openMeeting, &QPushButton::clicked, this,
                    [&dashboard, first] { dashboard.navigation().setSelection(Destination::meeting(first)); });
            buttons->addWidget(m_openMeeting);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
    }

    // 4. The user's own action items of this call.
    if (const std::vector<TodayAgenda::Action> own = item.actions(); !own.empty())
        section(column, QStringLiteral("You said you'd"), content, m_headers)
            ->addWidget(new TodayActions(dashboard, own, false, content));

    // 5. Attendees, in full only.
    if (!m_caption && item.event && (!item.event->attendees.isEmpty() || item.event->organizer)) {
        QVBoxLayout* box = section(column, QStringLiteral("Attendees"), content, m_headers);
        auto* names = new QVBoxLayout;
        names->setSpacing(4);
        const std::optional<QString>& organizer = item.event->organizer;
        if (organizer) {
            auto* line = new QHBoxLayout;
            line->setSpacing(4);
            auto* name = new QLabel(*organizer, content);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(name);
            line->addWidget(secondaryLine(QStringLiteral("organizer"), content));
            line->addStretch(1);
            names->addLayout(line);
            m_attendeeLines << *organizer + QStringLiteral(" organizer");
        }
        QStringList others;
        for (const QString& attendee : item.event->attendees)
            if (attendee != organizer)
                others << attendee;
        for (const QString& attendee : others.mid(0, attendeesShown)) {
            auto* name = new QLabel(attendee, content);
            name->setTextFormat(Qt::PlainText);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            names->addWidget(name);
            m_attendeeLines << attendee;
        }
        if (others.size() > attendeesShown) {
            const QString more = QStringLiteral("and %1 more").arg(others.size() - attendeesShown);
            names->addWidget(secondaryLine(more, content));
            m_attendeeLines << more;
        }
        names->addWidget(secondaryLine(QStringLiteral("You"), content));
        m_attendeeLines << QStringLiteral("You");
        box->addLayout(names);
    }

    // 6. Notes, in full only.
    if (!m_caption && !m_notes.isEmpty()) {
        QVBoxLayout* box = section(column, QStringLiteral("Notes"), content, m_headers);
        auto* notes = secondaryLine(m_notes, content);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (!m_notesExpanded)
            notes->setMaximumHeight(QFontMetrics(notes->font()).lineSpacing() * notesLines);
        box->addWidget(notes);
        if (notesNeedToggle(m_notes)) {
            m_notesToggle = new LinkButton(m_notesExpanded ? QStringLiteral("Show Less") : QStringLiteral("Show More"),
                                           content);
            connect(m_notesToggle, &QPushButton::clicked, this, [this] {
                m_notesExpanded = !m_notesExpanded;
                rebuild();
            });
            box->addWidget(m_notesToggle, 0, Qt::AlignLeft);
        }
    }

    // 7. The previous recording of the same meeting.
    if (m_previous) {
        QVBoxLayout* box = section(column, QStringLiteral("Last time"), content, m_headers);
        m_lastTimeButton = new LinkButton(previousRecordingLabel(*m_previous), content);
        m_lastTimeButton->setIcon(QIcon(symbolPixmap(QStringLiteral("doc.text"), palette().color(QPalette::Link), 14,
                                                     devicePixelRatioF())));
        m_lastTimeButton->setToolTip(QStringLiteral("Open the previous recording of this meeting"));
        const QUuid previous = m_previous->id;
        connect(m_lastTimeButton, &QPushButton::clicked, this,
                [&dashboard, previous] { dashboard.navigation().setSelection(Destination::meeting(previous)); });
        box->addWidget(m_lastTimeButton, 0, Qt::AlignLeft);
    }

    // 8. The day's action items.
    if (!m_dayActions.empty()) {
        column->addWidget(divider(content));
        QVBoxLayout* box = section(column, QStringLiteral("From today's calls"), content, m_headers);
        m_dayActionList = new TodayActions(dashboard, m_dayActions, true, content);
        box->addWidget(m_dayActionList);
    }

    column->addStretch(1);
    QWidget* old = takeWidget();
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    if (old)
        old->deleteLater();
}

} // namespace nalto::ui
