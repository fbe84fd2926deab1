#include "nalto/ui/state/time_zone_watch.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using nalto::ui::TimeZoneWatch;

namespace {

class ZoneFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* zone : {"Berlin", "Tokyo"}) {
            QFile file(dir.filePath(QString::fromUtf8(zone)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("TZif ") + zone);
        }
        ASSERT_TRUE(QFile::link(dir.filePath("Berlin"), zoneFile));
    }

    // What setting the zone does: a new link beside the old one, renamed over it.
    void pointTo(const QString& zone)
    {
        const QString fresh = dir.filePath(QStringLiteral("localtime.new"));
        ASSERT_TRUE(QFile::link(dir.filePath(zone), fresh));
        ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(zoneFile).constData()), 0);
    }

    // Runs the event loop until the watch has taken in a report of the folder that came after
    // everything done there so far. The reports are read on this thread, so a report delivered after
    // this call began saw every earlier change of the folder; a new file of no interest is the marker
    // (a folder reports files made, not files written).
    bool caughtUp(TimeZoneWatch& watch)
    {
        auto* watcher = watch.findChild<QFileSystemWatcher*>();
        if (!watcher)
            return false;
        QSignalSpy reported(watcher, &QFileSystemWatcher::directoryChanged);
        QFile marker(dir.filePath(QStringLiteral("marker-%1").arg(++markers)));
        if (!marker.open(QIODevice::NewOnly))
            return false;
        marker.close();
        return reported.wait(20000);
    }

    int markers = 0;

    QDir dir{testsupport::freshDir()};
    QString zoneFile = dir.filePath(QStringLiteral("localtime"));
};

TEST_F(ZoneFolder, AReplacedLinkIsAChange)
{
    TimeZoneWatch watch(zoneFile);
    QSignalSpy changed(&watch, &TimeZoneWatch::changed);
    pointTo(QStringLiteral("Tokyo"));
    EXPECT_TRUE(changed.wait(5000));
    ASSERT_TRUE(caughtUp(watch)); // the folder reports the new link and the rename: still one change
    EXPECT_EQ(changed.count(), 1);

    // And again: the watch follows the new link.
    pointTo(QStringLiteral("Berlin"));
    EXPECT_TRUE(changed.wait(5000));
}

TEST_F(ZoneFolder, OtherFilesInTheFolderSayNothing)
{
    TimeZoneWatch watch(zoneFile);
    QSignalSpy changed(&watch, &TimeZoneWatch::changed);
    QFile other(dir.filePath(QStringLiteral("adjtime")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("0.0 0 0.0\n");
    other.close();
    ASSERT_TRUE(caughtUp(watch));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ZoneFolder, AZoneFileWrittenInPlaceIsAChange)
{
    QFile::remove(zoneFile);
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("Berlin")), zoneFile));
    TimeZoneWatch watch(zoneFile);
    QSignalSpy changed(&watch, &TimeZoneWatch::changed);
    QFile file(zoneFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("TZif Tokyo, a longer zone");
    file.close();
    EXPECT_TRUE(changed.wait(5000));
}

} // namespace
