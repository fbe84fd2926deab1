// The wrapping label answers its hint, its least size and every height for a width as a QLabel with
// the same text and settings does, for plain and rich text, selectable or not, at widths asked in any
// order and more of them than it keeps; and after its text, format, font, margins or indent change it
// answers for what it shows then, not for what it showed.

#include "nalto/ui/kit/wrapping_label.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using nalto::ui::WrappingLabel;

namespace {

const QString longLine = QStringLiteral("Item 7: Ana and Speaker 1 went over the road map for the quarter, then the "
                                        "hiring plan, and agreed to meet again in two weeks.");

struct Shown {
    QString text;
    Qt::TextFormat format = Qt::PlainText;
    bool selectable = false;
};

void configure(QLabel& label, const Shown& shown)
{
    label.setWordWrap(true);
    label.setTextFormat(shown.format);
    label.setText(shown.text);
    if (shown.selectable)
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A QLabel made afresh with the wrapping label's settings: nothing it answered before can stale it.
std::unique_ptr<QLabel> plainLike(const QLabel& like, const Shown& shown)
{
    auto label = std::make_unique<QLabel>();
    configure(*label, shown);
    label->setFont(like.font());
    label->setContentsMargins(like.contentsMargins());
    label->setIndent(like.indent());
    label->setMargin(like.margin());
    return label;
}

const std::vector<int> widths{0, 37, 120, 300, 120, 641, QWIDGETSIZE_MAX, 37, 0, 300};

void expectSameAnswers(const WrappingLabel& label, const Shown& shown, const char* what)
{
    for (int width : widths)
        EXPECT_EQ(label.heightForWidth(width), plainLike(label, shown)->heightForWidth(width)) << what << " at " << width;
    EXPECT_EQ(label.sizeHint(), plainLike(label, shown)->sizeHint()) << what;
    EXPECT_EQ(label.minimumSizeHint(), plainLike(label, shown)->minimumSizeHint()) << what;
}

TEST(WrappingLabel, AnswersAsAQLabelDoes)
{
    const std::vector<Shown> table{
        {QString()},
        {QStringLiteral("None")},
        {longLine},
        {longLine, Qt::PlainText, true},
        {QStringLiteral("A line\nand another, both short"), Qt::PlainText, true},
        {QStringLiteral("Averyveryverylongwordwithoutanyplacetobreakitwhatsoever and a tail")},
        {QStringLiteral("<span style=\"white-space:pre-wrap\"><b>Atlas</b> moves to <i>Dana</i>, see "
                        "<code>plan.md</code></span>"),
         Qt::RichText, true},
        {QStringLiteral("<span style=\"white-space:pre-wrap\">the <span style=\"background-color:#fff176; "
                        "color:#000000\">roa</span>d map  for the quarter, then the hiring plan</span>"),
         Qt::RichText, true},
    };
    for (const Shown& shown : table) {
        WrappingLabel label;
        configure(label, shown);
        expectSameAnswers(label, shown, qPrintable(shown.text));
    }
}

TEST(WrappingLabel, AnswersForWhatItShowsAfterAChange)
{
    WrappingLabel label;
    Shown shown{longLine, Qt::PlainText, true};
    configure(label, shown);
    expectSameAnswers(label, shown, "at first");

    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"a shorter text", [&] { shown.text = QStringLiteral("Short."); }},
        {"a longer text", [&] { shown.text = longLine + QStringLiteral(" ") + longLine; }},
        {"rich text", [&] { shown = {QStringLiteral("<b>") + longLine + QStringLiteral("</b>"), Qt::RichText, true}; }},
        {"a larger font",
         [&] {
             QFont larger = label.font();
             larger.setPointSizeF(larger.pointSizeF() * 2);
             label.setFont(larger);
         }},
        {"margins", [&] { label.setContentsMargins(7, 3, 11, 5); }},
        {"an indent", [&] { label.setIndent(13); }},
        {"a margin", [&] { label.setMargin(6); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        configure(label, shown);
        expectSameAnswers(label, shown, what);
    }
}

// Find marks a line and leaves it again: back to the text it showed just before, the label answers as
// before without laying its text out again; any other text, or that text in another font, is laid out.
TEST(WrappingLabel, TheTextShownJustBeforeIsAnsweredWithoutALayout)
{
    const Shown plain{QStringLiteral("<span style=\"white-space:pre-wrap\">the road map for the quarter</span>"),
                      Qt::RichText, true};
    const Shown marked{QStringLiteral("<span style=\"white-space:pre-wrap\">the <span style=\"background-color:#fff176; "
                                      "color:#000000\">roa</span>d map for the quarter</span>"),
                       Qt::RichText, true};
    // A page's layouts ask for the hint, the least size and the height at the column's width.
    const auto expectAnswers = [](const WrappingLabel& label, const Shown& shown, const char* what) {
        for (int width : {300, 300, 641})
            EXPECT_EQ(label.heightForWidth(width), plainLike(label, shown)->heightForWidth(width)) << what << " at " << width;
        EXPECT_EQ(label.sizeHint(), plainLike(label, shown)->sizeHint()) << what;
        EXPECT_EQ(label.minimumSizeHint(), plainLike(label, shown)->minimumSizeHint()) << what;
    };
    WrappingLabel label;
    configure(label, plain);
    expectAnswers(label, plain, "at first");
    configure(label, marked);
    expectAnswers(label, marked, "marked");

    const int layouts = label.layouts();
    for (const Shown* shown : {&plain, &marked, &plain}) {
        configure(label, *shown);
        expectAnswers(label, *shown, "again");
    }
    EXPECT_EQ(label.layouts(), layouts) << "each text was shown just before";

    configure(label, {longLine, Qt::RichText, true});
    expectAnswers(label, {longLine, Qt::RichText, true}, "a new text");
    EXPECT_GT(label.layouts(), layouts);

    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.setFont(larger);
    configure(label, plain);
    expectAnswers(label, plain, "the text before in a larger font");
}

} // namespace
