#include "nalto/calendar/calendar_event.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// A participant's name, or the text of its address without "mailto:", cleaned.
std::optional<QString> participantName(const platform::calendar::Participant& who)
{
    if (who.name)
        return CalendarEvent::cleanAttendeeName(*who.name);
    if (who.url)
        return CalendarEvent::cleanAttendeeName(QString(*who.url).remove(QStringLiteral("mailto:")));
    return std::nullopt;
}

} // namespace

std::optional<CalendarEvent> CalendarEvent::from(const platform::calendar::StoreEvent& source)
{
    if (source.allDay || !source.start || !source.end)
        return std::nullopt;
    CalendarEvent event;
    event.identifier = source.identifier;
    event.title = source.title.value_or(QStringLiteral("Meeting"));
    event.start = *source.start;
    event.end = *source.end;
    const QList<platform::calendar::Participant> attendees = source.attendees.value_or(QList<platform::calendar::Participant>{});
    bool userSeen = false;
    for (const platform::calendar::Participant& who : attendees) {
        if (who.isCurrentUser) {
            if (!userSeen)
                event.declinedByUser = who.declined;
            userSeen = true;
            continue;
        }
        // Who declined is not coming: neither in the head count nor among the names of the voices.
        if (!who.person || who.declined)
            continue;
        if (auto name = participantName(who))
            event.attendees.append(*name);
    }
    QStringList link;
    for (const std::optional<QString>& part : {source.url, source.location, source.notes})
        if (part)
            link.append(*part);
    event.linkText = link.join(u' ');
    event.notes = source.notes.value_or(QString());
    if (source.organizer && !source.organizer->isCurrentUser)
        event.organizer = participantName(*source.organizer);
    event.externalIdentifier = source.externalIdentifier;
    event.cancelled = source.status == platform::calendar::EventStatus::cancelled;
    return event;
}

namespace {

// The tokens of a link text: split at white space, "<" and ">", trimmed of ( ) [ ] , ; and double quotes.
QStringList linkTokens(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s<>]+"));
    const QString trimmable = QStringLiteral("()[],;\"");
    QStringList tokens;
    for (const QString& raw : text.split(separators, Qt::SkipEmptyParts)) {
        qsizetype from = 0, to = raw.size();
        while (from < to && trimmable.contains(raw[from]))
            ++from;
        while (to > from && trimmable.contains(raw[to - 1]))
            --to;
        if (to > from)
            tokens.append(raw.mid(from, to - from));
    }
    return tokens;
}

// The host itself or one of its subdomains: never a host that only begins with the domain
// ("zoom.us.example") or ends with its letters ("notzoom.us").
bool onHost(const QString& host, QStringView domain)
{
    return host == domain || (host.endsWith(domain) && host.at(host.size() - domain.size() - 1) == u'.');
}

// The service an address leads to, by its lower-case host and its path.
std::optional<Platform> servicePlatform(const QString& host, QStringView path)
{
    if (onHost(host, u"zoom.us"))
        return Platform::Zoom;
    if (onHost(host, u"meet.google.com"))
        return Platform::Meet;
    if (onHost(host, u"app.slack.com") || (onHost(host, u"slack.com") && path.startsWith(u"/huddle")))
        return Platform::SlackHuddle;
    return std::nullopt;
}

// The service of an address written without a scheme the join link would take ("zoom.us/j/1",
// "meet.google.com/abc"): its host runs to the first "/", "?", "#" or ":", without a sentence's
// full stop after it.
std::optional<Platform> writtenAddressPlatform(const QString& token)
{
    QString address = token.toLower();
    if (const qsizetype scheme = address.indexOf(u"://"); scheme >= 0)
        address = address.sliced(scheme + 3);
    qsizetype end = 0;
    while (end < address.size() && !QStringView(u"/?#:").contains(address[end]))
        ++end;
    QString host = address.first(end);
    while (host.endsWith(u'.'))
        host.chop(1);
    return servicePlatform(host, QStringView(address).sliced(end));
}

} // namespace

std::optional<QUrl> CalendarEvent::joinURL() const
{
    for (const QString& token : linkTokens(linkText)) {
        if (!token.startsWith(u"https://") && !token.startsWith(u"http://"))
            continue;
        const QUrl url(token, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

std::optional<Platform> CalendarEvent::platform() const
{
    // The link the event is joined by decides: a title or notes that name another service, or a
    // look-alike host, cannot make a call on one service pass for one on another.
    if (joinURL())
        return joinPlatform();
    for (const QString& token : linkTokens(linkText))
        if (const std::optional<Platform> named = writtenAddressPlatform(token))
            return named;
    return std::nullopt;
}

std::optional<Platform> CalendarEvent::joinPlatform() const
{
    const std::optional<QUrl> link = joinURL();
    if (!link)
        return std::nullopt;
    return servicePlatform(link->host().toLower(), link->path());
}

QString CalendarEvent::occurrenceID() const
{
    const qint64 ms = start.toMSecsSinceEpoch();
    return identifier + u'@' + QString::number(ms / 1000); // integer division cuts toward zero
}

double CalendarEvent::overlap(const QDateTime& spanStart, const QDateTime& spanEnd) const
{
    const qint64 from = std::max(start.toMSecsSinceEpoch(), spanStart.toMSecsSinceEpoch());
    const qint64 to = std::min(end.toMSecsSinceEpoch(), spanEnd.toMSecsSinceEpoch());
    const double seconds = static_cast<double>(to - from) / 1000.0;
    return seconds > 0 ? seconds : 0;
}

std::optional<QString> CalendarEvent::cleanAttendeeName(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype at = trimmed.indexOf(u'@');
    if (at < 0)
        return trimmed.toString();
    QStringList parts;
    for (const QStringView piece : trimmed.first(at).split(QRegularExpression(QStringLiteral("[._+-]")), Qt::SkipEmptyParts)) {
        QString letters;
        for (const char32_t c : piece.toUcs4())
            if (QChar::isLetter(c))
                letters.append(QString::fromUcs4(&c, 1));
        if (letters.toUcs4().size() < 2)
            continue;
        const QList<uint> scalars = letters.toUcs4();
        const QString first = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.data()), 1);
        parts.append(first.toUpper() + letters.sliced(first.size()).toLower());
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

QStringList CalendarEvent::attendeeNameHints(const QStringList& attendees)
{
    QStringList hints;
    QStringList seen;
    const auto add = [&](const QString& name) {
        const QString key = name.toLower();
        if (seen.contains(key))
            return;
        seen.append(key);
        hints.append(name);
    };
    for (const QString& attendee : attendees) {
        const auto name = cleanAttendeeName(attendee);
        if (!name)
            continue;
        add(*name);
        const QStringList words = name->split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 2 && words.front().toUcs4().size() >= 3)
            add(words.front());
    }
    return hints;
}
