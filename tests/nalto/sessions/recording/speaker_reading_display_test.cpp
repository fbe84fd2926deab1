// The reader a recording starts on a private display with openbox and the accessibility bus: a Zoom
// call with visual reading on gets the reader that watches the window, through the app's own
// environment, and what it reports is the fixture window's lit rings and tiles.
#include "nalto/sessions/recording/speaker_reading.h"

#include "atspi_fixture_app.h"
#include "nalto/capture/meeting_profiles.h"
#include "nalto/speakers/accessibility_tree.h"
#include "nalto/speakers/speaker_readers.h"
#include "nalto/speakers/visual_speaker_source.h"
#include "nalto/speakers/zoom_tiles.h"
#include "reader_reports.h"
#include "services.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace {

const QStringList people{"Anna Lind", "Bo Ek", "Cleo Berg", "Dan Holm"};

// Four tiles of 200 × 120, two by two, each described as its participant with video on.
std::unique_ptr<FixtureApp> zoomWindow()
{
    QJsonArray tiles;
    for (int i = 0; i < people.size(); ++i) {
        QJsonObject tile = fixtureNode("tabgroup", QString(), 10 + (i % 2) * 210, 10 + (i / 2) * 130, 200, 120);
        tile.insert("description", people[i] + QStringLiteral(", Video on"));
        tiles.append(tile);
    }
    return std::make_unique<FixtureApp>("zoom", QJsonObject{{"title", "Zoom Meeting"}, {"x", 30}, {"y", 30},
                                                            {"width", 450}, {"height", 290}, {"children", tiles}});
}

void light(FixtureApp& app, const QString& name, bool on)
{
    app.send(QStringLiteral("light %1, Video on\t%2").arg(name, on ? "on" : "off").toUtf8());
}

// Whether `done` holds within 20 s, asked every 50 ms.
bool within(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 20000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

TEST(SpeakerReadingOnADisplay, AZoomCallWithVisualReadingGetsTheWindowReaderAndItsEvents)
{
    NALTO_NEED_SERVICE(testsupport::display());
    NALTO_NEED_SERVICE(testsupport::windowManager());
    NALTO_NEED_SERVICE(testsupport::atspi());
    const auto app = zoomWindow();
    const auto tree = std::make_shared<AtspiTree>();
    const auto zoom = meetingAppNamed(QStringLiteral("Zoom"));
    ASSERT_TRUE(within([&] {
        return std::async(std::launch::async, [&] { return ZoomTiles::readTiles(*tree, zoom).size(); }).get()
               == size_t(people.size());
    })) << "the fixture's tiles on the bus";
    light(*app, "Bo Ek", true);

    // As the app asks: both checks off the main thread, then the choice on it.
    SpeakerReading::Environment environment = SpeakerReading::busEnvironment();
    const bool allowed = std::async(std::launch::async, environment.screenCaptureAllowed).get();
    const bool trusted = std::async(std::launch::async, environment.accessibilityTrusted).get();
    ASSERT_TRUE(allowed);
    ASSERT_TRUE(trusted);
    environment.screenCaptureAllowed = [allowed] { return allowed; };
    environment.accessibilityTrusted = [trusted] { return trusted; };

    struct Case {
        const char* name;
        SpeakerReading::Settings settings;
        bool visual; // the window reader, else Zoom's accessibility reader
    };
    for (const Case& c : std::vector<Case>{{"visual reading on", {true, true}, true},
                                           {"visual reading off", {true, false}, false}}) {
        SCOPED_TRACE(c.name);
        ReaderReports reports;
        SpeakerReading::Started started =
            SpeakerReading::start(Platform::Zoom, QDateTime::currentDateTimeUtc(), c.settings, environment,
                                  reports.onActivity(), reports.onRoster());
        ASSERT_NE(started.source, nullptr);
        EXPECT_EQ(started.needsAccessibility, std::optional<bool>(false));
        EXPECT_EQ(dynamic_cast<VisualSpeakerSource*>(started.source.get()) != nullptr, c.visual);
        EXPECT_EQ(dynamic_cast<ZoomSpeakerReader*>(started.source.get()) != nullptr, !c.visual);
        if (!c.visual) {
            started.source->stop();
            continue;
        }
        // The lit ring starts Bo Ek; put out, it stops him; the roster is the four tiles.
        ASSERT_TRUE(within([&] {
            std::lock_guard guard(reports.lock);
            return !reports.activity.empty();
        }));
        light(*app, "Bo Ek", false);
        ASSERT_TRUE(within([&] {
            std::lock_guard guard(reports.lock);
            return reports.activity.size() >= 2;
        }));
        started.source->stop();
        const std::vector<SpeakerActivity> activity = reports.takeActivity();
        ASSERT_EQ(activity.size(), 2u);
        EXPECT_EQ(activity[0].name, "Bo Ek");
        EXPECT_TRUE(activity[0].speaking);
        EXPECT_EQ(activity[1].name, "Bo Ek");
        EXPECT_FALSE(activity[1].speaking);
        EXPECT_LT(activity[0].at, activity[1].at);
        const std::vector<QSet<QString>> rosters = reports.takeRosters();
        ASSERT_FALSE(rosters.empty());
        EXPECT_EQ(rosters.front(), QSet<QString>(people.begin(), people.end()));
    }
}
