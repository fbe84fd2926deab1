#include "nalto/speakers/zoom_tile_parser.h"

#include <gtest/gtest.h>

TEST(ZoomTileParser, StatusWords)
{
    for (const char16_t* status : {u"Audio", u"video", u"Audio muted", u"Video off", u"Hosting", u"Host name",
                                   u"Co-host", u"Active speaker", u"Screen share on", u"No audio connected"})
        EXPECT_TRUE(ZoomTileParser::isStatus(QStringView(status))) << QString::fromUtf16(status).toStdString();
    for (const char16_t* name : {u"Audiologist", u"Alice", u"Videographer", u""})
        EXPECT_FALSE(ZoomTileParser::isStatus(QStringView(name))) << QString::fromUtf16(name).toStdString();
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
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(ZoomTileParser::displayName(QStringView(label)), QString::fromUtf8(name));
}
