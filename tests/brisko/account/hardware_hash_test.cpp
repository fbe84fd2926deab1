#include "brisko/account/hardware_hash.h"

#include "platform/host/machine_id.h"
#include "test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace brisko;

namespace {

const QString salt = "oOHkkyZzWsp35D0K-IAdmeCfKLguk6Wh";
const QString uuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

QString sha256Hex(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(HardwareHash, HashesSaltColonUpperCaseUUID)
{
    const std::optional<QString> hash = HardwareHash::hash(salt, uuid);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 64);
    EXPECT_EQ(*hash, hash->toLower());
    // Exactly "salt:UUID": no newline, no other separator.
    EXPECT_EQ(*hash, sha256Hex((salt + ":" + uuid).toUtf8()));
    EXPECT_EQ(HardwareHash::hash(salt, uuid), hash);
    EXPECT_EQ(HardwareHash::hash(salt, uuid.toLower()), hash);
    QString otherSalt = salt;
    otherSalt[31] = 'X';
    EXPECT_NE(HardwareHash::hash(otherSalt, uuid), hash);
    EXPECT_EQ(HardwareHash::hash(salt, QString()), std::nullopt);
    EXPECT_EQ(HardwareHash::hash(salt, std::nullopt), std::nullopt);
}

TEST(HardwareHash, PlatformUUIDIsTheAppSpecificMachineID)
{
    const QString dir = testsupport::freshDir("machine-id");
    const QString id = writeFile(dir, "machine-id", "8f3a6c1e2b7d4e59a0c4d1f6e2b3a790\n");
    const std::optional<QString> platformUUID = HardwareHash::platformUUID({id});
    ASSERT_TRUE(platformUUID);
    // The app's id of that machine as upper-case UUID text, never the raw id itself.
    EXPECT_EQ(*platformUUID, "E1910E7A-B281-4FCA-9799-0EABD270B5C3");
    EXPECT_EQ(HardwareHash::platformUUID({QDir(dir).filePath("absent")}), std::nullopt);
}

// The derivation is systemd's: the machine's id for this app is what systemd-id128 prints for it.
TEST(HardwareHash, MatchesSystemdsAppSpecificMachineID)
{
    QProcess tool;
    tool.start("systemd-id128", {"machine-id", "--app-specific=" + HardwareHash::appID.toString(QUuid::Id128)});
    if (!tool.waitForStarted(10000)) {
        if (testsupport::inCi())
            FAIL() << "systemd-id128 is missing";
        GTEST_SKIP() << "systemd-id128 is missing";
    }
    ASSERT_TRUE(tool.waitForFinished(10000));
    const std::optional<QString> ours = HardwareHash::platformUUID();
    if (tool.exitCode() != 0) {
        // No machine id that systemd reads; ours may still find the D-Bus copy.
        if (!QFile::exists("/var/lib/dbus/machine-id")) {
            EXPECT_EQ(ours, std::nullopt);
        }
        return;
    }
    const QString expected = QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    ASSERT_EQ(expected.size(), 32) << expected.toStdString();
    ASSERT_TRUE(ours);
    EXPECT_EQ(QString(*ours).remove('-').toLower(), expected);
}
