#include "nalto/shell/single_instance.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    const QString dir = testsupport::freshDir() + "/run";
    SingleInstance first(dir);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary) << qPrintable(first.errorText());
    QSignalSpy spy(&first, &SingleInstance::activationRequested);

    SingleInstance second(dir);
    ASSERT_EQ(second.claim(), SingleInstance::Role::Secondary);
    // The hand-over blocks, so it runs off the main thread while the first instance's loop answers.
    auto handed = QtConcurrent::run([&] { return second.handOver({"nalto://meeting/X"}); });
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_TRUE(handed.result());
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList{"nalto://meeting/X"});
}

TEST(SingleInstance, TheLockIsReleasedWhenTheFirstEnds)
{
    const QString dir = testsupport::freshDir() + "/run";
    {
        SingleInstance first(dir);
        ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    }
    SingleInstance next(dir);
    EXPECT_EQ(next.claim(), SingleInstance::Role::Primary);
}

TEST(SingleInstance, KeepsItsFolderPrivate)
{
    const QString dir = testsupport::freshDir() + "/run";
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    SingleInstance first(dir);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
