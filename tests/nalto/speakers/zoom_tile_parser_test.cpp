#include "nalto/speakers/zoom_tile_parser.h"

#include <gtest/gtest.h>

TEST(ZoomTileParser, StatusWords)
{
    for (const char16_t* status : {u"Audio", u"video", u"Audio muted", u"Video off", u"Host", u"Host name",
                                   u"Host (me)", u"host,", u"Co-host", u"co-host: Bo", u"Active speaker",
                                   u"Screen share on", u"No audio connected"})
        EXPECT_TRUE(ZoomTileParser::isStatus(QStringView(status))) << QString::fromUtf16(status).toStdString();
    // Names that begin with the letters of a role are names.
    for (const char16_t* name : {u"Audiologist", u"Alice", u"Videographer", u"", u"Hostetler", u"Hosting Team",
                                 u"Hosting", u"Co-hostess"})
        EXPECT_FALSE(ZoomTileParser::isStatus(QStringView(name))) << QString::fromUtf16(name).toStdString();
}

TEST(ZoomTileParser, TilesAreANameFollowedByStatuses)
{
    using Tile = ZoomTileParser::Tile;
    const struct {
        const char16_t* description;
        std::optional<Tile> tile;
    } cases[] = {
        {u"Alice Smith, Computer audio muted, Video off", Tile{"Alice Smith", true, false}},
        {u"Alice Smith, Active speaker, Video on", Tile{"Alice Smith", false, true}},
        {u"Bob, No audio connected", Tile{"Bob", true, false}},
        {u"Smith, Alice, Computer audio muted", Tile{"Smith, Alice", true, false}},
        {u"Alice, Host, Bob", Tile{"Alice", false, false}}, // every piece after the first status is one
        {u"Hostetler, Video on", Tile{"Hostetler", false, false}},
        {u"Hosting Team, Active speaker", Tile{"Hosting Team", false, true}},
        {u"\tAlice Smith ,, Phone audio muted", Tile{"Alice Smith", true, false}},
        {u"Alice, Active speaker here", Tile{"Alice", false, false}}, // "active speaker" only exactly
        {u"Active speaker, Alice", std::nullopt},
        {u"Host name, Video on", std::nullopt},
        {u"Alice Smith", std::nullopt},
        {u" , Video on", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomTileParser::tile(QStringView(c.description)), c.tile)
            << QString::fromUtf16(c.description).toStdString();
}

TEST(ZoomTileParser, DisplayNameKeepsTheNamePiecesOnly)
{
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"Computer audio muted, Alice Smith, Host", "Alice Smith"},
        {u"Alice Smith", "Alice Smith"},
        {u"  Alice Smith\t", "Alice Smith"},
        {u"Video on", ""},
        {u"Smith, Alice, Computer audio muted", "Smith, Alice"},
        {u"Alice, Host, Bob", "Alice"},
        // A name that begins like a role is a name, not an empty key.
        {u"Hostetler", "Hostetler"},
        {u"Hosting Team, Video on", "Hosting Team"},
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(ZoomTileParser::displayName(QStringView(label)), QString::fromUtf8(name));
}
