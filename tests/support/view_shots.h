#pragma once
// For the view tests on a real X server: a fixture that needs the display, a widget shown as a window
// of its own and drawn, its picture saved for review in the test's screenshot folder
// (NALTO_SCREENSHOT_DIR), the light and dark palettes the views are drawn in, and the layout check:
// every text a window shows fits or is cut with "…" on purpose, and the controls a test names are
// shown, not empty and inside the window. No pixel is compared.

#include "atspi_readback.h"
#include "services.h"

#include <QAbstractButton>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstdlib>
#include <QGuiApplication>
#include <QPalette>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

inline void showAndWait(QWidget& widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

// Runs what a change left waiting (layout requests, queued calls) until nothing is posted any more.
inline void settleLayout()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

// The same set-up over a fixture of the test's own: this process's widgets published on the
// accessibility bus first (Qt decides when the bus appears; reading them back needs
// nalto_test_atspi_readback), then the display, then the fixture's own set-up.
template <class Fixture>
class OnDisplayOver : public Fixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Fixture::SetUp();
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

// What the window shows wrongly: a shown text that is cut without "…", and each named control (by its
// accessible name, or its text) that is missing, hidden, empty or outside the window. Empty when all
// is well.
inline QStringList layoutProblems(QWidget& window, const QStringList& namedControls = {})
{
    QStringList problems;
    const auto shown = [&](QWidget* widget) { return widget->isVisibleTo(&window) && widget->window() == &window; };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!shown(label) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const bool elided = label->text().endsWith(QChar(0x2026));
        const bool cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height() + 1
                                           : label->sizeHint().width() > label->width() + 1;
        if (cut && !elided)
            problems << QStringLiteral("the text \"%1\" does not fit (%2 × %3)")
                            .arg(label->text())
                            .arg(label->width())
                            .arg(label->height());
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!shown(button) || button->text().isEmpty())
            continue;
        // The style's least width for a text button may be more than the text needs: the text itself
        // must fit the part of the button the style draws it in.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        const int needed = button->fontMetrics().horizontalAdvance(text) +
                           (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
        const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        if (needed > room + 1 && !text.endsWith(QChar(0x2026)))
            problems << QStringLiteral("the button \"%1\" is narrower than its text (%2 < %3)")
                            .arg(button->text())
                            .arg(room)
                            .arg(needed);
    }
    for (const QString& name : namedControls) {
        // With several controls of the name (a banner's "Dismiss" and a hidden one elsewhere), the shown one.
        QWidget* found = nullptr;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if ((widget->accessibleName() == name || (button && button->text() == name)) && !(found && shown(found)))
                found = widget;
        }
        if (!found) {
            problems << QStringLiteral("no control is named \"%1\"").arg(name);
            continue;
        }
        const QRect frame(found->mapTo(&window, QPoint(0, 0)), found->size());
        if (!shown(found))
            problems << QStringLiteral("\"%1\" is hidden").arg(name);
        else if (frame.isEmpty())
            problems << QStringLiteral("\"%1\" is empty").arg(name);
        else if (!window.rect().contains(frame))
            problems << QStringLiteral("\"%1\" lies outside the window").arg(name);
    }
    return problems;
}

// What is wrong with a popup that should stand `width` wide right under a stretch of another widget
// (its left edge where the stretch starts, its top one pixel under it, within the window frame's two
// pixels). Empty when all is well.
inline QStringList placementProblems(const QWidget& popup, const QWidget& anchor, const QRect& under, int width)
{
    QStringList problems;
    if (popup.width() != width)
        problems << QStringLiteral("the popup is %1 wide, not %2").arg(popup.width()).arg(width);
    const QPoint wanted = anchor.mapToGlobal(QPoint(under.left(), under.bottom() + 1));
    const QPoint at = popup.geometry().topLeft();
    if (std::abs(at.x() - wanted.x()) > 2 || std::abs(at.y() - wanted.y()) > 2)
        problems << QStringLiteral("the popup stands at %1, %2, not under its row at %3, %4")
                        .arg(at.x())
                        .arg(at.y())
                        .arg(wanted.x())
                        .arg(wanted.y());
    return problems;
}

// Saves the widget's picture for review, after the layout check of what it shows.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    const QStringList problems = layoutProblems(widget);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + QStringLiteral(": ") + problems.join(QStringLiteral("; ")));
    QDir().mkpath(QStringLiteral(NALTO_SCREENSHOT_DIR));
    const QString path = QStringLiteral(NALTO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << qPrintable(path);
}
