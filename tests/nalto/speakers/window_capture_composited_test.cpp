// Frames of windows while a compositing manager runs (xcompmgr beside openbox): a covered window's
// own pixels, not those of the window over it, and the parts of a window beyond the screen's edge.
#include "platform/screencapture/screen_capture.h"

#include "display_windows.h"
#include "services.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using platform::screencapture::ScreenCapture;
using platform::screencapture::Window;

namespace {

std::unique_ptr<FixtureApp> panelWindow(const QString& identity, const char* colour)
{
    QJsonObject panel = fixtureNode("panel", QString(), 0, 0, 400, 300);
    panel.insert("colour", colour);
    return std::make_unique<FixtureApp>(identity, QJsonObject{{"title", identity}, {"x", 100}, {"y", 100},
                                                              {"width", 400}, {"height", 300},
                                                              {"children", QJsonArray{panel}}});
}

// The app's window once the display lists it at (x, y).
std::optional<Window> listedAt(ScreenCapture& screen, FixtureApp& app, QPoint at)
{
    return listedWindow(screen, app, [at](const Window& w) { return w.frame.topLeft() == at; });
}

} // namespace

TEST(WindowCaptureComposited, ReadsCoveredWindowsAndPartsBeyondTheScreenFromTheCompositorsPixmap)
{
    NALTO_NEED_SERVICE(testsupport::compositor());
    const auto screen = ScreenCapture::open();
    ASSERT_TRUE(screen);
    const auto below = panelWindow(QStringLiteral("zoom"), "#ff8000");
    below->send("move 100 100");
    const auto below_ = listedAt(*screen, *below, QPoint(100, 100));
    ASSERT_TRUE(below_);
    // A second window exactly over the first.
    const auto over = panelWindow(QStringLiteral("notes"), "#0000ff");
    over->send("move 100 100");
    ASSERT_TRUE(listedAt(*screen, *over, QPoint(100, 100)));

    const auto frame = screen->capture(*below_, QSize(400, 300));
    ASSERT_TRUE(frame.ok()) << qPrintable(frame.error().message);
    const uchar* p = frame->constScanLine(150) + 200 * 4;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{255, 128, 0, 255}))
        << "the covered window's own orange, not the blue over it";

    // Partly beyond the screen's right edge (1280): the compositor keeps those pixels too.
    below->send("move 1100 100");
    const auto beyond = listedAt(*screen, *below, QPoint(1100, 100));
    ASSERT_TRUE(beyond);
    const auto cut = screen->capture(*beyond, QSize(400, 300));
    ASSERT_TRUE(cut.ok()) << qPrintable(cut.error().message);
    const uchar* q = cut->constScanLine(150) + 300 * 4;
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{255, 128, 0, 255}))
        << "a pixel 120 beyond the edge";
}
