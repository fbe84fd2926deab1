// Each private service fixture, proven with one real use.
#include "services.h"

#include <QRegularExpression>
#include <xcb/xcb.h>

using namespace testsupport;

TEST(Services, PipeWireListsANullSinkWeCreate)
{
    NALTO_NEED_SERVICE(pipewire());
    ASSERT_EQ(runCommand("pw-cli", {"create-node", "adapter",
                                    "{ factory.name=support.null-audio-sink node.name=fixture-sink "
                                    "media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }"}),
              0);
    QString nodes;
    ASSERT_EQ(runCommand("pw-cli", {"ls", "Node"}, &nodes), 0);
    EXPECT_TRUE(nodes.contains("\"fixture-sink\"")) << qPrintable(nodes);
}

TEST(Services, DisplayAcceptsAnXConnection)
{
    NALTO_NEED_SERVICE(display());
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    EXPECT_EQ(screen->width_in_pixels, 1280);
    EXPECT_EQ(screen->height_in_pixels, 800);
    xcb_disconnect(connection);
}

TEST(Services, RunsInAPrivateEnvironment)
{
    const QString root = testRoot();
    EXPECT_TRUE(qEnvironmentVariable("NALTO_DATA_HOME").startsWith(root));
    EXPECT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(root));
    EXPECT_TRUE(qEnvironmentVariable("HOME").startsWith(root));
}
