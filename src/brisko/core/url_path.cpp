#include "brisko/core/url_path.h"

namespace brisko {

QUrl appendingPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = base.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + path, QUrl::TolerantMode);
    return url;
}

} // namespace brisko
