// The Summary card's texts without widgets: the reason a queued summary waits, and a line's rich text.
#include "nalto/ui/meeting/summary/summary_card_text.h"

#include <gtest/gtest.h>

namespace {

namespace Texts = nalto::ui::SummaryCardText;

TEST(SummaryCardTexts, TheWaitingReasonFollowsTheRecordingAndTheModel)
{
    using State = SummaryModel::State;
    const struct {
        const char* name;
        bool recording;
        bool inUse;
        State state;
        const char* reason;
    } cases[] = {
        {"a model in use", false, true, State::absent(), "Waiting for other meetings…"},
        {"a model in use while recording", true, true, State::downloading(0.5), "Waiting until the current recording ends…"},
        {"a download just begun", false, false, State::downloading(0), "Waiting for the summary model to download (0 %)…"},
        {"a download at 42.5 %", false, false, State::downloading(0.425),
         "Waiting for the summary model to download (42 %)…"},
        {"a download at 99.9 % is not rounded up", true, false, State::downloading(0.999),
         "Waiting for the summary model to download (99 %)…"},
        {"a model ready, not yet in use", false, false, State::ready(), "Waiting for other meetings…"},
        {"a model ready while recording", true, false, State::ready(), "Waiting until the current recording ends…"},
        {"no model", false, false, State::absent(), "Waiting for the summary model; see Settings → Summaries."},
        {"a failed download", true, false, State::failed(QStringLiteral("No space.")),
         "Waiting for the summary model; see Settings → Summaries."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Texts::waitingReason(k.recording, k.inUse, k.state), QString::fromUtf8(k.reason));
    }
}

TEST(SummaryCardTexts, ALineKeepsItsStylesUnderTheHighlightsAndEscapesItsText)
{
    using H = SearchHighlight::Highlight;
    StyledText line{QStringLiteral("a <b> **x** yes"), {{6, 11, StyledText::Strong}}};
    const QString html = Texts::html(line, {{{0, 1}, H::Style::match}, {{12, 15}, H::Style::current}});
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>**x**</b>")));
    EXPECT_EQ(html.count(Texts::matchColor().name()), 1);
    EXPECT_EQ(html.count(Texts::currentMatchColor().name()), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("%1; color:#000000\">yes").arg(Texts::currentMatchColor().name())));
}

} // namespace

// The model action is disabled for these reasons, the setting first; a done meeting with summaries on
// has none.
TEST(SummaryCardTexts, ADisabledActionSaysWhy)
{
    using nalto::ui::SummaryCardText::actionUnavailable;
    const QString off = QStringLiteral("Summaries are turned off in Settings → Summaries.");
    const struct {
        bool enabled;
        SessionState state;
        std::optional<QString> why;
    } cases[] = {
        {true, SessionState::done, std::nullopt},
        {false, SessionState::done, off},
        {false, SessionState::processing, off},
        {true, SessionState::recording, QStringLiteral("Available once the transcript is ready.")},
        {true, SessionState::processing, QStringLiteral("Available once the transcript is ready.")},
        {true, SessionState::failed, QStringLiteral("This meeting has no transcript to work from.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(actionUnavailable(c.enabled, c.state), c.why);
    }
}
