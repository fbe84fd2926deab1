#include "nalto/ui/meeting/page/calendar_card.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/search/search_highlight.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "nalto/store/meeting_session.h"
#include "platform/text/unicode_text.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <unicode/datefmt.h>

#include <memory>

namespace nalto::ui {

namespace {

QString shortTime(const QDateTime& moment)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return moment.toLocalTime().toString(QStringLiteral("HH:mm"));
    icu::UnicodeString text;
    format->format(calendar_dates::toUDate(moment), text);
    return platform::text::fromIcu(text);
}

// The card's content: its lines one under the other.
QWidget* lineColumn()
{
    auto* column = new QWidget;
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    return column;
}

QLabel* line(QWidget* parent, const QFont& font, ui::Ink ink)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(true);
    ui::setInk(label, ink);
    return label;
}

} // namespace

void CalendarCard::later(std::function<void()> step)
{
    // The menu's items are remade on every change: an item's own handler must not remove it.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

QString eventTimeRange(const QDateTime& start, const QDateTime& end)
{
    return formatAbbreviatedDateTime(start, icu::Locale::getDefault()) + QStringLiteral(" – ") + shortTime(end);
}

QString highlightedHtml(const QString& text, const QString& highlight, const QColor& base)
{
    if (highlight.isEmpty())
        return text.toHtmlEscaped();
    const QColor yellow(255, 204, 0);
    const QColor ground = QColor::fromRgbF(base.redF() * 0.7f + yellow.redF() * 0.3f,
                                           base.greenF() * 0.7f + yellow.greenF() * 0.3f,
                                           base.blueF() * 0.7f + yellow.blueF() * 0.3f);
    QString html;
    qsizetype at = 0;
    for (const TextRange& range : SearchHighlight::ranges(highlight, text)) {
        html += text.mid(at, range.start - at).toHtmlEscaped();
        html += QStringLiteral("<span style=\"background-color:%1\">").arg(ground.name());
        html += text.mid(range.start, range.end - range.start).toHtmlEscaped();
        html += QStringLiteral("</span>");
        at = range.end;
    }
    html += text.mid(at).toHtmlEscaped();
    return html;
}

std::optional<EventLink> eventLink(const QString& stored)
{
    const QUrl url(stored.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded);
    return EventLink{url, host.isEmpty() ? stored.trimmed() : host};
}

CalendarCard::CalendarCard(MeetingEdits* edits, QWidget* parent)
    : Card(QStringLiteral("Calendar"), QStringLiteral("calendar"), lineColumn(), new QToolButton, parent),
      m_edits(edits)
{
    setObjectName(QStringLiteral("calendarCard"));
    setAccessibleName(QStringLiteral("Calendar"));
    const QFont callout = ui::smallerFont(font(), 1);
    const QFont caption = ui::smallerFont(font(), 2);
    m_eventTitle = line(this, callout, ui::Ink::primary);
    QFont medium = callout;
    medium.setWeight(QFont::Medium);
    m_eventTitle->setFont(medium);
    m_eventTitle->setTextFormat(Qt::RichText);
    m_time = line(this, callout, ui::Ink::secondary);
    m_time->setTextFormat(Qt::PlainText);
    m_attendees = line(this, callout, ui::Ink::primary);
    m_attendees->setTextFormat(Qt::RichText);
    m_link = line(this, callout, ui::Ink::primary);
    m_link->setTextFormat(Qt::RichText);
    m_link->setOpenExternalLinks(false);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_link, &QLabel::linkActivated, this, [](const QString& href) {
        // Only what eventLink() let through is ever a link; checked again on the way out.
        if (eventLink(href))
            QDesktopServices::openUrl(QUrl(href));
    });
    m_note = line(this, callout, ui::Ink::secondary);
    m_note->setTextFormat(Qt::PlainText);
    m_hint = line(this, caption, ui::Ink::secondary);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setText(QStringLiteral("Reprocess to use the new attendees for speaker names and spelling."));
    for (QLabel* label : {m_eventTitle, m_time, m_attendees, m_link, m_note, m_hint})
        content()->layout()->addWidget(label);

    m_change = static_cast<QToolButton*>(accessory());
    m_change->setObjectName(QStringLiteral("calendarChange"));
    m_change->setText(QStringLiteral("Change"));
    m_change->setAccessibleName(QStringLiteral("Change"));
    m_change->setToolTip(QStringLiteral("Link this recording to another calendar event, or to none"));
    m_change->setAccessibleDescription(m_change->toolTip());
    m_change->setAutoRaise(true);
    m_change->setPopupMode(QToolButton::InstantPopup);
    m_change->setFont(ui::smallerFont(font(), 2));
    m_menu = new QMenu(m_change);
    m_menu->setObjectName(QStringLiteral("calendarChangeMenu"));
    m_change->setMenu(m_menu);
    refresh();
}

bool CalendarCard::gone() const
{
    return !m_meeting || m_meeting->isDeleted() || !m_meeting->context();
}

void CalendarCard::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    const bool another = !m_meeting || !meeting || m_meeting->id() != meeting->id();
    m_meeting = meeting;
    if (another) {
        m_candidates.reset();
        m_changedHere = false;
        if (!gone())
            load(false);
    }
    refresh();
}

void CalendarCard::setHighlight(const QString& highlight)
{
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    refresh();
}

void CalendarCard::load(bool asking)
{
    if (!m_edits)
        return;
    if (!asking)
        m_changedHere = false;
    const QUuid id = m_meeting->id();
    QCoro::connect(m_edits->calendarEvents(m_meeting, asking), this,
                   [this, id](std::optional<std::vector<CalendarEvent>> events) {
                       // An answer for a meeting no longer shown is dropped; of two, the later wins.
                       if (gone() || m_meeting->id() != id)
                           return;
                       m_candidates = std::move(events);
                       refresh();
                       emit candidatesChanged();
                   });
}

void CalendarCard::change(const std::optional<CalendarEvent>& event)
{
    if (gone() || !m_edits)
        return;
    m_edits->changeCalendarEvent(m_meeting, event);
    m_changedHere = true;
    refresh();
}

void CalendarCard::refresh()
{
    const bool nothing = gone();
    setVisible(!nothing);
    if (nothing)
        return;
    const MeetingSession& m = *m_meeting;
    const QColor base = palette().color(QPalette::Base);
    const QFont callout = ui::smallerFont(font(), 1);
    // Each label's visibility is set once, at the end: a label hidden and shown again lays out the
    // whole page each time, and a keystroke in the search refreshes the card.
    QSet<QLabel*> shown;
    if (m.calendarEventID()) {
        const std::optional<QString> title = m.calendarEventTitle();
        if (title) {
            m_eventTitle->setText(highlightedHtml(*title, m_highlight, base));
            shown.insert(m_eventTitle);
        }
        if (m.calendarEventStart() && m.calendarEventEnd()) {
            m_time->setText(eventTimeRange(*m.calendarEventStart(), *m.calendarEventEnd()));
            shown.insert(m_time);
        }
        const QStringList attendees = m.attendeeNames();
        if (!attendees.isEmpty()) {
            m_attendees->setText(highlightedHtml(attendees.join(QStringLiteral(", ")), m_highlight, base));
            shown.insert(m_attendees);
        }
        if (const std::optional<QString> stored = m.calendarEventLink()) {
            if (const std::optional<EventLink> link = eventLink(*stored)) {
                m_link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                    .arg(QString::fromUtf8(link->url.toEncoded()).toHtmlEscaped(),
                                         link->label.toHtmlEscaped()));
                m_link->setToolTip(*stored);
                m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            } else {
                // Not a web link: shown, never opened.
                m_link->setText(stored->toHtmlEscaped());
                m_link->setToolTip(QString());
                m_link->setTextInteractionFlags(Qt::NoTextInteraction);
            }
            if (!stored->trimmed().isEmpty())
                shown.insert(m_link);
        }
        if (!title && attendees.isEmpty()) {
            m_note->setFont(ui::smallerFont(font(), 2));
            m_note->setText(QStringLiteral(
                "Matched an event; details were not kept for meetings transcribed before this version."));
            shown.insert(m_note);
        }
    } else {
        m_note->setFont(callout);
        if (m.calendarLinkChosenAt())
            m_note->setText(QStringLiteral("Ad-hoc call, not linked to a calendar event."));
        else if (m.state() == SessionState::recording)
            m_note->setText(QStringLiteral("No event in progress. Nalto looks again when the call ends."));
        else
            m_note->setText(QStringLiteral("No calendar event matched this meeting."));
        shown.insert(m_note);
    }
    for (QLabel* label : {m_eventTitle, m_time, m_attendees, m_link, m_note})
        label->setVisible(shown.contains(label));
    m_hint->setVisible(m_changedHere && m.state() == SessionState::done && m.hasAudio());
    m_change->setVisible(m.endedAt().has_value());
    fillMenu();
}

void CalendarCard::fillMenu()
{
    m_menu->clear();
    const MeetingSession& m = *m_meeting;
    if (!m_candidates) {
        m_menu->addAction(QStringLiteral("Allow Calendar Access…"), this, [this] {
            later([this] {
                if (!gone())
                    load(true);
            });
        });
    } else if (m_candidates->empty()) {
        m_menu->addAction(QStringLiteral("No events around this recording"))->setEnabled(false);
    } else {
        const std::optional<QString> linked = m.calendarEventID();
        for (const CalendarEvent& event : *m_candidates) {
            QAction* item = m_menu->addAction(event.title + u'\n' + eventTimeRange(event.start, event.end));
            item->setCheckable(true);
            item->setChecked(linked && *linked == event.identifier);
            item->setData(event.identifier);
            connect(item, &QAction::triggered, this, [this, event, item](bool) {
                const std::optional<QString> now = gone() ? std::nullopt : m_meeting->calendarEventID();
                if (now && *now == event.identifier) {
                    item->setChecked(true); // choosing the linked event again changes nothing
                    return;
                }
                later([this, event] { change(event); });
            });
        }
    }
    m_menu->addSeparator();
    QAction* none = m_menu->addAction(QStringLiteral("No Event (Ad-hoc Call)"), this,
                                      [this] { later([this] { change(std::nullopt); }); });
    none->setEnabled(!(!m.calendarEventID() && m.calendarLinkChosenAt()));
}

} // namespace nalto::ui
