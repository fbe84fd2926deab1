#pragma once
// For the dashboard's view tests on a real X server: a fixture that needs the display, a widget shown
// as a window of its own and drawn, and its picture saved for review in <build>/screenshots/dashboard.

#include "services.h"

#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

inline void saveScreenshot(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(NALTO_SCREENSHOT_DIR));
    const QString path = QStringLiteral(NALTO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << qPrintable(path);
}

inline void showAndWait(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};
