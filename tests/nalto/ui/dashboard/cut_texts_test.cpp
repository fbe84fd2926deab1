// Texts of the dashboard at a larger font (the desktop's text scaled 1.25 times), offscreen: in the
// sidebar's meeting list at the window's smallest width, in Go to Date and in the Today page's side
// pane, a text either shows whole or ends in "…" with its whole text in its tooltip (and, for a label,
// its accessible name); none is cut off at an edge. And the today of Go to Date reads on a dark scheme
// whose accent is dark.

#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/state/go_to_date_model.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/dashboard/today_details.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/dashboard/go_to_date_popover.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/search/meeting_search.h"

#include "../state/fake_recorder.h"
#include "today_items.h"
#include "dashboard_window_fixture.h"
#include "scaled_app_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTableView>
#include <QTextItem>
#include <gtest/gtest.h>

using namespace nalto::ui;

namespace {

const QChar ellipsis(0x2026);

// Runs what a change left waiting (layout requests, queued calls).
void settleLayout()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

using testsupport::ScaledAppFont;

// The application's palette while it lives.
class AppPalette {
public:
    explicit AppPalette(const QPalette& palette) : m_saved(QApplication::palette()) { QApplication::setPalette(palette); }
    ~AppPalette() { QApplication::setPalette(m_saved); }
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

private:
    QPalette m_saved;
};

// The qt6ct "darker" scheme: white text on near black, a dark blue accent.
QPalette darkerScheme()
{
    QPalette palette(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    palette.setColor(QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
    palette.setColor(QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9));
    return palette;
}

// What the ancestors of `widget` leave showing of it, across: its width cut to each of theirs.
int shownWidth(QWidget* widget, QWidget* top)
{
    const QPoint origin = widget->mapTo(top, QPoint(0, 0));
    int left = origin.x(), right = origin.x() + widget->width();
    for (QWidget* p = widget->parentWidget(); p; p = p == top ? nullptr : p->parentWidget()) {
        const int at = p->mapTo(top, QPoint(0, 0)).x();
        left = std::max(left, at);
        right = std::min(right, at + p->width());
    }
    return std::max(0, right - left);
}

// Labels shown under `top` whose text is cut: wider than the label or than what its ancestors leave
// showing, or ending in "…" without the whole text in the tooltip and accessible name (its own, or
// those of the button it sits in).
QStringList cutLabels(QWidget& top)
{
    QStringList problems;
    for (QLabel* label : top.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&top) || label->text().isEmpty() || label->wordWrap() ||
            label->textFormat() == Qt::RichText)
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        const int room = std::min(label->contentsRect().width(), shownWidth(label, &top));
        if (needed > room + 1) {
            problems << QStringLiteral("\"%1\" needs %2 px, shows %3").arg(label->text()).arg(needed).arg(room);
            continue;
        }
        auto* elided = qobject_cast<ElidedLabel*>(label);
        if (!elided || !label->text().endsWith(ellipsis))
            continue;
        QWidget* owner = label;
        for (QWidget* p = label->parentWidget(); p && p != &top; p = p->parentWidget())
            if (qobject_cast<QAbstractButton*>(p) && label->testAttribute(Qt::WA_TransparentForMouseEvents))
                owner = p;
        const QString tip = owner == label ? label->toolTip() : owner->toolTip();
        if (!tip.contains(elided->fullText().toHtmlEscaped()) && !tip.contains(elided->fullText()))
            problems << QStringLiteral("\"%1\" has no tooltip with its whole text").arg(label->text());
        if (owner->accessibleName() != elided->fullText())
            problems << QStringLiteral("\"%1\" is named \"%2\"").arg(label->text(), owner->accessibleName());
    }
    return problems;
}

// A paint device that keeps the texts drawn on it and where their runs end.
class TextRecorder final : public QPaintEngine {
public:
    struct Run {
        QString text;
        qreal right = 0;
    };
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        runs.push_back({item.text(), painter()->transform().map(p).x() + item.width()});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Run> runs;
};

class TextCanvas final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextRecorder engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1000;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return int(screen->logicalDotsPerInchX());
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return int(screen->logicalDotsPerInchY());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

class CutTexts : public DashboardWindowFixture {
protected:
    void makeWindow()
    {
        DashboardWindow::Pages pages = windowPages();
        pages.beep = [] {};
        pages.versionLabel = [] { return QStringLiteral("2.1.0"); };
        window = std::make_unique<DashboardWindow>(windowEnvironment(), std::move(pages));
    }

    FakeRecorder recorder;
    std::unique_ptr<DashboardWindow> window;
};

TEST_F(CutTexts, MeetingRowsAtTheSmallestWidthShowTheirLinesWholeOrEndingInAnEllipsis)
{
    const ScaledAppFont font(1.25);
    QJsonArray meetings;
    const auto add = [&](const char* key, const char* title, int daysAgo, QJsonArray people) {
        meetings.append(QJsonObject{{"key", key}, {"title", title}, {"seconds", 3720},
                                    {"start", now.addDays(-daysAgo).toString(Qt::ISODate)},
                                    {"participants", people}});
    };
    add("northwind", "Customer call: Northwind Traders quarterly review", 0,
        {"Priya Natarajan", "Tomás Ortega", "Zoë Kraus", "Kenji Watanabe"});
    add("cafe", "Café Sync — Équipe Produit", 1, {"Ana Lima", "Jürgen Müller"});
    add("standup", "Daily stand-up", 2, {"Ana Lima"});
    library->add(QJsonObject{{"meetings", meetings}});
    makeWindow();
    showAt(*window, QSize(0, 0));
    // Found in all three parts, as many times as a long meeting gives.
    MeetingSearch::Hit hit{MeetingSearch::TranscriptHit{QStringLiteral("Priya Natarajan"), 62,
                                                        QStringLiteral("we should ship the roadmap review before the "
                                                                       "quarterly planning week and tell the customer"),
                                                        128},
                           MeetingSearch::SummaryHit{QStringLiteral("the roadmap review"), 12},
                           MeetingSearch::SummaryHit{QStringLiteral("Roadmap review, Q1"), 31}};
    MeetingListModel& model = *window->meetingListModel();
    model.setSearch(QStringLiteral("roadmap review"), {id("northwind"), id("cafe"), id("standup")},
                    {{id("northwind"), hit}, {id("cafe"), hit}});
    settleLayout();

    MeetingListView& list = *window->meetingList();
    auto* delegate = qobject_cast<MeetingRowDelegate*>(list.itemDelegate());
    ASSERT_TRUE(delegate);
    int rows = 0;
    for (const char* key : {"northwind", "cafe", "standup"}) {
        SCOPED_TRACE(key);
        const QModelIndex row = model.indexOf(id(key));
        ASSERT_TRUE(row.isValid());
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.font = list.font();
        option.widget = &list;
        option.rect = list.visualRect(row);
        ASSERT_GT(option.rect.width(), 0);
        TextCanvas canvas;
        {
            QPainter painter(&canvas);
            delegate->paint(&painter, option, row);
        }
        // The lines' room ends where the row's padding begins.
        const qreal edge = option.rect.right() + 1 - 10;
        const QStringList cut = delegate->cutTexts(option, row);
        for (const auto& run : canvas.engine.runs) {
            EXPECT_LE(run.right, edge + 1) << "cut off at the edge: " << qPrintable(run.text);
            if (run.text.endsWith(ellipsis)) {
                const QString shown = run.text.chopped(1);
                EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [&](const QString& whole) {
                    return whole.contains(shown.trimmed());
                })) << "cut with no tooltip of its whole text: " << qPrintable(run.text);
            }
        }
        rows += int(!canvas.engine.runs.empty());
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(CutTexts, GoToDateShowsTheWholeMonthTitle)
{
    const ScaledAppFont font(1.25);
    // September 2025 is the longest month title in English; the year must show too.
    library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", "old"}, {"title", "Kick-off"},
                                                                 {"start", "2025-09-17T10:00:00Z"}, {"seconds", 1800}},
                                                     QJsonObject{{"key", "new"}, {"title", "Retro"},
                                                                 {"start", now.addDays(-2).toString(Qt::ISODate)},
                                                                 {"seconds", 1800}}}}});
    makeWindow();
    showAt(*window);
    window->goToDateButton()->trigger();
    GoToDatePopover* popover = window->goToDatePopover();
    ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
    const int usualWidth = popover->width();
    for (int step = 0; step < 6; ++step)
        QTest::keyClick(popover->grid(), Qt::Key_Left, Qt::ControlModifier);
    settleLayout();
    ASSERT_EQ(popover->model().monthTitle(), "September 2025");
    EXPECT_EQ(popover->monthLabel()->text(), "September 2025");
    EXPECT_TRUE(cutLabels(*popover).isEmpty()) << qPrintable(cutLabels(*popover).join("; "));
    EXPECT_GE(popover->width(), usualWidth);
    EXPECT_GE(popover->width(), GoToDatePopover::popoverWidth);
    // Back to March it keeps its width rather than jump.
    QTest::keyClick(popover->grid(), 't');
    settleLayout();
    EXPECT_EQ(popover->monthLabel()->text(), "March 2026");
    EXPECT_TRUE(cutLabels(*popover).isEmpty()) << qPrintable(cutLabels(*popover).join("; "));
}

TEST_F(CutTexts, TodaysSidePaneCutsALongTitleWithAnEllipsisAndItsTooltipReadsItWhole)
{
    using namespace todaytest;
    const ScaledAppFont font(1.25);
    const QString title = QStringLiteral("Customer call: Northwind Traders quarterly review");
    CalendarEvent event = call(title, at(10, 0), 60, {QStringLiteral("Priya"), QStringLiteral("Tomás")});
    const TodayAgenda::Item current = item(TodayAgenda::State::inProgress, event);
    // The Today page's side column is 300 px wide.
    TodayDetails pane({dashboard, recorder, clock}, current, at(10, 5), {}, QStringLiteral("Now"), {}, {});
    pane.resize(300, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    settleLayout();
    ASSERT_TRUE(pane.titleIsButton());
    EXPECT_TRUE(cutLabels(pane).isEmpty()) << qPrintable(cutLabels(pane).join("; "));
    QAbstractButton* button = nullptr;
    for (auto* candidate : pane.findChildren<QAbstractButton*>())
        if (candidate->accessibleName() == title)
            button = candidate;
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->toolTip().startsWith(title)) << qPrintable(button->toolTip());
    EXPECT_TRUE(button->toolTip().endsWith("Show attendees and notes")) << qPrintable(button->toolTip());

    // Where the pane has room the title shows whole and the tooltip only says what a click does.
    pane.resize(900, 600);
    settleLayout();
    EXPECT_TRUE(cutLabels(pane).isEmpty()) << qPrintable(cutLabels(pane).join("; "));
    EXPECT_EQ(button->toolTip(), "Show attendees and notes");
}

TEST(AccentText, ReadsOnItsGroundInEveryScheme)
{
    QPalette light(QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    const QPalette palettes[] = {light, darkerScheme()};
    for (const QPalette& palette : palettes) {
        const QColor window = palette.color(QPalette::Window);
        QColor field = accentColor(palette);
        field.setAlphaF(0.18);
        const QColor blended = QColor::fromRgbF(window.redF() * 0.82f + field.redF() * 0.18f,
                                                window.greenF() * 0.82f + field.greenF() * 0.18f,
                                                window.blueF() * 0.82f + field.blueF() * 0.18f);
        for (const QColor& ground : {window, blended})
            EXPECT_GE(contrastRatio(accentTextColor(palette, ground), ground), 4.5) << qPrintable(ground.name());
    }
    // An accent that already reads is kept as it is.
    QPalette readable = light;
    readable.setColor(QPalette::Highlight, QColor(0x00, 0x3a, 0x80));
    EXPECT_EQ(accentTextColor(readable, QColor(0xef, 0xef, 0xef)), QColor(0x00, 0x3a, 0x80));
}

TEST_F(CutTexts, GoToDatesTodayReadsOnADarkSchemeWithADarkAccent)
{
    const AppPalette scheme(darkerScheme());
    library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", "new"}, {"title", "Retro"},
                                                                 {"start", now.addDays(-2).toString(Qt::ISODate)},
                                                                 {"seconds", 1800}}}}});
    makeWindow();
    showAt(*window);
    window->goToDateButton()->trigger();
    GoToDatePopover* popover = window->goToDatePopover();
    ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
    settleLayout();
    QTableView* grid = popover->grid();
    const QModelIndex today = popover->model().indexOf(dashboard.today());
    ASSERT_TRUE(today.isValid());
    const QRect cell = grid->visualRect(today);
    const QImage picture =
        popover->grab(QRect(grid->viewport()->mapTo(popover, cell.topLeft()), cell.size())).toImage();
    // The focused day's field, beside its number, and the number's strongest ink.
    const QColor ground = picture.pixelColor(4, picture.height() / 2);
    double strongest = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            strongest = std::max(strongest, contrastRatio(picture.pixelColor(x, y), ground));
    EXPECT_GE(strongest, 4.0) << "today's number on " << qPrintable(ground.name());
}

} // namespace
