#include "nalto/search/dictionary_filter.h"

#include <gtest/gtest.h>

TEST(DictionaryFilter, FindsLinesByTermOrHeardFormFoldedLikeSearch)
{
    const QStringList lines{"Siobhan = shivawn | she von", "Zoe", "Katie = Kady", "a = b = Von"};
    const struct {
        const char16_t* search;
        QStringList found;
    } cases[] = {
        {u"  \t\n", lines},
        {u"VON", {"Siobhan = shivawn | she von", "a = b = Von"}},
        {u"Zo\u00EB", {"Zoe"}},
        {u"kad", {"Katie = Kady"}},
        {u"\u0301", {}},
        {u"nobody", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlossaryMatcher::lines(lines, c.search), c.found) << QString::fromUtf16(c.search).toStdString();
}
