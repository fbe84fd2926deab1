#pragma once
// A meeting's track in its folder of the app's data directory, for tests that need a failed meeting
// whose audio is there to transcribe again: an empty sealed file is enough for the file checks that
// decide whether Retry has something to work on.

#include "nalto/files/data_directory.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

namespace testsupport {

inline void placeTrack(const QUuid& meeting, const char* name = "remote.nlta")
{
    const QString folder = DataDirectory::sessionFolder(meeting, DataDirectory::root());
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile track(folder + u'/' + QLatin1String(name));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
}

} // namespace testsupport
