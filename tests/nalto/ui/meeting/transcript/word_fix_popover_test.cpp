// The popup that asks for a word fix's replacement, offscreen: its texts in both modes, the offer to
// fix other turns, when the primary button takes clicks, Return, Escape and "Cancel".

#include "nalto/ui/meeting/transcript/word_fix_popover.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace nalto::ui;
using WordFix::Mode;

namespace {

class WordFixPopoverTest : public ::testing::Test {
protected:
    WordFixPopover& open(const QString& selected, Mode mode)
    {
        popover = std::make_unique<WordFixPopover>(
            PendingWordFix{{}, {0, selected.size()}, selected, mode},
            [this](const QString& replacement, std::function<void(int)> answer) {
                asked << replacement;
                if (late)
                    pending.push_back({replacement, std::move(answer)});
                else
                    answer(others);
            },
            [this](const QString& replacement, bool alsoFix) { applied.push_back({replacement, alsoFix}); },
            [this] { ++cancels; });
        return *popover;
    }
    // The field's text as typed.
    void type(const QString& text)
    {
        popover->field()->selectAll();
        popover->field()->insert(text);
    }
    bool shows(QWidget* widget) const { return widget->isVisibleTo(popover.get()); }

    int others = 0;
    // With `late`, the counts are answered by the test, through `pending`.
    bool late = false;
    std::vector<std::pair<QString, std::function<void(int)>>> pending;
    QStringList asked;
    std::vector<std::pair<QString, bool>> applied;
    int cancels = 0;
    std::unique_ptr<WordFixPopover> popover;
};

TEST_F(WordFixPopoverTest, TextsOfBothModes)
{
    others = 2;
    WordFixPopover& dictionary = open(QStringLiteral("sequel light"), Mode::dictionary);
    EXPECT_EQ(dictionary.prompt()->text(), "Replace “sequel light” with");
    EXPECT_EQ(dictionary.field()->text(), "sequel light");
    EXPECT_EQ(dictionary.field()->placeholderText(), "Replacement");
    EXPECT_EQ(dictionary.primaryButton()->text(), "Fix and Add");
    EXPECT_EQ(dictionary.cancelButton()->text(), "Cancel");
    type(QStringLiteral("  SQLite "));
    EXPECT_TRUE(shows(dictionary.dictionaryRow()));
    EXPECT_EQ(dictionary.dictionaryLabel()->text(), "Adds SQLite, heard as sequel light");
    EXPECT_EQ(dictionary.dictionaryLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(asked.back(), "SQLite"); // trimmed

    open(QStringLiteral("ack me"), Mode::dictionary);
    EXPECT_EQ(popover->prompt()->text(), "Replace “ack me” with");
    type(QStringLiteral("Acme"));
    EXPECT_EQ(popover->dictionaryLabel()->text(), "Adds Acme, without a heard form");

    // Words that read as markup stay words.
    open(QStringLiteral("<b>ack</b>"), Mode::reword);
    EXPECT_EQ(popover->prompt()->textFormat(), Qt::PlainText);
    EXPECT_EQ(popover->primaryButton()->text(), "Reword");
    EXPECT_FALSE(shows(popover->dictionaryRow()));
    EXPECT_FALSE(shows(popover->alsoFixOthers()));
}

TEST_F(WordFixPopoverTest, TheOfferToFixOtherTurns)
{
    struct Case {
        int others;
        bool shown;
        const char* title;
    };
    for (const Case& c : {Case{0, false, ""}, Case{1, true, "Also fix 1 other turn in this meeting"},
                          Case{3, true, "Also fix 3 other turns in this meeting"}}) {
        SCOPED_TRACE(c.others);
        others = c.others;
        open(QStringLiteral("worst ear"), Mode::dictionary);
        type(QStringLiteral("Worcester"));
        EXPECT_EQ(shows(popover->alsoFixOthers()), c.shown);
        if (c.shown) {
            EXPECT_EQ(popover->alsoFixOthers()->text(), c.title);
            EXPECT_TRUE(popover->alsoFixOthers()->isChecked());
        }
    }
    // No dictionary line: neither the line nor the offer, and the button still takes clicks.
    others = 3;
    open(QStringLiteral("worst ear"), Mode::dictionary);
    type(QStringLiteral(" =|, ; "));
    EXPECT_FALSE(shows(popover->dictionaryRow()));
    EXPECT_FALSE(shows(popover->alsoFixOthers()));
    EXPECT_TRUE(popover->primaryButton()->isEnabled());

    // A count that comes later: only the answer for the words as they now read shows, the last count
    // stays meanwhile, and a submit while counting fixes this turn only.
    late = true;
    open(QStringLiteral("worst ear"), Mode::dictionary);
    type(QStringLiteral("Worcester"));
    type(QStringLiteral("Worcestershire"));
    ASSERT_GE(pending.size(), 2u);
    EXPECT_TRUE(popover->countingOthers());
    pending.back().second(3);
    pending.front().second(9);
    EXPECT_FALSE(popover->countingOthers());
    EXPECT_EQ(popover->alsoFixOthers()->text(), "Also fix 3 other turns in this meeting");
    type(QStringLiteral("Worcs"));
    EXPECT_TRUE(popover->countingOthers());
    EXPECT_TRUE(shows(popover->alsoFixOthers())) << "no flicker while the new count is made";
    popover->submit();
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.back(), std::make_pair(QStringLiteral("Worcs"), false));
    pending.back().second(1);
    EXPECT_EQ(popover->alsoFixOthers()->text(), "Also fix 1 other turn in this meeting");
    popover->submit();
    EXPECT_EQ(applied.back(), std::make_pair(QStringLiteral("Worcs"), true));
}

TEST_F(WordFixPopoverTest, WhenThePrimaryButtonTakesClicks)
{
    struct Case {
        Mode mode;
        const char* typed;
        bool enabled;
    };
    const std::vector<Case> cases{
        {Mode::reword, "ack me", false},   {Mode::reword, " ack me\n", false}, {Mode::reword, " \t", false},
        {Mode::reword, "", false},         {Mode::reword, "Acme", true},       {Mode::reword, "Ack me", true},
        {Mode::dictionary, "ack me", true}, {Mode::dictionary, "  ", false},   {Mode::dictionary, "Acme", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode == Mode::reword ? "reword " : "dictionary ") + c.typed);
        open(QStringLiteral("ack me"), c.mode);
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(popover->primaryButton()->isEnabled(), c.enabled);
    }
}

TEST_F(WordFixPopoverTest, ReturnSubmitsEvenWhileTheButtonIsDisabled)
{
    open(QStringLiteral("ack me"), Mode::reword);
    ASSERT_FALSE(popover->primaryButton()->isEnabled());
    QTest::keyClick(popover->field(), Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], std::make_pair(QStringLiteral("ack me"), true));

    // Nothing but blanks submits nothing.
    type(QStringLiteral("   "));
    QTest::keyClick(popover->field(), Qt::Key_Return);
    EXPECT_EQ(applied.size(), 1u);

    // The toggle's value goes with the replacement, trimmed.
    others = 2;
    open(QStringLiteral("worst ear"), Mode::dictionary);
    type(QStringLiteral(" Worcester\n"));
    popover->alsoFixOthers()->setChecked(false);
    QTest::mouseClick(popover->primaryButton(), Qt::LeftButton);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1], std::make_pair(QStringLiteral("Worcester"), false));
    EXPECT_EQ(cancels, 0);
}

TEST_F(WordFixPopoverTest, EscapeAndCancelCancel)
{
    open(QStringLiteral("ack me"), Mode::dictionary);
    type(QStringLiteral("Acme"));
    QTest::keyClick(popover->field(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    QTest::mouseClick(popover->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(applied.empty());
}

TEST_F(WordFixPopoverTest, ShownItIsAPopupOfItsWidthWithTheFieldFocused)
{
    open(QStringLiteral("ack me"), Mode::dictionary);
    QSignalSpy closed(popover.get(), &WordFixPopover::closed);
    popover->move(40, 40);
    popover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_EQ(popover->width(), WordFixPopover::fixedWidth);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover->field()->hasFocus(); }));
    // The whole text is selected, ready to be typed over.
    EXPECT_EQ(popover->field()->selectedText(), "ack me");
    popover->hide(); // as a click outside does
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
