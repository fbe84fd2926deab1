// The release script and the updater agree: what tools/sign-release signs and writes into the feed,
// the updater reads and verifies.
#include "brisko/updater/appcast.h"
#include "brisko/updater/archive_check.h"

#include "release_archive.h"
#include "test_env.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace brisko;

namespace {

struct ScriptRun {
    int exitCode = -1;
    QByteArray out;
};

ScriptRun signRelease(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(NALTO_SIGN_RELEASE), arguments);
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

class SignRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ScriptRun made = signRelease({QStringLiteral("keygen"), key});
        ASSERT_EQ(made.exitCode, 0);
        publicKey = QString::fromLatin1(made.out.trimmed());
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive);
    }

    QString dir = testsupport::freshDir(QStringLiteral("release"));
    QString key = dir + QStringLiteral("/key.pem");
    QString archivePath = dir + QStringLiteral("/nalto-0.2.0-linux-x86_64.tar.gz");
    QByteArray archive = updatertest::tarGz(updatertest::installTree(QStringLiteral("0.2.0")));
    QString publicKey;
};

TEST_F(SignRelease, TheFeedItemItWritesVerifiesInTheUpdater)
{
    ASSERT_TRUE(ed25519PublicKey(publicKey).has_value()) << qPrintable(publicKey);
    EXPECT_EQ(signRelease({QStringLiteral("public-key"), key}).out.trimmed(), publicKey.toLatin1());
    EXPECT_EQ(QFile(key).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions()) << "private to its owner";

    const ScriptRun signed_ = signRelease({QStringLiteral("sign"), key, archivePath, QStringLiteral("0.2.0"),
                                     QStringLiteral("https://127.0.0.1/nalto-0.2.0-linux-x86_64.tar.gz")});
    ASSERT_EQ(signed_.exitCode, 0);
    const auto items = Appcast::parse(R"(<rss version="2.0" xmlns:brisko="urn:brisko:appcast:1"><channel>)" + signed_.out
                                      + "</channel></rss>");
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1) << signed_.out.constData();
    const AppcastItem& item = items->at(0);
    EXPECT_EQ(item.version, QStringLiteral("0.2.0"));
    EXPECT_EQ(item.length, archive.size());
    EXPECT_EQ(item.url, QUrl(QStringLiteral("https://127.0.0.1/nalto-0.2.0-linux-x86_64.tar.gz")));
    EXPECT_TRUE(checkArchive(archivePath, item.length, item.signature, *ed25519PublicKey(publicKey)).ok());

    updatertest::SigningKey otherKey;
    EXPECT_FALSE(checkArchive(archivePath, item.length, item.signature, otherKey.publicKey()).ok());
}

TEST_F(SignRelease, RefusesWhatTheUpdaterWouldRefuse)
{
    const QString url = QStringLiteral("https://127.0.0.1/a.tar.gz");
    const QList<QStringList> refused{
        {QStringLiteral("sign"), key, archivePath, QStringLiteral("0.2.0"), QStringLiteral("http://127.0.0.1/a.tar.gz")},
        {QStringLiteral("sign"), key, archivePath, QStringLiteral("0.2.0-beta"), url},
        {QStringLiteral("sign"), key, archivePath, QStringLiteral("0.2.0"), url + QStringLiteral("?a=1&b=2")},
        {QStringLiteral("keygen"), key}, // never overwrites a key
        {QStringLiteral("sign"), key, archivePath},
    };
    for (const QStringList& arguments : refused) {
        const ScriptRun run = signRelease(arguments);
        EXPECT_NE(run.exitCode, 0) << qPrintable(arguments.join(u' '));
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
