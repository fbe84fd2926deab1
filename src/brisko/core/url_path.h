#pragma once
// Request addresses below a service's base address.

#include <QString>
#include <QUrl>

namespace brisko {

// `base` with `path` appended as path components: "https://host/api" and "v1/x" give
// "https://host/api/v1/x"; the base's query and fragment stay.
QUrl appendingPath(const QUrl& base, const QString& path);

} // namespace brisko
