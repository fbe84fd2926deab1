#pragma once
// The update feed: an RSS document whose items each offer one version as an enclosure with the archive's
// address, its length in bytes, the version text and an Ed25519 signature over the archive (base64):
//
//   <rss version="2.0" xmlns:brisko="urn:brisko:appcast:1"><channel><item>
//     <title>Nalto 0.2.0</title>
//     <enclosure url="https://…/nalto-0.2.0-linux-x86_64.tar.gz" length="1234"
//                type="application/gzip" brisko:version="0.2.0" brisko:edSignature="…"/>
//   </item></channel></rss>
//
// Versions are dotted numbers ("0.2.0"); they compare part by part, a missing part counting as 0.

#include "base/result.h"
#include "brisko/updater/update_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace brisko {

struct AppcastItem {
    QString version;
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // the 64 raw bytes of the Ed25519 signature
    bool operator==(const AppcastItem&) const = default;
};

namespace Appcast {

// The items of a feed, in the feed's order. An item whose enclosure lacks a field, or whose version,
// length or signature does not read, is left out; a document that is not an RSS feed fails.
Result<QList<AppcastItem>, UpdateError> parse(const QByteArray& document);

// Whether the text is a version the feed may give: one to four dot-separated runs of digits.
bool isVersion(const QString& text);
// Negative, zero or positive as a is older than, the same as or newer than b (both valid versions).
int compareVersions(const QString& a, const QString& b);

// The item of the newest version (the first of equals); none for no items.
std::optional<AppcastItem> newest(const QList<AppcastItem>& items);

} // namespace Appcast

} // namespace brisko
