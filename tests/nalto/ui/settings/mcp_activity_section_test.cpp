// The MCP activity section offscreen over a real activity log: the texts of a row (time in two
// locales, duration rounding, title and detail line), the failed mark and its inks, the tooltip,
// the rows following the log by entry id, and an AI app's method and tool names shown as one line.

#include "nalto/ui/settings/mcp_activity_section.h"

#include "nalto/ui/kit/view_style.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using brisko::MCPActivityEntry;
using brisko::MCPActivityLog;
using nalto::ui::MCPActivityRow;
using nalto::ui::MCPActivitySection;
using Entry = MCPActivityEntry;
using Transport = Entry::Transport;

namespace {

const brisko::RelayTexts texts{"Nalto", "relay.example.com", "Settings \u2192 MCP"};
const QDateTime afternoon(QDate(2026, 3, 4), QTime(15, 4, 5));

Entry call(const QString& method, std::optional<QString> tool, Entry::Outcome outcome = Entry::Ok{},
           std::optional<double> ms = std::nullopt, std::optional<QString> client = QStringLiteral("Claude"),
           Transport transport = Transport::local)
{
    Entry entry;
    entry.id = QUuid::createUuid();
    entry.date = afternoon;
    entry.transport = transport;
    entry.kind = Entry::Call{method, std::move(tool)};
    entry.outcome = std::move(outcome);
    if (ms)
        entry.duration = brisko::Seconds(*ms / 1000.0);
    entry.client = std::move(client);
    return entry;
}

class ActivitySection : public ::testing::Test {
protected:
    MCPActivityLog log{texts, brisko::MCPClientIdentity(QStringLiteral("app.nalto/client"))};

    std::unique_ptr<MCPActivitySection> show(const icu::Locale& locale = icu::Locale("en_US"))
    {
        auto section = std::make_unique<MCPActivitySection>(log, locale);
        section->resize(520, 400);
        section->show();
        return section;
    }
};

} // namespace

TEST(MCPActivityTexts, TimeInTheLocalesOwnClock)
{
    EXPECT_EQ(MCPActivitySection::timeText(afternoon, icu::Locale("en_US")), QStringLiteral("3:04:05\u202fPM"))
        << "ICU's narrow space before the marker";
    EXPECT_EQ(MCPActivitySection::timeText(afternoon, icu::Locale("de_DE")), "15:04:05");
    const QString tip = MCPActivitySection::toolTipText(afternoon, icu::Locale("en_US"));
    EXPECT_TRUE(tip.startsWith("Mar 4, 2026")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("3:04:05")) << tip.toStdString();
}

TEST(MCPActivityTexts, DurationInWholeMillisecondsHalvesAway)
{
    const QList<std::pair<std::optional<double>, std::optional<QString>>> cases{
        {0.4999, "0 ms"}, {0.5, "1 ms"}, {1.5, "2 ms"}, {2.5, "3 ms"}, {1234.4, "1234 ms"}, {std::nullopt, std::nullopt},
    };
    for (const auto& [ms, shown] : cases) {
        const std::optional<brisko::Seconds> duration =
            ms ? std::optional(brisko::Seconds(*ms / 1000.0)) : std::nullopt;
        EXPECT_EQ(MCPActivitySection::durationText(duration), shown) << ms.value_or(-1);
    }
}

TEST(MCPActivityTexts, TitleAndDetailLine)
{
    struct Case {
        Entry entry;
        QString title;
        QString detail;
    };
    const QList<Case> cases{
        {call("tools/call", "list_meetings"), "tools/call list_meetings", "Local \u00b7 Claude"},
        {call("initialize", std::nullopt), "initialize", "Local \u00b7 Claude"},
        {call("tools/call", "x", Entry::Failed{}), "tools/call x", "Local \u00b7 Claude"},
        {call("tools/call", "x", Entry::Failed{"No such meeting."}, std::nullopt, std::nullopt, Transport::remote),
         "tools/call x", "relay.example.com \u00b7 No such meeting."},
        {call("tools/call", "x", Entry::Ok{}, std::nullopt, std::nullopt, Transport::queued), "tools/call x", "Queued"},
        // What an app names may hide what it called.
        {call("tools/\u202Ecall", "list\nmeetings\u0007"), "tools/ call list meetings", "Local \u00b7 Claude"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCPActivitySection::titleText(c.entry), c.title) << c.title.toStdString();
        EXPECT_EQ(MCPActivitySection::detailText(c.entry, texts.host), c.detail) << c.title.toStdString();
    }
}

TEST(MCPActivityTexts, ShownWhileOnOrOnceSomethingHappened)
{
    MCPActivityLog log(texts, brisko::MCPClientIdentity(QStringLiteral("app.nalto/client")));
    EXPECT_FALSE(nalto::ui::showsMCPActivity(false, log));
    EXPECT_TRUE(nalto::ui::showsMCPActivity(true, log));
    log.record(call("ping", std::nullopt));
    EXPECT_TRUE(nalto::ui::showsMCPActivity(false, log));
}

TEST_F(ActivitySection, EmptyUntilTheFirstEntry)
{
    auto section = show();
    EXPECT_EQ(section->title(), "Activity");
    EXPECT_TRUE(section->emptyLabel()->isVisibleTo(section.get()));
    EXPECT_EQ(section->emptyLabel()->text(), "No MCP activity since Nalto started");
    EXPECT_TRUE(section->rows().isEmpty());
    EXPECT_EQ(section->footerLabel()->text(),
              "Only the method, tool name, outcome and timing are kept, in memory until Nalto quits \u2014 never "
              "meeting titles, transcripts, names or arguments.");

    log.record(call("tools/call", "list_meetings", Entry::Ok{}, 12.0));
    EXPECT_FALSE(section->emptyLabel()->isVisibleTo(section.get()));
    ASSERT_EQ(section->rows().size(), 1);
}

TEST_F(ActivitySection, ARowShowsItsEntry)
{
    auto section = show();
    log.record(call("tools/call", "list_meetings", Entry::Ok{}, 1.5));
    MCPActivityRow* row = section->rows().value(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->timeLabel()->text(), QStringLiteral("3:04:05\u202fPM"));
    EXPECT_EQ(row->titleLabel()->text(), "tools/call list_meetings");
    EXPECT_EQ(row->durationLabel()->text(), "2 ms");
    EXPECT_FALSE(row->failedLabel());
    EXPECT_EQ(row->detailLabel()->text(), "Local \u00b7 Claude");
    EXPECT_EQ(row->detailLineLimit(), 1);
    EXPECT_FALSE(row->detailLabel()->wordWrap());
    EXPECT_TRUE(row->detailLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(row->detailLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->toolTip(), MCPActivitySection::toolTipText(afternoon, icu::Locale("en_US")));

    log.record(call("initialize", std::nullopt));
    EXPECT_FALSE(section->rows().value(0)->durationLabel()) << "no duration, no text";
}

TEST_F(ActivitySection, AFailureIsMarkedAndItsMessageTakesFourLinesAtMost)
{
    auto section = show();
    log.record(call("tools/call", "get_meeting", Entry::Failed{}));
    MCPActivityRow* bare = section->rows().value(0);
    ASSERT_TRUE(bare && bare->failedLabel());
    EXPECT_EQ(bare->failedLabel()->text(), "failed");
    EXPECT_EQ(bare->failedLabel()->palette().color(QPalette::WindowText), nalto::ui::systemRed());
    EXPECT_EQ(bare->detailLabel()->text(), "Local \u00b7 Claude");
    EXPECT_EQ(bare->detailLabel()->palette().color(QPalette::WindowText),
              nalto::ui::inkColor(bare->palette(), nalto::ui::Ink::secondary));

    const QString longMessage = QString("The meeting could not be read because its file is damaged. ").repeated(3);
    log.record(call("tools/call", "get_meeting", Entry::Failed{longMessage}));
    section->resize(300, 600);
    QCoreApplication::processEvents();
    MCPActivityRow* wordy = section->rows().value(0);
    ASSERT_TRUE(wordy);
    EXPECT_TRUE(wordy->detailLabel()->wordWrap());
    EXPECT_EQ(wordy->detailLineLimit(), 4);
    EXPECT_LE(wordy->detailLabel()->height(), 4 * wordy->detailLabel()->fontMetrics().lineSpacing());
    EXPECT_GT(wordy->detailLabel()->height(), wordy->detailLabel()->fontMetrics().lineSpacing());
}

TEST_F(ActivitySection, RowsFollowTheLogByEntryId)
{
    auto section = show();
    for (int i = 0; i < MCPActivityLog::limit; ++i)
        log.record(call("tools/call", QString("tool_%1").arg(i)));
    const QList<MCPActivityRow*> before = section->rows();
    ASSERT_EQ(before.size(), 200);
    QPointer<MCPActivityRow> oldest = before.last();
    QPointer<MCPActivityRow> newest = before.first();

    log.record(call("tools/call", "tool_200"));
    const QList<MCPActivityRow*> after = section->rows();
    ASSERT_EQ(after.size(), 200);
    EXPECT_FALSE(oldest) << "the 201st entry drops the last row";
    EXPECT_EQ(after.value(1), newest.data()) << "rows already shown are kept";
    EXPECT_EQ(after.first()->titleLabel()->text(), "tools/call tool_200");
    EXPECT_EQ(after.last()->titleLabel()->text(), "tools/call tool_1");
}

TEST_F(ActivitySection, ALongTitleIsShortenedInTheMiddle)
{
    auto section = show();
    log.record(call("tools/call", "search_" + QString("x").repeated(300) + "_end"));
    section->resize(320, 200);
    QCoreApplication::processEvents();
    const QString shown = section->rows().value(0)->titleLabel()->shownText();
    EXPECT_TRUE(shown.startsWith("tools/call")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("_end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}
