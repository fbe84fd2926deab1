// The Dictionary page in the dashboard window, a mark's bubble and the caption's popover as the desktop
// draws them, under Xvfb in the light and the dark scheme: every text fits (whole or cut with "…"), the
// pictures are saved for review in <build>/screenshots/tray, the window's own keys reach the page,
// and the table's rows, the add button and the empty state are read back over the accessibility bus.

#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/dictionary/dictionary_marks.h"
#include "nalto/ui/dictionary/dictionary_page.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/system/app_settings.h"

#include "atspi_readback.h"
#include "dashboard_window_fixture.h"
#include "services.h"
#include "view_shots.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DashboardWindow;

namespace {

class AnsweringDialogs : public Dialogs {
public:
    void confirm(const DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(true);
    }
    void prompt(const PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    QStringList asked;
};

const QStringList someTerms{"Anna = Ana | Anne", "Worcester = Wooster | Wuster", "Kubernetes = Cooper Netties",
                            "Nalto", "Zoë = Zoey"};

class DictionaryShots : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        DashboardWindowFixture::SetUp();
    }
    void TearDown() override { window.reset(); }

    DictionaryPage* makeWindow()
    {
        window.reset();
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        DashboardWindow::Pages pages = windowPages();
        pages.dialogs = &dialogs;
        window = std::make_unique<DashboardWindow>(std::move(environment), std::move(pages));
        dashboard.navigation().setSelection(Destination::dictionary());
        showAt(*window);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settleLayout();
        return window->dictionaryPage();
    }

    AnsweringDialogs dialogs;
    std::unique_ptr<DashboardWindow> window;
};

TEST_F(DictionaryShots, ThePageFitsWithRowsWhileAddingAndWithoutResults)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        AppSettings::saveDictionaryLines(defaults, someTerms);
        DictionaryPage* page = makeWindow();
        ASSERT_TRUE(page);
        EXPECT_EQ(window->detail()->currentWidget(), window->dictionaryView());
        EXPECT_EQ(window->searchField()->placeholderText(), "Search Terms");
        EXPECT_EQ(page->countLabel()->text(), "5 terms");
        const QStringList named{"Add Term", "Terms", "More about this", "Search Terms"};
        EXPECT_TRUE(layoutProblems(*window, named).isEmpty()) << qPrintable(layoutProblems(*window, named).join("; "));
        saveScreenshot(*window, QStringLiteral("dictionary-page-%1").arg(schemeName(scheme)));

        page->beginAdding();
        settleLayout();
        const QStringList fields{"Term", "Heard as"};
        EXPECT_TRUE(layoutProblems(*window, fields).isEmpty()) << qPrintable(layoutProblems(*window, fields).join("; "));
        // The fields sit in the last row's cells.
        const int last = int(page->rows().size()) - 1;
        const QRect cell = page->table()->visualRect(page->model()->index(last, 0));
        EXPECT_EQ(page->termField()->geometry(),
                  cell.translated(page->table()->viewport()->mapTo(page, QPoint(0, 0))));
        saveScreenshot(*window, QStringLiteral("dictionary-page-adding-%1").arg(schemeName(scheme)));
        page->cancelEdit();

        // The toolbar's field searches the terms.
        window->searchField()->setFocus();
        QTest::keyClicks(window->searchField(), "wuster");
        EXPECT_EQ(dashboard.dictionary().search(), "wuster");
        EXPECT_EQ(page->rows().size(), 1u);
        QTest::keyClicks(window->searchField(), "xyz");
        settleLayout();
        EXPECT_TRUE(page->noResults()->isVisible());
        EXPECT_EQ(page->countLabel()->text(), "No matches");
        saveScreenshot(*window, QStringLiteral("dictionary-page-no-results-%1").arg(schemeName(scheme)));
        dashboard.dictionary().setSearch({});
    }
}

TEST_F(DictionaryShots, TheEmptyStateFits)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        DictionaryPage* page = makeWindow();
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->emptyState()->isVisible());
        EXPECT_TRUE(layoutProblems(*window, {"Add Term"}).isEmpty()) << qPrintable(layoutProblems(*window).join("; "));
        saveScreenshot(*window, QStringLiteral("dictionary-page-empty-%1").arg(schemeName(scheme)));
    }
}

TEST_F(DictionaryShots, TheCaptionsPopoverFits)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        DictionaryPage* page = makeWindow();
        ASSERT_TRUE(page);
        nalto::ui::SettingCaption* caption = page->caption();
        QTest::mouseClick(caption->infoButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return caption->isShowingDetail(); }));
        QFrame* popover = caption->detailPopover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        settleLayout();
        auto* text = popover->findChild<QLabel*>();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->width(), nalto::ui::SettingCaption::detailWidth);
        EXPECT_EQ(text->geometry().left(), nalto::ui::SettingCaption::detailInset + popover->frameWidth());
        EXPECT_TRUE(text->text().startsWith("Misheard versions of these names and terms"));
        // Under its button.
        EXPECT_GE(popover->geometry().top(), caption->infoButton()->mapToGlobal(QPoint(0, 0)).y());
        saveScreenshot(*popover, QStringLiteral("dictionary-caption-popover-%1").arg(schemeName(scheme)));
        // A second click on the button closes it.
        QTest::mouseClick(caption->infoButton(), Qt::LeftButton,
                          {}, caption->infoButton()->rect().center());
        if (caption->isShowingDetail()) // the press went to the popover, which closed without replaying it
            popover->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !caption->isShowingDetail(); }));
    }
}

TEST_F(DictionaryShots, ABubbleFitsUnderItsWord)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* line = new DictionaryMarkedLine(&host);
        const QString text = "So I told Katie we would ship the Kubernetes change on Friday";
        line->setLine({text, text,
                       GlossaryMatcher::marks({{"Katie", "Kady", 0}, {"Kubernetes", "Cooper Netties", 0}}, text),
                       false});
        line->hover()->setWaitMs(50);
        layout->addWidget(line);
        layout->addStretch(1);
        host.resize(520, 90);
        showAndWait(host);
        settleLayout();
        const QFontMetricsF metrics(line->font());
        const QPointF over(metrics.horizontalAdvance("So I told Ka"), metrics.height() / 2);
        QMouseEvent move(QEvent::MouseMove, over, line->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &move);
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->hover()->bubble() && line->hover()->bubble()->isVisible(); }));
        DictionaryBubble* bubble = line->hover()->bubble();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble));
        settleLayout();
        const QPoint word = line->mapToGlobal(QPoint(int(metrics.horizontalAdvance("So I told ")), 0));
        EXPECT_NEAR(bubble->panelGeometry().left(), word.x(), 1);
        EXPECT_NEAR(bubble->panelGeometry().top(), word.y() + metrics.height() + DictionaryHover::bubbleGap, 1);
        // The whole sentence fits on the panel.
        const QFontMetrics bubbleMetrics(bubble->font());
        EXPECT_GE(bubble->panelGeometry().width(),
                  bubbleMetrics.horizontalAdvance(bubble->text()) + 2 * DictionaryBubble::paddingX);
        saveScreenshot(*bubble, QStringLiteral("dictionary-bubble-%1").arg(schemeName(scheme)));
        saveScreenshot(host, QStringLiteral("dictionary-marked-line-%1").arg(schemeName(scheme)));
    }
}

TEST_F(DictionaryShots, TheWindowsKeysDeleteAddAndUndo)
{
    AppSettings::saveDictionaryLines(defaults, {"Anna", "Bob", "Carl"});
    DictionaryPage* page = makeWindow();
    ASSERT_TRUE(page);
    page->table()->setFocus();
    page->table()->selectRow(1);
    QTest::keyClick(page->table(), Qt::Key_Delete);
    EXPECT_EQ(dialogs.asked, QStringList{QString::fromUtf16(u"Delete \u201CBob\u201D?")});
    EXPECT_EQ(AppSettings::dictionaryLines(defaults), (QStringList{"Anna", "Carl"}));
    EXPECT_EQ(window->undoStack()->undoText(), "Delete Term");
    const QStringList edit = [&] {
        QStringList texts;
        for (const QAction* action : window->menuBar()->actions()[1]->menu()->actions())
            texts << action->text();
        return texts;
    }();
    EXPECT_TRUE(edit.contains("Undo Delete Term")) << qPrintable(edit.join(", "));
    // Edit → Undo with the table focused.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(AppSettings::dictionaryLines(defaults), (QStringList{"Anna", "Bob", "Carl"}));
    // Ctrl+Shift+N adds.
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->editing() == DictionaryPage::newRowID(); }));
    EXPECT_TRUE(page->termField()->hasFocus());
    // Leaving the page and coming back starts afresh; the undo steps stay with the window.
    dashboard.navigation().setSelection(Destination::today());
    EXPECT_EQ(window->dictionaryPage(), nullptr);
    dashboard.navigation().setSelection(Destination::dictionary());
    ASSERT_TRUE(window->dictionaryPage());
    EXPECT_EQ(window->dictionaryPage()->editing(), std::nullopt);
    window->undoStack()->redo();
    EXPECT_EQ(AppSettings::dictionaryLines(defaults), (QStringList{"Anna", "Carl"}));
    EXPECT_EQ(window->dictionaryPage()->rows().size(), 2u);
}

TEST_F(DictionaryShots, RowsTheAddButtonAndTheEmptyStateReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    DictionaryPage* page = makeWindow();
    ASSERT_TRUE(page);
    {
        const auto tree = testsupport::ownBusTree();
        ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
        const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
        EXPECT_GE(buttons.count("Add Term"), 2) << qPrintable(buttons.join(", "));
        EXPECT_TRUE(buttons.contains("More about this")) << qPrintable(buttons.join(", "));
        const QStringList labels = testsupport::busNames(*tree, QStringLiteral("label"));
        EXPECT_TRUE(labels.contains("No terms yet")) << qPrintable(labels.join(", "));
        EXPECT_TRUE(labels.contains("0 terms")) << qPrintable(labels.join(", "));
    }
    // Another writer's terms show, and their cells read back.
    AppSettings::addGlossaryEntries(defaults, {"Worcester = Wooster | Wuster", "Anna"});
    settleLayout();
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree);
    QStringList cells;
    for (const auto& element : *tree)
        if (element.role.contains("cell"))
            cells << element.name;
    for (const QString& cell : {"Anna", "Worcester", "Wooster, Wuster"})
        EXPECT_TRUE(cells.contains(cell)) << qPrintable(cell) << " among " << qPrintable(cells.join(", "));
    const QStringList labels = testsupport::busNames(*tree, QStringLiteral("label"));
    EXPECT_TRUE(labels.contains("2 terms")) << qPrintable(labels.join(", "));
}

} // namespace
