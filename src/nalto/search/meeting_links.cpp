#include "nalto/search/meeting_links.h"

#include "base/uuid_text.h"

#include <QList>

QString meetingLink(const QUuid& id)
{
    return QStringLiteral("nalto://meeting/") + brisko::uuidText(id);
}

std::optional<QUuid> meetingID(QStringView link)
{
    const qsizetype colon = link.indexOf(u':');
    if (colon <= 0 || link.sliced(0, colon).compare(u"nalto", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QStringView rest = link.sliced(colon + 1);
    // Only the part before a query or a fragment is the link's address.
    if (const qsizetype end = rest.indexOf(u'?'); end >= 0)
        rest = rest.sliced(0, end);
    if (const qsizetype end = rest.indexOf(u'#'); end >= 0)
        rest = rest.sliced(0, end);
    if (!rest.startsWith(u"//"))
        return std::nullopt; // no host
    rest = rest.sliced(2);
    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash < 0 ? rest : rest.sliced(0, slash);
    const QStringView path = slash < 0 ? QStringView() : rest.sliced(slash);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);
    if (const qsizetype port = authority.indexOf(u':'); port >= 0)
        authority = authority.sliced(0, port);
    if (authority.compare(u"meeting", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 1)
        return std::nullopt;
    return brisko::parseUuid(parts.front());
}
