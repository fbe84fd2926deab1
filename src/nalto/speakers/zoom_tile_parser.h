#pragma once
// Zoom writes a participant's status next to the name in its labels ("Computer audio muted, Alice
// Smith, Host"). These pure functions tell status words from names; every comparison of people's
// names cleans the name with displayName first.

#include <QString>
#include <QStringView>

namespace ZoomTileParser {

// Whether an already trimmed label piece is one of Zoom's status words ("audio", "video off",
// "host", anything starting with "host", …).
bool isStatus(QStringView piece);

// The name part of a label: the comma-separated pieces from the first non-status piece up to the
// next status piece, joined with ", ". A label that is only status words gives an empty text.
QString displayName(QStringView label);

} // namespace ZoomTileParser
