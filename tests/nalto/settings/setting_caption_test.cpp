// The explanation line under a setting: its info button only with a detail, the popover's fixed width,
// a long line wrapping rather than cut, the font it is given, and separate state for two captions.

#include "nalto/settings/setting_caption.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using nalto::settings::SettingCaption;

namespace {

TEST(SettingCaption, WithoutADetailItIsOnlyTheLine)
{
    SettingCaption caption("Shown under the toggle.");
    EXPECT_EQ(caption.infoButton(), nullptr);
    EXPECT_EQ(caption.line()->text(), "Shown under the toggle.");
    EXPECT_TRUE(caption.toolTip().isEmpty());
    EXPECT_EQ(caption.findChildren<QToolButton*>().size(), 0);
}

TEST(SettingCaption, AnEmptyDetailStillOpensItsPopover)
{
    QWidget window;
    auto* caption = new SettingCaption("Line", QString(), std::nullopt, &window);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(caption->infoButton(), nullptr);
    EXPECT_EQ(caption->infoButton()->accessibleName(), "More about this");
    EXPECT_EQ(caption->infoButton()->toolTip(), "More about this");
    caption->infoButton()->click();
    ASSERT_TRUE(caption->isShowingDetail());
    const QLabel* text = caption->detailPopover()->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->width(), SettingCaption::detailWidth);
    const QMargins inset = caption->detailPopover()->layout()->contentsMargins();
    EXPECT_EQ(inset, QMargins(14, 14, 14, 14));
    caption->infoButton()->click();
    EXPECT_FALSE(caption->isShowingDetail());
}

TEST(SettingCaption, ALongLineWrapsAndTwoCaptionsKeepTheirOwnPopover)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    const QString longText = QString("Words that go on and on ").repeated(12);
    auto* first = new SettingCaption(longText, QString("First detail"), std::nullopt, &window);
    auto* second = new SettingCaption("Short", QString(longText), std::nullopt, &window);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch(1);
    window.resize(320, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QLabel* line = first->line();
    EXPECT_TRUE(line->wordWrap());
    EXPECT_LE(line->width(), 320);
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    EXPECT_GT(line->height(), 2 * line->fontMetrics().height());
    first->infoButton()->click();
    EXPECT_TRUE(first->isShowingDetail());
    EXPECT_FALSE(second->isShowingDetail());
    // A long detail wraps inside the fixed width.
    first->detailPopover()->close();
    second->infoButton()->click();
    const QLabel* detail = second->detailPopover()->findChild<QLabel*>();
    EXPECT_EQ(detail->width(), SettingCaption::detailWidth);
    EXPECT_GT(detail->height(), 2 * detail->fontMetrics().height());
}

TEST(SettingCaption, TheGivenFontSizesLineAndSymbol)
{
    QFont callout;
    callout.setPointSizeF(callout.pointSizeF() - 1);
    SettingCaption withCallout("Line", QString("Detail"), callout);
    SettingCaption plain("Line", QString("Detail"));
    EXPECT_EQ(withCallout.line()->font().pointSizeF(), callout.pointSizeF());
    EXPECT_LT(plain.line()->font().pointSizeF(), callout.pointSizeF());
    EXPECT_EQ(withCallout.infoButton()->iconSize().height(), QFontMetrics(callout).height());
}

} // namespace
