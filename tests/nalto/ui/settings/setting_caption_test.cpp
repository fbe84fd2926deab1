// The explanation line under a setting: its info button only with a detail, the popover's fixed width,
// a long line wrapping rather than cut, the font it is given, and separate state for two captions; and
// a setting's title over its caption.

#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/settings/setting_caption.h"

#include "view_shots.h"

#include <QApplication>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using nalto::ui::SettingCaption;
using nalto::ui::SettingLabel;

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

// The popover holds its text in the callout font whatever the caption's own font, and is as wide as
// its 340 px column with the 14 px inset on each side, also for an empty text.
TEST(SettingCaption, ThePopoversTextIsCalloutWhateverTheCaptionsFont)
{
    const qreal callout = nalto::ui::smallerFont(QApplication::font(), 1).pointSizeF();
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() + 8);
    for (const std::optional<QFont>& font : {std::optional<QFont>(), std::optional<QFont>(large)}) {
        for (const QString& detail : {QString(), QString("A longer explanation of the setting.")}) {
            SCOPED_TRACE(detail.toStdString() + (font ? " (large)" : " (caption font)"));
            QWidget window;
            auto* caption = new SettingCaption("Line", detail, font, &window);
            window.resize(400, 80);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            caption->infoButton()->click();
            ASSERT_TRUE(caption->isShowingDetail());
            QFrame* popover = caption->detailPopover();
            const auto* text = popover->findChild<QLabel*>();
            ASSERT_TRUE(text);
            EXPECT_EQ(text->font().pointSizeF(), callout);
            EXPECT_EQ(text->text(), detail);
            const int frame = popover->frameWidth();
            EXPECT_EQ(popover->width(), SettingCaption::detailWidth + 2 * (SettingCaption::detailInset + frame));
            EXPECT_EQ(text->geometry().topLeft(), QPoint(14 + frame, 14 + frame));
            EXPECT_EQ(popover->height(), text->height() + 2 * (SettingCaption::detailInset + frame));
            caption->infoButton()->click();
            EXPECT_FALSE(caption->isShowingDetail());
        }
    }
}

// 600 characters in a 300 px column: several lines, the whole text, nothing cut.
TEST(SettingCaption, ALongCaptionInANarrowColumnWrapsWhole)
{
    QString text;
    while (text.size() < 600)
        text += QStringLiteral("Meetings stay on this computer until you delete them. ");
    text.truncate(600);
    for (const bool withDetail : {false, true}) {
        SCOPED_TRACE(withDetail);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* caption = new SettingCaption(text, withDetail ? std::optional<QString>("More") : std::nullopt,
                                           std::nullopt, &window);
        layout->addWidget(caption);
        layout->addStretch(1);
        window.setFixedWidth(300);
        window.resize(300, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QLabel* line = caption->line();
        EXPECT_EQ(line->text(), text);
        EXPECT_LE(caption->geometry().right(), 300);
        EXPECT_LE(line->geometry().right(), caption->width());
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        EXPECT_GE(line->height(), 5 * line->fontMetrics().lineSpacing());
        if (withDetail) {
            EXPECT_GE(caption->infoButton()->geometry().left(), line->geometry().right());
            EXPECT_LE(caption->infoButton()->geometry().right(), 300);
        }
        EXPECT_TRUE(layoutProblems(window).isEmpty()) << qPrintable(layoutProblems(window).join("; "));
    }
}

TEST(SettingLabel, TheTitleStandsOverItsCaption)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new SettingLabel("Start with the computer", "Opens Nalto when you log in.", std::nullopt, &window);
    auto* detailed = new SettingLabel("Keep audio", "Keeps the recording after the transcript is done.",
                                      QString("The audio takes about 1 MB a minute."), &window);
    layout->addWidget(plain);
    layout->addWidget(detailed);
    window.resize(420, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(plain->title()->text(), "Start with the computer");
    EXPECT_EQ(plain->title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->title()->font(), window.font());
    EXPECT_EQ(plain->caption()->line()->text(), "Opens Nalto when you log in.");
    EXPECT_EQ(plain->caption()->infoButton(), nullptr);
    // The caption font, 3 px under the title.
    EXPECT_LT(plain->caption()->line()->font().pointSizeF(), plain->title()->font().pointSizeF());
    EXPECT_EQ(plain->caption()->geometry().top() - plain->title()->geometry().bottom() - 1, SettingLabel::spacing);
    EXPECT_EQ(plain->caption()->geometry().left(), plain->title()->geometry().left());
    ASSERT_NE(detailed->caption()->infoButton(), nullptr);
    detailed->caption()->infoButton()->click();
    ASSERT_TRUE(detailed->caption()->isShowingDetail());
    EXPECT_EQ(detailed->caption()->detailPopover()->findChild<QLabel*>()->text(), "The audio takes about 1 MB a minute.");
}

} // namespace
