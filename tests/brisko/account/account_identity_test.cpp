#include "brisko/account/account_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

using namespace brisko;
namespace Providers = AccountProviders;

TEST(AccountProvider, RawValuesAreExact)
{
    struct Case {
        QString text;
        std::optional<AccountProvider> provider;
    };
    const QList<Case> cases{
        {"apple", AccountProvider::apple}, {"google", AccountProvider::google}, {"Apple", std::nullopt},
        {" apple", std::nullopt},          {"apple ", std::nullopt},           {"GOOGLE", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Providers::fromRaw(c.text), c.provider) << c.text.toStdString();
}

TEST(AccountProvider, NamesFollowTheListOrder)
{
    struct Case {
        AccountProvider provider;
        QString raw;
        QString display;
    };
    const QList<Case> cases{{AccountProvider::apple, "apple", "Apple"}, {AccountProvider::google, "google", "Google"}};
    ASSERT_EQ(Providers::allCases.size(), static_cast<size_t>(cases.size()));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // The Apple button comes first wherever providers are listed.
        EXPECT_EQ(Providers::allCases[static_cast<size_t>(i)], cases[i].provider);
        EXPECT_EQ(Providers::rawValue(cases[i].provider), cases[i].raw);
        EXPECT_EQ(Providers::displayName(cases[i].provider), cases[i].display);
        EXPECT_EQ(qHash(cases[i].provider, 7), qHash(cases[i].raw, 7));
    }
}

TEST(AccountProvider, IsAJsonString)
{
    EXPECT_EQ(QJsonDocument(QJsonArray{Providers::toJson(AccountProvider::google)}).toJson(QJsonDocument::Compact),
              R"(["google"])");
    struct Case {
        QJsonValue value;
        std::optional<AccountProvider> provider;
    };
    const QList<Case> cases{
        {QJsonValue("google"), AccountProvider::google},
        {QJsonValue("apple"), AccountProvider::apple},
        {QJsonValue("Google"), std::nullopt},
        {QJsonValue("github"), std::nullopt},
        {QJsonValue(1), std::nullopt},
        {QJsonValue(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Providers::fromJson(c.value), c.provider) << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
    for (AccountProvider provider : Providers::allCases)
        EXPECT_EQ(Providers::fromJson(Providers::toJson(provider)), provider);
}
