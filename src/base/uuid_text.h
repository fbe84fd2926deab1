#pragma once
// UUIDs as text: the canonical upper-case form with hyphens that names files and goes on the wire,
// and a strict parser that accepts exactly 36 characters in either letter case.

#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

namespace brisko {

// "6F9619FF-8B86-D011-B42D-00C04FC964FF"
QString uuidText(const QUuid& id);

// Accepts only the 8-4-4-4-12 hexadecimal form (no braces, no "urn:uuid:", no white space).
std::optional<QUuid> parseUuid(QStringView text);

} // namespace brisko
