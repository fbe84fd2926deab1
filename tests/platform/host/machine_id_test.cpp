#include "platform/host/machine_id.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

const QUuid expectedID{QStringLiteral("8f3a6c1e-2b7d-4e59-a0c4-d1f6e2b3a790")};

} // namespace

TEST(MachineID, ReadsOnlyAWholeID)
{
    struct Case {
        const char* what;
        QByteArray content;
        bool read;
    };
    const QList<Case> cases{
        {"with its line feed", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a790\n", true},
        {"without a line feed", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a790", true},
        {"in upper case", "8F3A6C1E2B7D4E59A0C4D1F6E2B3A790\n", true},
        {"empty", "", false},
        {"unset", "uninitialized\n", false},
        {"all zero", "00000000000000000000000000000000\n", false},
        {"one digit short", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a79\n", false},
        {"a digit too many", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a7904\n", false},
        {"with hyphens", "8f3a6c1e-2b7d-4e59-a0c4-d1f6e2b3a790\n", false},
        {"not hexadecimal", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a79z\n", false},
        {"two lines", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a790\n\n", false},
    };
    const QString dir = testsupport::freshDir("machine-id");
    for (const Case& c : cases) {
        const QString path = writeFile(dir, "machine-id", c.content);
        EXPECT_EQ(platform::machineID({path}), c.read ? std::optional<QUuid>(expectedID) : std::nullopt) << c.what;
    }
}

TEST(MachineID, FallsBackToTheSecondFile)
{
    const QString dir = testsupport::freshDir("machine-id-fallback");
    const QString absent = QDir(dir).filePath("absent");
    const QString empty = writeFile(dir, "empty", "");
    const QString other = writeFile(dir, "dbus", "0123456789abcdef0123456789abcdef\n");
    const QUuid otherID{QStringLiteral("01234567-89ab-cdef-0123-456789abcdef")};
    EXPECT_EQ(platform::machineID({absent, other}), otherID);
    EXPECT_EQ(platform::machineID({empty, other}), otherID);
    EXPECT_EQ(platform::machineID({absent, empty}), std::nullopt);
    EXPECT_EQ(platform::appSpecificMachineID(QUuid::createUuid(), {absent, empty}), std::nullopt);
}

TEST(MachineID, AppSpecificIDsDifferByAppAndHideTheMachineID)
{
    const QString dir = testsupport::freshDir("machine-id-app");
    const QString path = writeFile(dir, "machine-id", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a790\n");
    const QUuid app1{QStringLiteral("587d734c-4804-4dd7-8a4c-8fde5e7ab11b")};
    const QUuid app2{QStringLiteral("587d734c-4804-4dd7-8a4c-8fde5e7ab11c")};
    const std::optional<QUuid> id1 = platform::appSpecificMachineID(app1, {path});
    const std::optional<QUuid> id2 = platform::appSpecificMachineID(app2, {path});
    ASSERT_TRUE(id1 && id2);
    EXPECT_NE(*id1, *id2);
    EXPECT_NE(*id1, expectedID);
    // HMAC-SHA-256 keyed by the machine id over the app id, as systemd derives it.
    EXPECT_EQ(id1, QUuid(QStringLiteral("e1910e7a-b281-4fca-9799-0eabd270b5c3")));
    // Marked as a random (version 4, variant 1) UUID.
    EXPECT_EQ(id1->version(), QUuid::Random);
    EXPECT_EQ(id1->variant(), QUuid::DCE);
}
