#include "brisko/updater/appcast.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace brisko::Appcast {

namespace {

const QString kNamespace = QStringLiteral("urn:brisko:appcast:1");

std::optional<AppcastItem> readEnclosure(const QXmlStreamAttributes& attributes)
{
    AppcastItem item;
    item.version = attributes.value(kNamespace, QStringLiteral("version")).toString().trimmed();
    if (!isVersion(item.version))
        return std::nullopt;
    item.url = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    if (!item.url.isValid() || item.url.isRelative() || item.url.host().isEmpty())
        return std::nullopt;
    bool ok = false;
    item.length = attributes.value(QStringLiteral("length")).toLongLong(&ok);
    if (!ok || item.length <= 0)
        return std::nullopt;
    const QByteArray signature = attributes.value(kNamespace, QStringLiteral("edSignature")).toLatin1().trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return std::nullopt;
    item.signature = decoded.decoded;
    return item;
}

} // namespace

Result<QList<AppcastItem>, UpdateError> parse(const QByteArray& document)
{
    const UpdateError notAFeed{UpdateError::Kind::feedUnreadable,
                               QStringLiteral("The update feed couldn't be read.")};
    QXmlStreamReader reader(document);
    QList<AppcastItem> items;
    bool sawRss = false;
    int itemDepth = 0;
    std::optional<AppcastItem> current;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!sawRss) {
                if (reader.name() != u"rss")
                    return fail(notAFeed);
                sawRss = true;
            } else if (reader.name() == u"item" && reader.namespaceUri().isEmpty()) {
                ++itemDepth;
                current.reset();
            } else if (itemDepth > 0 && reader.name() == u"enclosure" && reader.namespaceUri().isEmpty()
                       && !current) {
                current = readEnclosure(reader.attributes());
            }
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == u"item" && reader.namespaceUri().isEmpty() && itemDepth > 0) {
                --itemDepth;
                if (current)
                    items << *current;
                current.reset();
            }
            break;
        case QXmlStreamReader::DTD:
            // The feed is plain RSS; a document type could declare entities that expand without bound.
            return fail(notAFeed);
        default:
            break;
        }
    }
    if (reader.hasError() || !sawRss)
        return fail(notAFeed);
    return items;
}

bool isVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return pattern.match(text).hasMatch();
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 l = i < left.size() ? left[i].toLongLong() : 0;
        const qint64 r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> newest(const QList<AppcastItem>& items)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

} // namespace brisko::Appcast
