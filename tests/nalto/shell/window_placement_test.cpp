// Windows the router opens stay wholly on their screen, frame included, under a window manager (Xvfb with
// openbox): on a small screen (a dock's struts leave a smaller work area) a window of the dashboard's
// first size, and a fixed-size one as tall as the settings' tallest page, are shrunk to the area; one
// placed across the bottom edge, or growing past it, is moved back in. A window that opens centred (the
// settings) lands over the dashboard, or in the middle of the screen without it, wholly on screen also
// over a dashboard by the screen's edge, and opens again where the user moved it; a preview lands over
// the window it came from. Frames are measured where the X server shows them. And the rules themselves
// on tables.

#include "nalto/ui/kit/window_placement.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/page/attachment_viewer.h"
#include "nalto/shell/window_router.h"

#include "services.h"
#include "x_display.h"
#include "test_env.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <string>

using nalto::ui::centredFrame;
using nalto::ui::fittedFrame;
using nalto::ui::Opening;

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

struct CentreCase {
    QSize size;
    QRect over;
    QRect placed;
};

class CentredFrame : public ::testing::TestWithParam<CentreCase> {};

INSTANTIATE_TEST_SUITE_P(Table, CentredFrame,
                         ::testing::Values(CentreCase{{600, 400}, {100, 100, 1000, 600}, {300, 200, 600, 400}}, // over it
                                           CentreCase{{600, 400}, room, {340, 215, 600, 400}},                 // the room's middle
                                           CentreCase{{600, 400}, {900, 600, 300, 200}, {680, 400, 600, 400}}, // by the corner: in
                                           CentreCase{{760, 620}, {0, 30, 300, 200}, {0, 30, 760, 620}},      // top left: in
                                           CentreCase{{1400, 900}, {100, 100, 400, 300}, room}));               // shrunk

TEST_P(CentredFrame, CentresOverTheWindowAndKeepsInTheRoom)
{
    EXPECT_EQ(centredFrame(GetParam().size, GetParam().over, room), GetParam().placed);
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
        static const bool managing = [this] {
            for (int attempt = 0; attempt < 10; ++attempt) {
                QWidget probe;
                probe.resize(10, 10);
                probe.show();
                if (QTest::qWaitForWindowExposed(&probe, waitMs) &&
                    QTest::qWaitFor([&] { return x.frameExtents(xcb_window_t(probe.winId())).has_value(); }, 2000))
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

    // Where the user sees the window's frame. Qt's own idea of it can lag: it takes in the frame the
    // window manager announces only when the window next moves or is resized.
    QRect frameOf(const QWidget* window) const { return x.frameOnScreen(xcb_window_t(window->winId())); }

    // Opens the window through the router and waits until the window manager has framed it.
    QWidget* open(const QString& id)
    {
        if (!router.open(id))
            return nullptr;
        QWidget* window = router.window(id);
        if (!QTest::qWaitForWindowExposed(window, waitMs) ||
            !QTest::qWaitFor([&] { return x.frameExtents(xcb_window_t(window->winId())).has_value(); }, waitMs))
            return nullptr;
        return window;
    }
    // Waits until the window's frame lies wholly in the screen's work area.
    ::testing::AssertionResult waitOnScreen(const QWidget* window) const
    {
        if (QTest::qWaitFor([&] { return screen->availableGeometry().contains(frameOf(window)); }, waitMs))
            return ::testing::AssertionSuccess();
        const QRect frame = frameOf(window);
        const QRect area = screen->availableGeometry();
        return ::testing::AssertionFailure() << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                             << "×" << frame.height() << " outside the work area " << area.x() << ","
                                             << area.y() << " " << area.width() << "×" << area.height();
    }

    // A window of the given size, made where the window manager is asked to put its frame.
    static QWidget* windowAt(const QString& title, const QRect& frame)
    {
        auto* window = new QWidget;
        window->setWindowTitle(title);
        window->resize(frame.size());
        window->move(frame.topLeft());
        return window;
    }
    // A window of a fixed size that the window manager places, as the settings window is.
    static QWidget* fixedWindow(const QString& title, const QSize& size)
    {
        auto* window = new QWidget;
        window->setWindowTitle(title);
        window->setFixedSize(size);
        return window;
    }
    // Waits until the window's frame is centred over `over` (its middle within a pixel of the other's).
    ::testing::AssertionResult waitCentred(const QWidget* window, std::function<QRect()> over)
    {
        auto centred = [&] {
            const QPoint off = frameOf(window).center() - over().center();
            return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
        };
        if (QTest::qWaitFor(centred, waitMs))
            return ::testing::AssertionSuccess();
        const QRect frame = frameOf(window);
        const QRect target = over();
        return ::testing::AssertionFailure() << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                                             << frame.height() << " not centred over " << target.x() << ","
                                             << target.y() << " " << target.width() << "×" << target.height();
    }
    // Whether the app has been told where the window manager shows the window.
    bool appTold(const QWidget* window) const
    {
        const std::optional<QMargins> frame = x.frameExtents(xcb_window_t(window->winId()));
        return frame && window->geometry().marginsAdded(*frame) == frameOf(window);
    }
    // What a user's drag does: the window manager moves the frame to `to` (as a pager asks it to). A user
    // drags a window the app has seen placed, and lets go after the app was told where it went: waits for
    // both.
    ::testing::AssertionResult userMoves(const QWidget* window, const QPoint& to)
    {
        if (!QTest::qWaitFor([&] { return appTold(window); }, waitMs))
            return ::testing::AssertionFailure() << "the app was not told where the window is";
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window->winId());
        message.type = x.atom("_NET_MOVERESIZE_WINDOW");
        // North-west gravity, x and y given, asked by a pager (the user's tool).
        message.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
        message.data.data32[1] = uint32_t(to.x());
        message.data.data32[2] = uint32_t(to.y());
        xcb_send_event(x.connection(), 0, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(x.connection());
        if (QTest::qWaitFor([&] { return frameOf(window).topLeft() == to && appTold(window); }, waitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the frame is at " << frameOf(window).x() << "," << frameOf(window).y()
                                             << ", the app has the window at " << window->geometry().x() << ","
                                             << window->geometry().y();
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
    router.registerWindow(QStringLiteral("settings"),
                          [] { return fixedWindow(QStringLiteral("settings"), QSize(600, 600)); });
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(window).bottom() > area.bottom() - 100; }, waitMs));
    window->setFixedSize(600, 600);
    EXPECT_TRUE(waitOnScreen(window));
    EXPECT_EQ(window->height(), 600);
}

TEST_F(WindowPlacement, TheSettingsOpenCentredOverTheDashboardOrTheScreenWhollyOnIt)
{
    const QRect area = screen->availableGeometry();
    // The dashboard where the user keeps it: near the top left corner.
    router.registerWindow(QStringLiteral("dashboard"), [area] {
        return windowAt(QStringLiteral("dashboard"), QRect(area.left() + 20, area.top() + 20, 700, 460));
    });
    router.registerWindow(QStringLiteral("settings"),
                          [] { return fixedWindow(QStringLiteral("settings"), QSize(600, 400)); }, Opening::centred);
    QWidget* dashboard = open(QStringLiteral("dashboard"));
    ASSERT_TRUE(dashboard);
    QWidget* settings = open(QStringLiteral("settings"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(waitCentred(settings, [&] { return frameOf(dashboard); }));
    EXPECT_TRUE(waitOnScreen(settings));

    // Opened again without being moved: over the dashboard again, where that is now (smaller, in the
    // bottom right corner).
    settings->close();
    dashboard->resize(400, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameOf(dashboard).width() < 500; }, waitMs));
    const QPoint corner = area.bottomRight() - QPoint(frameOf(dashboard).width() - 1,
                                                      frameOf(dashboard).height() - 1);
    ASSERT_TRUE(userMoves(dashboard, corner));
    ASSERT_TRUE(open(QStringLiteral("settings")));
    // The middle of the dashboard is too near the corner: the whole window as near it as fits.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QRect frame = frameOf(settings);
        return frame.right() == area.right() && frame.bottom() == area.bottom();
    }, waitMs)) << frameOf(settings).x() << "," << frameOf(settings).y();
    EXPECT_TRUE(waitOnScreen(settings));

    // Without the dashboard: the middle of the screen.
    settings->close();
    dashboard->close();
    ASSERT_TRUE(open(QStringLiteral("settings")));
    EXPECT_TRUE(waitCentred(settings, [&] { return screen->availableGeometry(); }));
    EXPECT_EQ(settings->size(), QSize(600, 400));
}

TEST_F(WindowPlacement, ACentredWindowTheUserMovedOpensAgainWhereTheyLeftIt)
{
    const QRect area = screen->availableGeometry();
    router.registerWindow(QStringLiteral("settings"),
                          [] { return fixedWindow(QStringLiteral("settings"), QSize(600, 400)); }, Opening::centred);
    QWidget* settings = open(QStringLiteral("settings"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitCentred(settings, [&] { return area; }));

    const QPoint left(area.left() + 40, area.top() + 50);
    ASSERT_TRUE(userMoves(settings, left));
    settings->close();
    ASSERT_TRUE(open(QStringLiteral("settings")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOf(settings).topLeft() == left; }, waitMs))
        << frameOf(settings).x() << "," << frameOf(settings).y();
    // Still there once it grew and was opened again.
    settings->setFixedSize(600, 600);
    settings->close();
    ASSERT_TRUE(open(QStringLiteral("settings")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOf(settings).topLeft() == left; }, waitMs))
        << frameOf(settings).x() << "," << frameOf(settings).y();
}

TEST_F(WindowPlacement, APreviewOpensCentredOverTheWindowItCameFrom)
{
    const QRect area = screen->availableGeometry();
    router.registerWindow(QStringLiteral("dashboard"), [area] {
        return windowAt(QStringLiteral("dashboard"), QRect(area.left() + 30, area.top() + 10, 1000, 700));
    });
    QWidget* dashboard = open(QStringLiteral("dashboard"));
    ASSERT_TRUE(dashboard);
    auto* page = new QWidget(dashboard);
    nalto::ui::AttachmentPreviewer previewer{
        nullptr, [] { return brisko::Result<AudioSeal::Key, KeyError>(AudioSeal::Key{}); }};
    auto* viewer = new nalto::ui::AttachmentViewer(previewer, page);
    QFile copy(testsupport::freshDir() + QStringLiteral("/agenda.txt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("1. Numbers\n2. Plans\n");
    copy.close();
    previewer.setUrl(copy.fileName());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer, waitMs));
    EXPECT_TRUE(waitCentred(viewer, [&] { return frameOf(dashboard); }));
    EXPECT_TRUE(waitOnScreen(viewer));
}
