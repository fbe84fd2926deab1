// Windows the router opens stay wholly on their screen, frame included, under a window manager (Xvfb with
// openbox): on a small screen (a dock's struts leave a smaller work area) a window of the dashboard's
// first size, and a fixed-size one as tall as the settings' tallest page, are shrunk to the area; one
// placed across the bottom edge, or growing past it, is moved back in. And the rule itself on a table.

#include "nalto/dashboard/window_placement.h"
#include "nalto/shell/window_router.h"

#include "services.h"
#include "x_display.h"
#include "test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <string>

using nalto::dashboard::fittedFrame;

namespace {

// The window manager maps a window late on a busy machine.
constexpr int waitMs = 20000;

struct FitCase {
    QRect frame;
    QRect fitted;
};

class FittedFrame : public ::testing::TestWithParam<FitCase> {};

// The room: 1280 × 770 below a 30-pixel bar.
const QRect room(0, 30, 1280, 770);

INSTANTIATE_TEST_SUITE_P(Table, FittedFrame,
                         ::testing::Values(FitCase{{100, 100, 600, 400}, {100, 100, 600, 400}},  // inside: kept
                                           FitCase{{2, 499, 602, 621}, {2, 179, 602, 621}},      // below: up
                                           FitCase{{900, 40, 600, 300}, {680, 40, 600, 300}},    // right: left
                                           FitCase{{-50, 10, 600, 300}, {0, 30, 600, 300}},      // above, left
                                           FitCase{{100, 100, 1400, 900}, {0, 30, 1280, 770}})); // shrunk

TEST_P(FittedFrame, MovesTheLeastWayAndShrinksOnlyWhatIsLarger)
{
    EXPECT_EQ(fittedFrame(GetParam().frame, room), GetParam().fitted);
}

class WindowPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::windowManager());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(x.connect());
        // The window manager comes up with the display, and the first windows mapped as it does are
        // seen to stay unmanaged (a dock among them keeps no room): windows are shown until one is framed.
        static const bool managing = [] {
            for (int attempt = 0; attempt < 10; ++attempt) {
                QWidget probe;
                probe.resize(10, 10);
                probe.show();
                if (QTest::qWaitForWindowExposed(&probe, waitMs) &&
                    QTest::qWaitFor([&] { return probe.frameGeometry() != probe.geometry(); }, 2000))
                    return true;
            }
            return false;
        }();
        ASSERT_TRUE(managing);
        screen = QGuiApplication::primaryScreen();
        fullArea = screen->availableGeometry();
    }
    void TearDown() override
    {
        if (dock != XCB_WINDOW_NONE) {
            xcb_destroy_window(x.connection(), dock);
            xcb_flush(x.connection());
            EXPECT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry() == fullArea; }, waitMs));
        }
    }

    // The work area the window manager announces on the root window, as "width×height".
    std::string workArea() const
    {
        const std::vector<uint32_t> area = x.rootValues("_NET_WORKAREA", XCB_ATOM_CARDINAL);
        return area.size() >= 4 ? std::to_string(area[2]) + "×" + std::to_string(area[3]) : std::string("none");
    }

    // A dock that keeps `right` and `bottom` pixels along those edges for itself, as a panel does: the
    // screen's work area is that much smaller.
    void reserve(uint32_t right, uint32_t bottom)
    {
        xcb_connection_t* c = x.connection();
        const xcb_screen_t& root = x.screen();
        dock = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, dock, root.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          root.root_visual, 0, nullptr);
        const xcb_atom_t type = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        const uint32_t height = root.height_in_pixels;
        const uint32_t width = root.width_in_pixels;
        // left, right, top, bottom, then the start and end of each edge's strip.
        const uint32_t partial[12] = {0, right, 0, bottom, 0, 0, 0, height - 1, 0, 0, 0, width - 1};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x.atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                            partial);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x.atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, partial);
        xcb_map_window(c, dock);
        xcb_flush(c);
        const QRect smaller(fullArea.topLeft(), fullArea.size() - QSize(int(right), int(bottom)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry() == smaller; }, waitMs))
            << "the work area stayed " << screen->availableGeometry().width() << "×"
            << screen->availableGeometry().height() << "; the window manager's is " << workArea();
    }

    // Opens the window through the router and waits until the window manager has framed it.
    QWidget* open(const QString& id)
    {
        if (!router.open(id))
            return nullptr;
        QWidget* window = router.window(id);
        if (!QTest::qWaitForWindowExposed(window, waitMs) ||
            !QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, waitMs))
            return nullptr;
        return window;
    }
    // Waits until the window's frame lies wholly in the screen's work area.
    ::testing::AssertionResult waitOnScreen(const QWidget* window) const
    {
        if (QTest::qWaitFor([&] { return screen->availableGeometry().contains(window->frameGeometry()); }, waitMs))
            return ::testing::AssertionSuccess();
        const QRect frame = window->frameGeometry();
        const QRect area = screen->availableGeometry();
        return ::testing::AssertionFailure() << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                             << "×" << frame.height() << " outside the work area " << area.x() << ","
                                             << area.y() << " " << area.width() << "×" << area.height();
    }

    testsupport::XDisplay x;
    xcb_window_t dock = XCB_WINDOW_NONE;
    QScreen* screen = nullptr;
    QRect fullArea;
    WindowRouter router;
};

} // namespace

TEST_F(WindowPlacement, ANewWindowOfTheDashboardsSizeOnASmallScreenIsShrunkIntoIt)
{
    // 1280 × 800 less the dock: 1280 × 500, lower than the dashboard's smallest height.
    reserve(0, 300);
    router.registerWindow(QStringLiteral("dashboard"), [] {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("dashboard"));
        window->setMinimumSize(820, 520);
        window->resize(1040, 680);
        return window;
    });
    QWidget* window = open(QStringLiteral("dashboard"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitOnScreen(window));
}

TEST_F(WindowPlacement, AFixedSizeWindowTallerThanTheScreenIsShrunkIntoIt)
{
    reserve(0, 300);
    router.registerWindow(QStringLiteral("settings"), [] {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("settings"));
        window->setFixedSize(600, 600);
        return window;
    });
    QWidget* window = open(QStringLiteral("settings"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitOnScreen(window));
    EXPECT_EQ(window->width(), 600);
}

TEST_F(WindowPlacement, AWindowPlacedAcrossTheBottomEdgeOrGrowingPastItIsMovedBackIn)
{
    const QRect area = screen->availableGeometry();
    router.registerWindow(QStringLiteral("settings"), [area] {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("settings"));
        window->setFixedSize(600, 400);
        // Where a window manager put it beside another window: its lower part below the edge.
        window->move(area.left() + 2, area.bottom() - 300);
        return window;
    });
    QWidget* window = open(QStringLiteral("settings"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitOnScreen(window));

    // Near the bottom edge, the window takes a taller page's height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().bottom() > area.bottom() - 100; }, waitMs));
    window->setFixedSize(600, 600);
    EXPECT_TRUE(waitOnScreen(window));
    EXPECT_EQ(window->height(), 600);
}
