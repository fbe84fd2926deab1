// The informational sheets' frame offscreen: the header with and without a subtitle (cut to three lines
// with "…"), the footer with an accessory at its leading end and "Done" at its trailing end as the one
// default (Return), a small content at the top-leading corner of its room, and Done and the window's
// close ending in the same state for the presenter.

#include "nalto/ui/kit/sheet_layout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using nalto::ui::SheetLayout;

namespace {

const QString ellipsis(QChar(0x2026));

QWidget* fixedContent(QSize size)
{
    auto* content = new QWidget;
    content->setFixedSize(size);
    return content;
}

// A sheet as its presenter shows one: a fixed size around the layout, shown, its state cleared on close.
struct Presented {
    std::optional<QString> value = QStringLiteral("shown for this");
    SheetLayout* sheet = nullptr;

    Presented(const std::optional<QString>& subtitle, QWidget* accessory = nullptr, QWidget* content = nullptr)
    {
        sheet = new SheetLayout(QStringLiteral("What the next upload sends"), subtitle,
                                content ? content : fixedContent({40, 20}), nullptr, accessory);
        sheet->setFixedSize(560, 480);
        QObject::connect(sheet, &QDialog::finished, sheet, [this] { value.reset(); });
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    ~Presented() { delete sheet; }
};

} // namespace

TEST(SheetLayout, WithoutASubtitleTheHeaderIsTheTitleAndItsPadding)
{
    Presented shown(std::nullopt);
    EXPECT_FALSE(shown.sheet->subtitleText()->isVisible());
    QWidget* header = shown.sheet->titleLabel()->parentWidget();
    EXPECT_EQ(header->height(), shown.sheet->titleLabel()->height() + 16 + 16);
    EXPECT_EQ(shown.sheet->titleLabel()->x(), 20);
    // It sets no size of its own: the sheet's is the one given.
    EXPECT_EQ(shown.sheet->size(), QSize(560, 480));
}

TEST(SheetLayout, ALongSubtitleShowsThreeLinesTheLastEndingInAnEllipsis)
{
    QString fiveLines;
    for (int i = 0; i < 5; ++i)
        fiveLines += QStringLiteral("This sentence is long enough to fill one line of the sheet's header by itself "
                                    "when it is drawn at the callout size. ");
    Presented shown(fiveLines);
    const QStringList lines = shown.sheet->subtitleText()->shownLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(ellipsis)) << qPrintable(lines.last());
    EXPECT_FALSE(lines.first().endsWith(ellipsis));
    EXPECT_EQ(shown.sheet->subtitleText()->accessibleName(), fiveLines);
    EXPECT_EQ(shown.sheet->subtitleText()->toolTip(), fiveLines);
    EXPECT_EQ(shown.sheet->subtitleText()->height(), 3 * QFontMetrics(shown.sheet->subtitleText()->font()).lineSpacing());

    // A short subtitle is one whole line, with no tooltip.
    shown.sheet->setSubtitle(QStringLiteral("Short."));
    EXPECT_EQ(shown.sheet->subtitleText()->shownLines(), QStringList{"Short."});
}

TEST(SheetLayout, TheAccessorySitsLeadingDoneTrailingAndReturnPressesDone)
{
    auto* accessory = new QPushButton(QStringLiteral("Full Changelog"));
    int accessoryPresses = 0;
    QObject::connect(accessory, &QPushButton::clicked, [&] { ++accessoryPresses; });
    Presented shown(QStringLiteral("Version 2.4.0"), accessory);
    QPushButton* done = shown.sheet->doneButton();
    EXPECT_EQ(done->text(), "Done");
    EXPECT_TRUE(done->isDefault());
    EXPECT_EQ(accessory->mapTo(shown.sheet, QPoint()).x(), 20);
    EXPECT_EQ(shown.sheet->width() - done->mapTo(shown.sheet, QPoint(done->width(), 0)).x(), 20);

    // Even with the keyboard focus on the accessory, Return is "Done".
    accessory->setFocus();
    QSignalSpy finished(shown.sheet, &QDialog::finished);
    QTest::keyClick(accessory, Qt::Key_Return);
    EXPECT_EQ(accessoryPresses, 0);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_FALSE(shown.value);
}

TEST(SheetLayout, NoAccessoryLeavesDoneAloneAtTheTrailingEnd)
{
    Presented shown(std::nullopt);
    EXPECT_EQ(shown.sheet->accessory(), nullptr);
    QPushButton* done = shown.sheet->doneButton();
    EXPECT_EQ(shown.sheet->width() - done->mapTo(shown.sheet, QPoint(done->width(), 0)).x(), 20);
}

TEST(SheetLayout, ASmallContentSitsAtTheTopLeadingCornerOfItsRoom)
{
    QWidget* content = fixedContent({40, 20});
    Presented shown(QStringLiteral("The meeting's title"), nullptr, content);
    QWidget* header = shown.sheet->titleLabel()->parentWidget();
    // Right under the divider below the header.
    QFrame* firstDivider = nullptr;
    for (QFrame* frame : shown.sheet->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        if (frame->frameShape() == QFrame::HLine && (!firstDivider || frame->y() < firstDivider->y()))
            firstDivider = frame;
    ASSERT_TRUE(firstDivider);
    EXPECT_EQ(firstDivider->y(), header->geometry().bottom() + 1);
    const QPoint corner = content->mapTo(shown.sheet, QPoint());
    EXPECT_EQ(corner, QPoint(0, firstDivider->geometry().bottom() + 1));
    EXPECT_EQ(content->size(), QSize(40, 20));
    // The room goes down to the footer's divider: the rest of it stays empty.
    EXPECT_GT(content->parentWidget()->height(), 300);
}

TEST(SheetLayout, AContentThatGrowsFillsTheRoom)
{
    auto* content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Presented shown(std::nullopt, nullptr, content);
    EXPECT_EQ(content->pos(), QPoint(0, 0));
    EXPECT_EQ(content->size(), content->parentWidget()->size());
    EXPECT_EQ(content->width(), 560);
}

TEST(SheetLayout, DoneAndClosingTheWindowEndTheSame)
{
    for (const bool byDone : {true, false}) {
        SCOPED_TRACE(byDone ? "Done" : "closed");
        Presented shown(std::nullopt);
        QSignalSpy finished(shown.sheet, &QDialog::finished);
        if (byDone)
            shown.sheet->doneButton()->click();
        else
            shown.sheet->close();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(shown.value);
        EXPECT_FALSE(shown.sheet->isVisible());
    }
}
