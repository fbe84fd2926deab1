// A transcript line with its repairs: underlined stretches hit exactly whatever the characters are made
// of, the hint the line gives assistive technologies, and the bubble that shows only after the pointer
// rests on a mark.

#include "nalto/ui/dictionary/dictionary_marks.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;
using GlossaryMatcher::Repair;

namespace {

// How long a test lets pass to be sure a bubble does not come: several waits.
constexpr int quietMs = 200;
constexpr int waitMs = 40;

class MarkedLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(600, 60);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void setLine(const QString& text, const std::vector<Repair>& repairs, QString displayed = {}, bool italic = false)
    {
        view.setLine({text, displayed.isEmpty() ? text : displayed, GlossaryMatcher::marks(repairs, text), italic});
        view.hover()->setWaitMs(waitMs);
    }

    QFontMetricsF metrics() const
    {
        QFont font = view.font();
        font.setItalic(view.line().italic);
        return QFontMetricsF(font);
    }
    // The middle of the UTF-16 stretch [from, to) of the drawn line, on its first row.
    QPointF middleOf(qsizetype from, qsizetype to) const
    {
        const QString& shown = view.line().displayed;
        const qreal left = metrics().horizontalAdvance(shown.left(from));
        const qreal right = metrics().horizontalAdvance(shown.left(to));
        return {(left + right) / 2, metrics().height() / 2};
    }
    QPointF middleOf(const QString& word) const
    {
        const qsizetype at = view.line().displayed.indexOf(word);
        return middleOf(at, at + word.size());
    }

    void moveTo(QPointF point)
    {
        QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    void leave()
    {
        QEvent left(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &left);
    }
    bool bubbleShows() const { return view.hover()->bubble() && view.hover()->bubble()->isVisible(); }
    bool bubbleComesWithin(int ms) { return QTest::qWaitFor([&] { return bubbleShows(); }, ms); }

    DictionaryMarkedLine view;
};

TEST_F(MarkedLineTest, ALineWithoutRepairsIsPlain)
{
    for (const auto& repairs : {std::vector<Repair>{}, std::vector<Repair>{{"Katie", "Kady", 0}}}) {
        setLine("Kady said hello", repairs); // the second names a term no longer in the text
        EXPECT_TRUE(view.line().marks.empty());
        EXPECT_FALSE(view.hasMouseTracking());
        EXPECT_TRUE(view.accessibleDescription().isEmpty());
        moveTo(middleOf("Kady"));
        EXPECT_EQ(view.hover()->pointed(), std::nullopt);
    }
}

TEST_F(MarkedLineTest, TwoRepairsOfOneRangeGiveOneMarkNamingTheFirst)
{
    setLine("I met Katie today", {{"Katie", "Kady", 0}, {"Katie", "Katy", 0}});
    ASSERT_EQ(view.line().marks.size(), 1u);
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(view.accessibleDescription(), QString::fromUtf16(u"Dictionary changed \u201CKady\u201D to Katie"));
}

TEST_F(MarkedLineTest, TwoMarksGiveATwoSentenceHint)
{
    setLine("Katie and Zoë", {{"Katie", "Kady", 0}, {"Zoë", "Zoey", 0}});
    EXPECT_EQ(view.accessibleDescription(), QString::fromUtf16(u"Dictionary changed \u201CKady\u201D to Katie\n"
                                                               u"Dictionary changed \u201CZoey\u201D to Zo\u00EB"));
}

TEST_F(MarkedLineTest, CharactersOfSeveralCodePointsAreHitExactly)
{
    struct Case {
        QString text;
        QString term;
        int lastCharacter; // the code units of the term's last character
    };
    const Case cases[] = {
        {QString::fromUtf16(u"Ask Zoe\u0308 now"), QString::fromUtf16(u"Zoe\u0308"), 2},
        {QString::fromUtf16(u"The \U0001F600 Zo\u00EB crew"), QString::fromUtf16(u"Zo\u00EB"), 1},
        {QString::fromUtf16(u"We use Re\u0301sume\u0301\U0001F44D\U0001F3FD daily"),
         QString::fromUtf16(u"Re\u0301sume\u0301"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        setLine(c.text, {{c.term, "x", 0}});
        ASSERT_EQ(view.line().marks.size(), 1u);
        const qsizetype at = c.text.indexOf(c.term);
        // The underline covers exactly the term's code units.
        const auto formats = lineFormats(view.line(), view.palette());
        ASSERT_EQ(formats.size(), 1);
        EXPECT_EQ(formats[0].start, at);
        EXPECT_EQ(formats[0].length, c.term.size());
        // Its first and last characters are hit; the characters around it are not.
        EXPECT_EQ(view.hover()->pointed(), std::nullopt);
        moveTo(middleOf(at, at + 1));
        EXPECT_EQ(view.hover()->pointed(), 0);
        moveTo(middleOf(at + c.term.size() - c.lastCharacter, at + c.term.size()));
        EXPECT_EQ(view.hover()->pointed(), 0);
        moveTo(middleOf(at - 1, at));
        EXPECT_EQ(view.hover()->pointed(), std::nullopt);
        moveTo(middleOf(at + c.term.size(), at + c.term.size() + 1));
        EXPECT_EQ(view.hover()->pointed(), std::nullopt);
    }
}

TEST_F(MarkedLineTest, TheBubbleShowsOnlyAfterThePointerRests)
{
    setLine("I met Katie today", {{"Katie", "Kady", 0}});
    EXPECT_EQ(view.hover()->bubble(), nullptr);
    // Resting less than the wait, then leaving: nothing.
    moveTo(middleOf("Katie"));
    EXPECT_EQ(view.hover()->pointed(), 0);
    leave();
    EXPECT_FALSE(bubbleComesWithin(quietMs));
    // Resting the whole wait: the sentence, 4 px under the word's first character.
    moveTo(middleOf("Katie"));
    ASSERT_TRUE(bubbleComesWithin(5000));
    DictionaryBubble* bubble = view.hover()->bubble();
    EXPECT_EQ(bubble->text(), QString::fromUtf16(u"Dictionary changed \u201CKady\u201D to Katie"));
    const QPointF anchor(metrics().horizontalAdvance("I met "), metrics().height());
    const QPoint expected = view.mapToGlobal((anchor + QPointF(0, DictionaryHover::bubbleGap)).toPoint());
    EXPECT_NEAR(bubble->panelGeometry().left(), expected.x(), 1);
    EXPECT_NEAR(bubble->panelGeometry().top(), expected.y(), 1);
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(bubble->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // Moving within the word keeps it; leaving the line hides it.
    moveTo(middleOf("Katie") + QPointF(1, 0));
    EXPECT_TRUE(bubbleShows());
    leave();
    EXPECT_FALSE(bubbleShows());
    EXPECT_EQ(view.hover()->shown(), std::nullopt);
    // A line that goes out of sight takes its bubble with it.
    moveTo(middleOf("Katie"));
    ASSERT_TRUE(bubbleComesWithin(5000));
    view.hide();
    EXPECT_FALSE(bubbleShows());
}

TEST_F(MarkedLineTest, MovingToAnotherMarkHidesTheBubbleAtOnce)
{
    setLine("Katie and Zoë", {{"Katie", "Kady", 0}, {"Zoë", "Zoey", 0}});
    moveTo(middleOf("Katie"));
    ASSERT_TRUE(bubbleComesWithin(5000));
    moveTo(middleOf(QString::fromUtf16(u"Zo\u00EB")));
    EXPECT_FALSE(bubbleShows());
    EXPECT_EQ(view.hover()->pointed(), 1);
    ASSERT_TRUE(bubbleComesWithin(5000));
    EXPECT_EQ(view.hover()->bubble()->text(), QString::fromUtf16(u"Dictionary changed \u201CZoey\u201D to Zo\u00EB"));
    // Off the marks, on plain words: hidden at once, and nothing comes.
    moveTo(middleOf("and"));
    EXPECT_FALSE(bubbleShows());
    EXPECT_FALSE(bubbleComesWithin(quietMs));
}

TEST_F(MarkedLineTest, TheSuffixAndTheSpacePastTheEndShowNothing)
{
    setLine("Katie", {{"Katie", "Kady", 0}}, "Katie (unclear)");
    moveTo(middleOf("Katie"));
    EXPECT_EQ(view.hover()->pointed(), 0);
    for (const QPointF point : {middleOf("unclear"), middleOf(" ("), QPointF(metrics().horizontalAdvance("Katie (unclear)") + 20,
                                                                              metrics().height() / 2),
                                QPointF(middleOf("Katie").x(), metrics().height() + 10)}) {
        moveTo(point);
        EXPECT_EQ(view.hover()->pointed(), std::nullopt) << point.x() << "," << point.y();
    }
    EXPECT_FALSE(bubbleComesWithin(quietMs));
}

TEST_F(MarkedLineTest, AnItalicLineHitsTheRightWord)
{
    // A long stretch before the marks moves the words apart between the upright and the slanted font.
    const QString text = "WWWWWWWWWWWWWWWWWWWW wide words come first and then Katie and then Zoe";
    setLine(text, {{"Katie", "Kady", 0}, {"Zoe", "Zoey", 0}}, {}, true);
    moveTo(middleOf("Katie"));
    EXPECT_EQ(view.hover()->pointed(), 0);
    moveTo(middleOf("Zoe"));
    EXPECT_EQ(view.hover()->pointed(), 1);
    ASSERT_TRUE(bubbleComesWithin(5000));
    EXPECT_EQ(view.hover()->bubble()->text(), QString::fromUtf16(u"Dictionary changed \u201CZoey\u201D to Zoe"));
}

TEST_F(MarkedLineTest, AWrappedMarkHangsUnderItsFirstCharacter)
{
    const QString text = "We flew to New York";
    setLine(text, {{"New York", "Nu Yok", 0}});
    // Room for "New" on the first row, not for "York".
    view.resize(int(metrics().horizontalAdvance("We flew to New ")) + 2, 80);
    ASSERT_GE(view.heightForWidth(view.width()), int(2 * metrics().height()) - 1);
    moveTo(middleOf("New"));
    EXPECT_EQ(view.hover()->pointed(), 0);
    ASSERT_TRUE(bubbleComesWithin(5000));
    const QPointF anchor(metrics().horizontalAdvance("We flew to "), metrics().height());
    ASSERT_TRUE(view.hover()->shown());
    EXPECT_NEAR(view.hover()->shown()->second.x(), anchor.x(), 1);
    EXPECT_NEAR(view.hover()->shown()->second.y(), anchor.y(), 1);
    // "York" on the second row belongs to the same mark.
    // On the edge between two of its characters, too.
    const QPointF york(metrics().horizontalAdvance("Yo"), metrics().height() * 1.5);
    moveTo(york);
    EXPECT_EQ(view.hover()->pointed(), 0);
}

} // namespace
