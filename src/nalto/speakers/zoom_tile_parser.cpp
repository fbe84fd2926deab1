#include "nalto/speakers/zoom_tile_parser.h"

#include "platform/text/unicode_text.h"

#include <QStringList>
#include <array>

namespace ZoomTileParser {

namespace {

// Two of the words end in a space that is part of the word: "audio muted" is a status, "audiologist"
// is a name.
constexpr std::array<const char16_t*, 9> statusWords{
    u"computer audio", u"phone audio", u"no audio", u"audio ", u"video ",
    u"active speaker", u"screen share", u"host",    u"co-host",
};

} // namespace

bool isStatus(QStringView piece)
{
    const QString lower = piece.toString().toLower();
    for (const char16_t* word : statusWords) {
        const QStringView status(word);
        if (lower == status.trimmed() || lower.startsWith(status))
            return true;
    }
    return false;
}

QString displayName(QStringView label)
{
    QStringList kept;
    for (const QStringView raw : label.split(u',', Qt::SkipEmptyParts)) {
        const QStringView piece = platform::text::trimmedHorizontally(raw, platform::text::Blanks::spaceAndTab);
        if (isStatus(piece)) {
            if (kept.isEmpty())
                continue;
            break;
        }
        kept.append(piece.toString());
    }
    return kept.join(QStringLiteral(", "));
}

} // namespace ZoomTileParser
