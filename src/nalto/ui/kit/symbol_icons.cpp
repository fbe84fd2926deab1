#include "nalto/ui/kit/symbol_icons.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

namespace nalto::ui {

namespace {

// Sorted by nothing in particular; a view that needs a new symbol adds its row here.
constexpr std::array table{
    SymbolIcon{"checkmark", "object-select-symbolic", ":/nalto/symbols/checkmark.svg"},
    SymbolIcon{"info.circle", "dialog-information-symbolic", ":/nalto/symbols/info.circle.svg"},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning-symbolic", ":/nalto/symbols/exclamationmark.triangle.svg"},
    SymbolIcon{"exclamationmark.triangle.fill", "dialog-warning-symbolic",
               ":/nalto/symbols/exclamationmark.triangle.fill.svg"},
    SymbolIcon{"xmark", "window-close-symbolic", ":/nalto/symbols/xmark.svg"},
    SymbolIcon{"calendar", "x-office-calendar-symbolic", ":/nalto/symbols/calendar.svg"},
    SymbolIcon{"magnifyingglass", "edit-find-symbolic", ":/nalto/symbols/magnifyingglass.svg"},
    SymbolIcon{"doc.on.doc", "edit-copy-symbolic", ":/nalto/symbols/doc.on.doc.svg"},
    SymbolIcon{"pencil", "document-edit-symbolic", ":/nalto/symbols/pencil.svg"},
    SymbolIcon{"square.and.arrow.down", "document-save-symbolic", ":/nalto/symbols/square.and.arrow.down.svg"},
    SymbolIcon{"clock.arrow.circlepath", "document-open-recent-symbolic", ":/nalto/symbols/clock.svg"},
    SymbolIcon{"person", "avatar-default-symbolic", ":/nalto/symbols/person.svg"},
    SymbolIcon{"sparkles", "starred-symbolic", ":/nalto/symbols/sparkles.svg"},
    SymbolIcon{"arrow.clockwise", "view-refresh-symbolic", ":/nalto/symbols/arrow.clockwise.svg"},
    SymbolIcon{"plus", "list-add-symbolic", ":/nalto/symbols/plus.svg"},
    SymbolIcon{"gearshape", "emblem-system-symbolic", ":/nalto/symbols/gearshape.svg"},
    SymbolIcon{"chevron.left", "go-previous-symbolic", ":/nalto/symbols/chevron.left.svg"},
    SymbolIcon{"chevron.right", "go-next-symbolic", ":/nalto/symbols/chevron.right.svg"},
    SymbolIcon{"chevron.up", "go-up-symbolic", nullptr},
    SymbolIcon{"chevron.down", "go-down-symbolic", nullptr},
    SymbolIcon{"video", "camera-web-symbolic", ":/nalto/symbols/video.svg"},
    SymbolIcon{"record.circle", "media-record-symbolic", ":/nalto/symbols/record.circle.svg"},
    SymbolIcon{"doc.text", "x-office-document-symbolic", ":/nalto/symbols/doc.text.svg"},
    SymbolIcon{"record.circle.fill", "media-record-symbolic", ":/nalto/symbols/record.circle.fill.svg"},
    SymbolIcon{"pause.circle.fill", nullptr, ":/nalto/symbols/pause.circle.fill.svg"},
    SymbolIcon{"pause.circle", nullptr, ":/nalto/symbols/pause.circle.svg"},
    SymbolIcon{"bell.slash.fill", "notifications-disabled-symbolic", ":/nalto/symbols/bell.slash.fill.svg"},
    SymbolIcon{"mic.slash.fill", "microphone-disabled-symbolic", ":/nalto/symbols/mic.slash.fill.svg"},
    SymbolIcon{"speaker.slash.fill", "audio-volume-muted-symbolic", ":/nalto/symbols/speaker.slash.fill.svg"},
    SymbolIcon{"mic.slash", "microphone-disabled-symbolic", ":/nalto/symbols/mic.slash.fill.svg"},
    SymbolIcon{"speaker.slash", "audio-volume-muted-symbolic", ":/nalto/symbols/speaker.slash.fill.svg"},
    SymbolIcon{"waveform", "audio-x-generic-symbolic", ":/nalto/symbols/waveform.svg"},
    SymbolIcon{"pause.fill", "media-playback-pause-symbolic", ":/nalto/symbols/pause.fill.svg"},
    SymbolIcon{"play.fill", "media-playback-start-symbolic", ":/nalto/symbols/play.fill.svg"},
    SymbolIcon{"stop.fill", "media-playback-stop-symbolic", ":/nalto/symbols/stop.fill.svg"},
    SymbolIcon{"clock", nullptr, ":/nalto/symbols/clock.svg"},
    SymbolIcon{"paperclip", nullptr, ":/nalto/symbols/paperclip.svg"},
    SymbolIcon{"photo", "image-x-generic-symbolic", ":/nalto/symbols/photo.svg"},
    SymbolIcon{"film", "video-x-generic-symbolic", ":/nalto/symbols/film.svg"},
    SymbolIcon{"doc.richtext", nullptr, ":/nalto/symbols/doc.richtext.svg"},
    SymbolIcon{"doc.plaintext", "text-x-generic-symbolic", ":/nalto/symbols/doc.plaintext.svg"},
    SymbolIcon{"tablecells", "x-office-spreadsheet-symbolic", ":/nalto/symbols/tablecells.svg"},
    SymbolIcon{"rectangle.on.rectangle", "x-office-presentation-symbolic", ":/nalto/symbols/rectangle.on.rectangle.svg"},
    SymbolIcon{"hourglass", nullptr, ":/nalto/symbols/hourglass.svg"},
    SymbolIcon{"text.badge.xmark", nullptr, ":/nalto/symbols/text.badge.xmark.svg"},
    SymbolIcon{"arrow.down.circle", nullptr, ":/nalto/symbols/arrow.down.circle.svg"},
    SymbolIcon{"person.crop.circle", "avatar-default-symbolic", ":/nalto/symbols/person.crop.circle.svg"},
    SymbolIcon{"globe", "globe-symbolic", ":/nalto/symbols/globe.svg"},
    SymbolIcon{"ellipsis", "view-more-horizontal-symbolic", ":/nalto/symbols/ellipsis.svg"},
    SymbolIcon{"macwindow", "window-symbolic", ":/nalto/symbols/macwindow.svg"},
    SymbolIcon{"line.3.horizontal.decrease", nullptr, ":/nalto/symbols/line.3.horizontal.decrease.svg"},
    SymbolIcon{"character.book.closed", nullptr, ":/nalto/symbols/character.book.closed.svg"},
    SymbolIcon{"text.alignleft", "format-justify-left-symbolic", ":/nalto/symbols/text.alignleft.svg"},
    SymbolIcon{"point.3.connected.trianglepath.dotted", "network-workgroup-symbolic",
               ":/nalto/symbols/point.3.connected.trianglepath.dotted.svg"},
    SymbolIcon{"powerplug", nullptr, ":/nalto/symbols/powerplug.svg"},
    SymbolIcon{"laptopcomputer", nullptr, ":/nalto/symbols/laptopcomputer.svg"},
    SymbolIcon{"cloud", nullptr, ":/nalto/symbols/cloud.svg"},
    SymbolIcon{"tray.and.arrow.down", nullptr, ":/nalto/symbols/tray.and.arrow.down.svg"},
    SymbolIcon{"arrow.triangle.2.circlepath", nullptr, ":/nalto/symbols/arrow.triangle.2.circlepath.svg"},
    SymbolIcon{"minus.circle", nullptr, ":/nalto/symbols/minus.circle.svg"},
    SymbolIcon{"checkmark.circle", nullptr, ":/nalto/symbols/checkmark.circle.svg"},
    SymbolIcon{"stethoscope", nullptr, ":/nalto/symbols/stethoscope.svg"},
    SymbolIcon{"checkmark.shield", nullptr, ":/nalto/symbols/checkmark.shield.svg"},
    SymbolIcon{"eye", nullptr, ":/nalto/symbols/eye.svg"},
    SymbolIcon{"arrow.uturn.backward", nullptr, ":/nalto/symbols/arrow.uturn.backward.svg"},
    SymbolIcon{"menubar.rectangle", nullptr, ":/nalto/symbols/menubar.rectangle.svg"},
    SymbolIcon{"person.2.wave.2.fill", "system-users-symbolic", ":/nalto/symbols/person.2.svg"},
    SymbolIcon{"xmark.octagon", nullptr, ":/nalto/symbols/xmark.octagon.svg"},
    SymbolIcon{"lightbulb", nullptr, ":/nalto/symbols/lightbulb.svg"},
    SymbolIcon{"person.2", "system-users-symbolic", ":/nalto/symbols/person.2.svg"},
    SymbolIcon{"person.2.slash", nullptr, ":/nalto/symbols/person.2.slash.svg"},
    SymbolIcon{"play.circle.fill", nullptr, ":/nalto/symbols/play.circle.fill.svg"},
    SymbolIcon{"stop.circle.fill", nullptr, ":/nalto/symbols/stop.circle.fill.svg"},
    SymbolIcon{"text.viewfinder", nullptr, ":/nalto/symbols/text.viewfinder.svg"},
};

const SymbolIcon* find(const QString& symbol)
{
    const QByteArray name = symbol.toUtf8();
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const SymbolIcon& row) { return name == row.symbol; });
    return it == table.end() ? nullptr : &*it;
}

QIcon sourceIcon(const SymbolIcon& row)
{
    if (row.themeName && QIcon::hasThemeIcon(QString::fromUtf8(row.themeName)))
        return QIcon::fromTheme(QString::fromUtf8(row.themeName));
    if (row.bundled)
        return QIcon(QString::fromUtf8(row.bundled));
    return {};
}

QPixmap renderSymbol(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio)
{
    const SymbolIcon* row = find(symbol);
    if (!row)
        return {};
    const QIcon icon = sourceIcon(*row);
    if (icon.isNull())
        return {};
    const QSize pixels = QSize(size, size) * devicePixelRatio;
    QPixmap pixmap = icon.pixmap(pixels);
    if (pixmap.isNull())
        return {};
    pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

struct RenderKey {
    QString symbol;
    QRgba64 tint;
    int size = 0;
    qreal devicePixelRatio = 1;
    QString theme;
    friend bool operator==(const RenderKey&, const RenderKey&) = default;
};

size_t qHash(const RenderKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.symbol, quint64(key.tint), key.size, key.devicePixelRatio, key.theme);
}

constexpr qsizetype maxRenderedSymbols = 512;

// Pixmaps belong to the main thread, and so does this cache; it empties as the application goes.
QHash<RenderKey, QPixmap>& renderedSymbols()
{
    static QHash<RenderKey, QPixmap> rendered;
    static const bool emptiedAtExit = [] {
        qAddPostRoutine([] { renderedSymbols().clear(); });
        return true;
    }();
    (void)emptiedAtExit;
    return rendered;
}

} // namespace

bool hasSymbol(const QString& symbol)
{
    return find(symbol) != nullptr;
}

QPixmap symbolPixmap(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio)
{
    // The views draw the same few symbols over and over (every tile of a card, every corrected turn,
    // the pencil of each hovered row): each is drawn from its icon once per tint, size, screen and
    // icon theme, and shared from then on.
    const RenderKey key{symbol, tint.rgba64(), size, devicePixelRatio, QIcon::themeName()};
    auto& cache = renderedSymbols();
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    const QPixmap pixmap = renderSymbol(symbol, tint, size, devicePixelRatio);
    if (cache.size() >= maxRenderedSymbols)
        cache.clear(); // far more than the views ever show at once: the ones in use come back
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace nalto::ui
