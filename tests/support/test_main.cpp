// The main of every test executable: a private environment, the Qt application object the tests
// need (QCoreApplication; QApplication on the offscreen platform for UI tests, or on a private Xvfb
// display for UI tests that draw as a desktop does), then GoogleTest.
#include "services.h"
#include "test_env.h"

#include <gtest/gtest.h>

#ifdef NALTO_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
#ifdef NALTO_TEST_XCB
    // The display must exist before the application object connects to it. Without one the tests
    // run offscreen, and those that need the display skip or fail on its status.
    qputenv("QT_QPA_PLATFORM", testsupport::display().ready ? "xcb" : "offscreen");
#elif defined(NALTO_TEST_GUI)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    int result = 0;
    {
        TestApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // The application goes while the services it used still run: Qt closes its display connection
    // only while the display answers.
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return result;
}
