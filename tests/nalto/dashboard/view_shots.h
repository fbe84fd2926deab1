#pragma once
// For the dashboard's view tests on a real X server: a fixture that needs the display, a widget shown
// as a window of its own and drawn, its picture saved for review in <build>/screenshots/dashboard, and
// the light and dark palettes the views are drawn in for review.

#include "services.h"

#include <QDir>
#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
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

// The desktop's two colour schemes. The views take their inks from the palette they are made in.
enum class Scheme { light, dark };

inline QString schemeName(Scheme scheme)
{
    return scheme == Scheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// A dark desktop's palette: light text on dark grey, a blue accent.
inline QPalette darkPalette()
{
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor text(0xf2, 0xf2, 0xf2);
    QPalette palette(QColor(0x3a, 0x3a, 0x3a), window);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::BrightText, QPalette::ToolTipText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7b, 0xd8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x5a, 0xa2, 0xf0));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8a));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return palette;
}

// The application's palette in the scheme while it lives: views made meanwhile draw in it.
class SchemePalette {
public:
    explicit SchemePalette(Scheme scheme) : m_saved(QApplication::palette())
    {
        if (scheme == Scheme::dark)
            QApplication::setPalette(darkPalette());
    }
    ~SchemePalette() { QApplication::setPalette(m_saved); }
    SchemePalette(const SchemePalette&) = delete;
    SchemePalette& operator=(const SchemePalette&) = delete;

private:
    QPalette m_saved;
};
