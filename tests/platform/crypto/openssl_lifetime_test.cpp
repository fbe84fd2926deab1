// OpenSSL through the exit of a program: a thread that ends after every other exit handler has run
// (as a pooled thread of the app may) still finds OpenSSL whole, in a real child process.
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(OpenSslLifetime, ServesAThreadThatEndsAtTheVeryEndOfTheExit)
{
    QProcess child;
    child.start(QStringLiteral(NALTO_OPENSSL_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(60'000)) << qPrintable(child.errorString());
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << qPrintable(errors);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(errors);
    EXPECT_EQ(QString::fromLocal8Bit(child.readAllStandardOutput()),
              QStringLiteral("worker before exit: served\nworker during exit: served\nexiting thread: served\n"))
        << qPrintable(errors);
}

} // namespace
