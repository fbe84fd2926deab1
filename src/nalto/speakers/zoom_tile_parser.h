#pragma once
// Zoom writes a participant's status next to the name in its labels ("Computer audio muted, Alice
// Smith, Host") and describes each video tile as the name followed by statuses ("Alice Smith,
// Computer audio muted, Video off"). These pure functions tell status words from names and read a
// tile's description; every comparison of people's names cleans the name with displayName first.

#include <QString>
#include <QStringView>

#include <optional>

namespace ZoomTileParser {

// One participant's video tile as its description tells it.
struct Tile {
    QString name;
    bool muted = false;         // its audio is muted or absent
    bool activeSpeaker = false; // it carries the status "active speaker"

    bool operator==(const Tile&) const = default;
};

// Whether an already trimmed label piece is one of Zoom's status words: "audio", "video" alone or
// followed by a space ("video off"), "computer audio…", "phone audio…", "no audio…", "active
// speaker…", "screen share…"; "host" and "co-host" alone or followed by a space or punctuation
// ("Host name", "Host (me)"), so that "Hostetler" and "Hosting Team" stay names.
bool isStatus(QStringView piece);

// A tile's description: the comma-separated pieces (spaces and tabs trimmed, empty ones dropped)
// before the first status piece are the name, joined with ", "; every piece from the first status
// on is a status. Nothing when there is no name piece or no status piece.
std::optional<Tile> tile(QStringView description);

// The name part of a label: the comma-separated pieces from the first non-status piece up to the
// next status piece, joined with ", ". A label that is only status words gives an empty text.
QString displayName(QStringView label);

} // namespace ZoomTileParser
