// Lines that may be longer than their place, on a real X server: the panel's recent meeting line and
// capture note, and the Today row's status line. A long one ends with "…" and carries the whole text
// as its tooltip; one that fits is drawn whole with no tooltip of its own.

#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/dashboard/today_row.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/recent_sessions_view.h"

#include "../state/fake_recorder.h"
#include "../state/manual_state_clock.h"
#include "../dashboard/today_items.h"
#include "view_shots.h"
#include "../../store/store_fixture.h"
#include "fake_controls.h"
#include "manual_clock.h"
#include "platform/defaults/user_defaults.h"

#include <QApplication>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

#include <functional>

using namespace nalto::ui;
using nalto::ui::ElidedLabel;

namespace {

const QString longHost = QStringLiteral("conference-rooms.meetings.internal-collaboration-platform.example.com");

class ClippedTexts : public StoreFixture {
public:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        StoreFixture::SetUp();
    }

    MenuBarView& panel()
    {
        if (!m_panel) {
            m_panel = std::make_unique<MenuBarView>(
                PanelEnvironment{controls, dashboard, defaults, clock, {}, {}, [] { return true; }, {},
                                 [] { return true; }, [] { return true; }, {}, {}, {}, {}});
            m_panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            showAndWait(*m_panel);
        }
        m_panel->refresh();
        QApplication::processEvents();
        return *m_panel;
    }

    // The line of the panel's only recent meeting, a failed one of an hour ago with this reason.
    ElidedLabel* recentLine(const QString& reason)
    {
        auto failed = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, clock.now().addSecs(-3600),
                                                       TranscriptionLocale::enUS, QStringLiteral("Budget review"));
        context().insert(failed);
        failed->setEndedAt(failed->startedAt().addSecs(1800));
        failed->setStateRaw(QStringLiteral("failed"));
        failed->setErrorMessage(reason);
        save();
        controls.recent = {failed};
        const auto& rows = panel().recentView()->rows();
        return rows.size() == 1 ? labelShowing(*rows.front(), rows.front()->detailText()) : nullptr;
    }

    // The note beside the timer while this is captured.
    ElidedLabel* captureNote(const QString& capture)
    {
        controls.capture = capture;
        controls.setPhase(RecordingPhase::recording(clock.now().addSecs(-90)));
        MenuBarView& view = panel();
        return labelShowing(view, view.inlineNoteText());
    }

    // The status line of a Today row as wide as the Today list at its narrowest, for a later call
    // through this host.
    ElidedLabel* todayStatus(const QString& host)
    {
        using namespace todaytest;
        m_row = std::make_unique<nalto::ui::TodayRow>(recorder, clock);
        m_row->setItem(item(TodayAgenda::State::later,
                            call(QStringLiteral("Quarterly planning"), todaytest::at(15, 0), 30, {QStringLiteral("Anna")},
                                 QStringLiteral("https://") + host + QStringLiteral("/room/42"))),
                       todaytest::at(9, 50), false);
        m_row->resize(400, m_row->sizeHint().height());
        showAndWait(*m_row);
        QApplication::processEvents();
        const QString status = host + QStringLiteral(" \u00b7 2 people");
        return labelShowing(*m_row, status);
    }

    static ElidedLabel* labelShowing(QWidget& parent, const QString& fullText)
    {
        for (ElidedLabel* label : parent.findChildren<ElidedLabel*>())
            if (label->isVisibleTo(&parent) && label->fullText() == fullText)
                return label;
        return nullptr;
    }

    testsupport::ManualClock clock{QDateTime::currentDateTime()};
    ManualStateClock stateClock{QDateTime::currentDateTime()};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    FakeRecorder recorder;
    std::unique_ptr<MenuBarView> m_panel;
    std::unique_ptr<nalto::ui::TodayRow> m_row;
};

struct Place {
    const char* name;
    std::function<ElidedLabel*(ClippedTexts&, const QString&)> show;
    QString shortText;
    QString longText;
};

class ClippedTextsIn : public ClippedTexts, public ::testing::WithParamInterface<Place> {};

QString plainToolTip(const ElidedLabel& label)
{
    return QTextDocumentFragment::fromHtml(label.toolTip()).toPlainText();
}

TEST_P(ClippedTextsIn, ALongLineEndsWithAnEllipsisAndTellsTheWholeTextOnHover)
{
    const Place& place = GetParam();
    ElidedLabel* label = place.show(*this, place.longText);
    ASSERT_NE(label, nullptr);
    ASSERT_GT(label->width(), 0);
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << qPrintable(label->text());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_TRUE(label->fullText().contains(place.longText));
    EXPECT_EQ(plainToolTip(*label), label->fullText()) << qPrintable(label->toolTip());
    EXPECT_EQ(label->accessibleName(), label->fullText());
    // The line stays within its parent: a long text never widens the panel or the row.
    const QRect inParent(label->mapTo(label->window(), QPoint()), label->size());
    EXPECT_TRUE(label->window()->rect().contains(inParent));
}

TEST_P(ClippedTextsIn, AShortLineIsShownWholeWithoutATooltip)
{
    const Place& place = GetParam();
    ElidedLabel* label = place.show(*this, place.shortText);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->text(), label->fullText());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClippedTextsIn,
    ::testing::Values(
        Place{"PanelRecentMeeting", &ClippedTexts::recentLine, QStringLiteral("No audio."),
              QStringLiteral("The transcript could not be written because the disk that holds the meeting library "
                             "is full; free some space and press Retry.")},
        Place{"PanelCaptureNote", &ClippedTexts::captureNote, QStringLiteral("Capturing Zoom"),
              QStringLiteral("Capturing Zoom and the microphone of the USB conference speaker in the meeting room, "
                             "started automatically")},
        Place{"TodayRowStatus", &ClippedTexts::todayStatus, QStringLiteral("example.com"), longHost}),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

// A tooltip is text, never markup.
TEST_F(ClippedTexts, TheTooltipShowsMarkupAsText)
{
    ElidedLabel label;
    label.setFullText(QStringLiteral("<b>Budget</b> & the <i>plan</i> for the next quarter"));
    label.resize(40, 20);
    showAndWait(label);
    EXPECT_TRUE(label.isElided());
    EXPECT_EQ(plainToolTip(label), label.fullText());
    label.resize(2000, 20);
    EXPECT_FALSE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty());
}

} // namespace
