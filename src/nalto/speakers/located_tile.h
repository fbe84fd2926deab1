#pragma once
// One participant tile found in a meeting window: the name shown on it, its frame on the screen, and
// the frame of the window it lies in (set on every tile a locator returns).

#include <QRectF>
#include <QString>

#include <optional>

struct LocatedTile {
    QString name;
    QRectF frame;
    std::optional<QRectF> windowFrame;

    bool operator==(const LocatedTile&) const = default;
};
