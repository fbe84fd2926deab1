#include "brisko/updater/appcast.h"

#include <gtest/gtest.h>

using namespace brisko;

namespace {

const QByteArray signature64 = QByteArray(64, 's').toBase64();

QByteArray enclosure(const QByteArray& attributes)
{
    return "<item><title>x</title><enclosure " + attributes + "/></item>";
}

QByteArray feed(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:brisko="urn:brisko:appcast:1"><channel><title>Nalto</title>)"
           + items + "</channel></rss>";
}

QByteArray item(const QByteArray& version, const QByteArray& url = "https://example.test/a.tar.gz",
                const QByteArray& length = "100", const QByteArray& signature = signature64)
{
    return enclosure("url=\"" + url + "\" length=\"" + length + "\" type=\"application/gzip\" brisko:version=\"" + version
                     + "\" brisko:edSignature=\"" + signature + "\"");
}

TEST(Appcast, ReadsEveryFieldOfAnItem)
{
    const auto items = Appcast::parse(feed(item("0.2.0", "https://example.test/n-0.2.0.tar.gz", "4096")));
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->at(0), (AppcastItem{QStringLiteral("0.2.0"), QUrl(QStringLiteral("https://example.test/n-0.2.0.tar.gz")),
                                         4096, QByteArray(64, 's')}));
}

// Each row is one item that must be left out while the feed still reads.
struct BadItem {
    const char* what;
    QByteArray item;
};

class AppcastLeavesOut : public ::testing::TestWithParam<BadItem> {};

TEST_P(AppcastLeavesOut, AnItemThatDoesNotRead)
{
    const auto items = Appcast::parse(feed(GetParam().item + item("0.3.0")));
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1) << GetParam().what;
    EXPECT_EQ(items->at(0).version, QStringLiteral("0.3.0"));
}

INSTANTIATE_TEST_SUITE_P(
    Items, AppcastLeavesOut,
    ::testing::Values(
        BadItem{"no version", enclosure("url=\"https://e.test/a\" length=\"1\" brisko:edSignature=\"" + signature64 + "\"")},
        BadItem{"version in no namespace",
                enclosure("url=\"https://e.test/a\" length=\"1\" version=\"0.4.0\" brisko:edSignature=\"" + signature64 + "\"")},
        BadItem{"version with letters", item("0.4.0-beta")},
        BadItem{"five-part version", item("1.2.3.4.5")},
        BadItem{"relative address", item("0.4.0", "/a.tar.gz")},
        BadItem{"zero length", item("0.4.0", "https://e.test/a", "0")},
        BadItem{"negative length", item("0.4.0", "https://e.test/a", "-5")},
        BadItem{"length not a number", item("0.4.0", "https://e.test/a", "12kB")},
        BadItem{"signature too short", item("0.4.0", "https://e.test/a", "1", QByteArray(63, 's').toBase64())},
        BadItem{"signature not base64", item("0.4.0", "https://e.test/a", "1", "!!!!")},
        BadItem{"no enclosure", "<item><title>0.4.0</title></item>"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Appcast, RefusesWhatIsNotAFeed)
{
    for (const QByteArray& document :
         {QByteArray("<html><body>Not found</body></html>"), QByteArray("not xml at all"),
          feed(item("0.2.0")).left(120),
          // A document type could declare entities that expand without bound.
          QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaa\">]><rss><channel/></rss>")}) {
        const auto items = Appcast::parse(document);
        ASSERT_FALSE(items.ok()) << document.constData();
        EXPECT_EQ(items.error().kind, UpdateError::Kind::feedUnreadable);
    }
}

TEST(Appcast, ComparesVersionsPartByPart)
{
    struct Row {
        const char* a;
        const char* b;
        int order;
    };
    for (const Row& row : {Row{"0.2.0", "0.1.0", 1}, Row{"0.10.0", "0.9.0", 1}, Row{"1.0", "1.0.0", 0},
                           Row{"1.0.1", "1.0", 1}, Row{"2", "10", -1}, Row{"0.1.0", "0.1.0", 0}}) {
        const int order = Appcast::compareVersions(QString::fromLatin1(row.a), QString::fromLatin1(row.b));
        EXPECT_EQ((order > 0) - (order < 0), row.order) << row.a << " vs " << row.b;
        EXPECT_EQ((Appcast::compareVersions(QString::fromLatin1(row.b), QString::fromLatin1(row.a)) > 0) -
                      (Appcast::compareVersions(QString::fromLatin1(row.b), QString::fromLatin1(row.a)) < 0),
                  -row.order);
    }
}

TEST(Appcast, NewestIsTheHighestVersionWhereverItStands)
{
    const auto items = Appcast::parse(feed(item("0.9.0") + item("0.10.0") + item("0.2.0")));
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(Appcast::newest(*items)->version, QStringLiteral("0.10.0"));
    EXPECT_FALSE(Appcast::newest({}).has_value());
}

} // namespace
