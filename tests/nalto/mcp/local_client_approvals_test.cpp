// The allowed local AI apps in a real keyring (the private gnome-keyring of the test process).

#include "nalto/mcp/local_client_approvals.h"

#include "platform/keychain/secret_items.h"
#include "services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using Client = LocalClientApprovals::Client;

namespace {

const brisko::Keychain keychain(QStringLiteral("app.nalto.test.approvals"));

Client app(std::optional<QString> id, const QString& name, const QString& path)
{
    return Client{std::move(id), name, path};
}

class Approvals : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        keychain.remove(LocalClientApprovals::account);
    }
    void TearDown() override { keychain.remove(LocalClientApprovals::account); }

    static LocalClientApprovals loaded()
    {
        auto list = LocalClientApprovals::load(keychain);
        EXPECT_TRUE(list.ok());
        return list.ok() ? list.value() : LocalClientApprovals{};
    }
};

} // namespace

TEST_F(Approvals, NoItemIsNoAppAllowed)
{
    EXPECT_TRUE(loaded().clients.isEmpty());
    EXPECT_FALSE(loaded().contains(app("com.example.Chat", "Chat", "/app/bin/chat")));
}

TEST_F(Approvals, ADamagedItemReadsAsNoAppAllowedAndIsOverwrittenByTheNextSave)
{
    const QList<QByteArray> damaged{
        "not json",
        R"({"name":"Chat","path":"/usr/bin/chat"})",           // not an array
        R"([{"name":"Chat"}])",                                // no path
        R"([{"path":"/usr/bin/chat"}])",                       // no name
        R"([{"name":"Chat","path":"/usr/bin/chat"}, 7])",      // one entry that is no client
        QByteArray("\xff\xfe\x00", 3),                         // not UTF-8
    };
    for (const QByteArray& data : damaged) {
        keychain.remove(LocalClientApprovals::account);
        ASSERT_EQ(platform::SecretItems::add(keychain.service, LocalClientApprovals::account, "x", data),
                  platform::KeychainStatus::success);
        EXPECT_TRUE(loaded().clients.isEmpty()) << data.constData();
    }
    LocalClientApprovals list;
    list.add(app(std::nullopt, "Chat", "/usr/bin/chat"));
    ASSERT_TRUE(list.save(keychain).ok());
    EXPECT_EQ(loaded(), list);
}

TEST_F(Approvals, StoresTheAppIdOnlyWhenThereIsOne)
{
    LocalClientApprovals list;
    list.add(app(std::nullopt, "Terminal AI", "/home/ana/bin/ai"));
    list.add(app("com.example.Chat", "Chat", "/var/lib/flatpak/app/com.example.Chat/bin/chat"));
    ASSERT_TRUE(list.save(keychain).ok());

    const QJsonArray stored = QJsonDocument::fromJson(keychain.read(LocalClientApprovals::account).value()->toUtf8()).array();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_FALSE(stored[0].toObject().contains("bundleIdentifier"));
    EXPECT_EQ(stored[1].toObject().value("bundleIdentifier").toString(), "com.example.Chat");
    EXPECT_EQ(loaded(), list);
}

TEST_F(Approvals, AnAppIsKnownByItsIdElseItsPath)
{
    struct Case {
        const char* what;
        Client allowed;
        Client asking;
        bool same;
    };
    const Case cases[] = {
        {"same id, new path and name", app("com.example.Chat", "Chat", "/opt/chat"),
         app("com.example.Chat", "Chat 2", "/usr/bin/chat"), true},
        {"same path, new name", app(std::nullopt, "ai", "/usr/bin/ai"), app(std::nullopt, "AI", "/usr/bin/ai"), true},
        {"moved without an id", app(std::nullopt, "ai", "/usr/bin/ai"), app(std::nullopt, "ai", "/usr/local/bin/ai"),
         false},
        {"path differs only in case", app(std::nullopt, "ai", "/usr/bin/ai"), app(std::nullopt, "ai", "/usr/bin/AI"),
         false},
        // An id is compared with a key taken from a path too.
        {"id equal to a stored path", app(std::nullopt, "x", "com.example.Chat"), app("com.example.Chat", "Chat", "/x"),
         true},
        {"canonically equivalent paths", app(std::nullopt, "Caf\u00e9", "/opt/Caf\u00e9/bin"),
         app(std::nullopt, "Cafe", "/opt/Cafe\u0301/bin"), true},
    };
    for (const Case& c : cases) {
        LocalClientApprovals list;
        list.add(c.allowed);
        EXPECT_EQ(list.contains(c.asking), c.same) << c.what;
    }
}

TEST_F(Approvals, AllowingAgainReplacesTheEntryAtTheEndAndRemovingTakesEveryMatch)
{
    LocalClientApprovals list;
    list.add(app("com.example.Chat", "Chat", "/opt/chat"));
    list.add(app(std::nullopt, "ai", "/usr/bin/ai"));
    list.add(app("com.example.Chat", "Chat", "/opt/chat"));
    EXPECT_EQ(list.clients.size(), 2) << "allowing the same app twice leaves one entry";

    list.add(app("com.example.Chat", "Chat Pro", "/usr/bin/chat"));
    ASSERT_EQ(list.clients.size(), 2);
    EXPECT_EQ(list.clients.last(), app("com.example.Chat", "Chat Pro", "/usr/bin/chat"));
    EXPECT_EQ(list.clients.first(), app(std::nullopt, "ai", "/usr/bin/ai"));

    // A moved app without an id is a new one; the old entry stays until removed.
    list.add(app(std::nullopt, "ai", "/usr/local/bin/ai"));
    EXPECT_EQ(list.clients.size(), 3);

    // An entry found by id goes even when its name and path differ from the stored ones.
    list.remove(app("com.example.Chat", "Other", "/elsewhere"));
    EXPECT_FALSE(list.contains(app("com.example.Chat", "Chat Pro", "/usr/bin/chat")));
    EXPECT_EQ(list.clients,
              (QList<Client>{app(std::nullopt, "ai", "/usr/bin/ai"), app(std::nullopt, "ai", "/usr/local/bin/ai")}));

    list.remove(app(std::nullopt, "nobody", "/nowhere"));
    EXPECT_EQ(list.clients.size(), 2);
}

TEST_F(Approvals, ChangesReachTheKeyringOnlyWhenSaved)
{
    LocalClientApprovals list;
    list.add(app(std::nullopt, "ai", "/usr/bin/ai"));
    ASSERT_TRUE(list.save(keychain).ok());
    list.add(app("com.example.Chat", "Chat", "/opt/chat"));
    list.remove(app(std::nullopt, "ai", "/usr/bin/ai"));
    EXPECT_EQ(loaded().clients, QList<Client>{app(std::nullopt, "ai", "/usr/bin/ai")});

    // Another process reads what was saved.
    ASSERT_TRUE(list.save(keychain).ok());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto read = LocalClientApprovals::load(keychain);
            std::exit(read.ok() && read.value().clients == QList<Client>{app("com.example.Chat", "Chat", "/opt/chat")}
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ApprovalsDeathTest, AnUnreachableKeyringIsAnErrorNotAnEmptyList)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
            const auto read = LocalClientApprovals::load(keychain);
            std::exit(!read.ok() && read.error().kind == brisko::KeychainError::Kind::readFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
