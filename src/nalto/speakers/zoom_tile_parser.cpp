#include "nalto/speakers/zoom_tile_parser.h"

#include "platform/text/unicode_text.h"

#include <QStringList>
#include <array>

namespace ZoomTileParser {

namespace {

// Two of the words end in a space that is part of the word: "audio muted" is a status, "audiologist"
// is a name.
constexpr std::array<const char16_t*, 7> statusWords{
    u"computer audio", u"phone audio", u"no audio", u"audio ", u"video ", u"active speaker", u"screen share",
};
// Roles, which begin many a name too: a status only as a word of their own.
constexpr std::array<const char16_t*, 2> roleWords{u"host", u"co-host"};

QStringView trimmed(QStringView piece)
{
    return platform::text::trimmedHorizontally(piece, platform::text::Blanks::spaceAndTab);
}

} // namespace

bool isStatus(QStringView piece)
{
    const QString lower = piece.toString().toLower();
    for (const char16_t* word : statusWords) {
        const QStringView status(word);
        if (lower == status.trimmed() || lower.startsWith(status))
            return true;
    }
    for (const char16_t* word : roleWords) {
        const QStringView role(word);
        if (lower == role)
            return true;
        if (lower.startsWith(role)) {
            const QChar next = lower.at(role.size());
            if (next.isSpace() || next.isPunct())
                return true;
        }
    }
    return false;
}

std::optional<Tile> tile(QStringView description)
{
    QStringList names;
    QStringList statuses;
    for (const QStringView raw : description.split(u',', Qt::SkipEmptyParts)) {
        const QStringView piece = trimmed(raw);
        if (!statuses.isEmpty() || isStatus(piece))
            statuses.append(piece.toString().toLower());
        else
            names.append(piece.toString());
    }
    if (names.isEmpty() || statuses.isEmpty() || names.first().isEmpty())
        return std::nullopt;
    Tile result{names.join(QStringLiteral(", ")), false, false};
    for (const QString& status : statuses) {
        result.muted = result.muted || status.endsWith(u"audio muted") || status.startsWith(u"no audio");
        result.activeSpeaker = result.activeSpeaker || status == u"active speaker";
    }
    return result;
}

QString displayName(QStringView label)
{
    QStringList kept;
    for (const QStringView raw : label.split(u',', Qt::SkipEmptyParts)) {
        const QStringView piece = trimmed(raw);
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
