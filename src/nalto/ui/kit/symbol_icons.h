#pragma once
// The one table from the symbol names the views use ("checkmark", "info.circle") to icons: the
// desktop's icon theme where a symbolic icon of the same meaning exists, else an SVG of our own in the
// app's resources. Icons are monochrome and drawn in the tint the view asks for.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace nalto::ui {

struct SymbolIcon {
    const char* symbol;    // the name views ask for
    const char* themeName; // a freedesktop symbolic icon name, or nullptr
    const char* bundled;   // the SVG in the resources (":/nalto/symbols/…"), or nullptr
};

// Whether the table knows the symbol.
bool hasSymbol(const QString& symbol);

// The symbol `size` logical pixels square, for a screen of `devicePixelRatio`, every drawn pixel in
// `tint` (its alpha kept). A null pixmap for a symbol the table does not know.
QPixmap symbolPixmap(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio = 1.0);

} // namespace nalto::ui
