// The Dictionary page over a real defaults file: what it shows for an empty, a searched and a changed
// dictionary, what adding, editing and deleting write, and the undo steps it leaves on the window's
// stack, which work after the page is gone.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/dictionary/dictionary_page.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "settings_file.h"
#include "test_env.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DashboardState;

namespace {

class AnsweringDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked.push_back(text);
        answer(yes);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    std::vector<nalto::ui::DialogText> asked;
    bool yes = true;
};

class PageTest : public ::testing::Test {
protected:
    void TearDown() override { page.reset(); }

    // The stored dictionary, as lines; written before the page is made.
    void store(const QStringList& lines) { AppSettings::saveDictionaryLines(defaults, lines); }
    QStringList stored() const { return AppSettings::dictionaryLines(defaults); }
    // What the file on disk holds.
    QByteArray fileBytes()
    {
        defaults.sync();
        return testsupport::fileBytes(path);
    }

    void makePage()
    {
        page = std::make_unique<DictionaryPage>(DictionaryPage::Environment{dashboard, defaults, &undo, &dialogs});
        page->resize(760, 520);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }

    QStringList shownTerms() const
    {
        QStringList terms;
        for (const DictionaryRow& row : page->rows())
            terms << (row.id == DictionaryPage::newRowID() ? QStringLiteral("<new>") : row.term);
        return terms;
    }
    int rowOf(const QString& term) const
    {
        for (std::size_t i = 0; i < page->rows().size(); ++i)
            if (page->rows()[i].term == term)
                return int(i);
        return -1;
    }

    // Types into the open row's fields and presses Return in the last one typed into.
    void typeAndReturn(const QString& term, const QString& heard = {})
    {
        page->termField()->clear();
        QTest::keyClicks(page->termField(), term);
        QLineEdit* last = page->termField();
        if (!heard.isEmpty()) {
            page->heardField()->setFocus();
            page->heardField()->clear();
            QTest::keyClicks(page->heardField(), heard);
            last = page->heardField();
        }
        QTest::keyClick(last, Qt::Key_Return);
    }

    QString path = testsupport::freshDir() + QStringLiteral("/Nalto.conf");
    platform::UserDefaults defaults{path};
    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC)};
    DashboardState dashboard{{defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    QUndoStack undo;
    AnsweringDialogs dialogs;
    std::unique_ptr<DictionaryPage> page;
};

TEST_F(PageTest, AnEmptyDictionaryShowsNoTermsYet)
{
    makePage();
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_FALSE(page->noResults()->isVisible());
    const QStringList texts = [&] {
        QStringList out;
        for (const QLabel* label : page->emptyState()->findChildren<QLabel*>())
            out << label->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains("No terms yet"));
    EXPECT_TRUE(texts.contains("Correct a turn in a transcript and its new words are offered here, or add them with "
                               "Add Term."));
    EXPECT_EQ(page->countLabel()->text(), "0 terms");
    EXPECT_EQ(dashboard.dictionary().termCount(), 0);
    EXPECT_EQ(dashboard.dictionary().matchCount(), 0);
    // The empty state's own button adds, and the empty state gives way to the new row.
    page->emptyState()->findChild<QPushButton*>()->click();
    EXPECT_EQ(shownTerms(), QStringList{"<new>"});
    EXPECT_FALSE(page->emptyState()->isVisible());
    EXPECT_TRUE(page->termField()->isVisible());
    EXPECT_EQ(page->termField()->placeholderText(), "Spelling");
    EXPECT_EQ(page->heardField()->placeholderText(), "Heard as, separated by commas (optional)");
}

TEST_F(PageTest, TheHeaderNamesThePageAndItsShortcut)
{
    store({"Katie = Kady"});
    makePage();
    EXPECT_EQ(page->countLabel()->text(), "1 term");
    EXPECT_EQ(page->addButton()->text(), "Add Term");
    EXPECT_EQ(page->addButton()->toolTip(), "Add a name or term (Ctrl+Shift+N)");
    EXPECT_EQ(page->addButton()->shortcut(), QKeySequence("Ctrl+Shift+N"));
    EXPECT_EQ(page->caption()->line()->text(), "Names and terms Nalto spells right, repairing what it mishears.");
    ASSERT_NE(page->caption()->infoButton(), nullptr);
    EXPECT_EQ(page->caption()->infoButton()->accessibleName(), "More about this");
    EXPECT_EQ(page->table()->model()->headerData(0, Qt::Horizontal), "Term");
    EXPECT_EQ(page->table()->model()->headerData(1, Qt::Horizontal), "Heard as");
}

TEST_F(PageTest, TheSearchFiltersTermsAndHeardFormsAndCounts)
{
    store({"Worcester = Wooster | Wuster", "Katie = Kady", "Zoë"});
    makePage();
    EXPECT_EQ(shownTerms(), (QStringList{"Katie", "Worcester", "Zoë"}));
    dashboard.dictionary().setSearch(QString::fromUtf16(u"w\u00FCster"));
    EXPECT_EQ(shownTerms(), QStringList{"Worcester"});
    EXPECT_EQ(page->countLabel()->text(), "1 matching");
    EXPECT_EQ(dashboard.dictionary().matchCount(), 1);
    EXPECT_EQ(dashboard.dictionary().termCount(), 3);
    dashboard.dictionary().setSearch("zoe");
    EXPECT_EQ(shownTerms(), QStringList{"Zoë"});
    dashboard.dictionary().setSearch("nothing like it");
    EXPECT_TRUE(shownTerms().isEmpty());
    EXPECT_TRUE(page->noResults()->isVisible());
    EXPECT_FALSE(page->emptyState()->isVisible());
    EXPECT_EQ(page->noResultsTitle()->text(), QString::fromUtf16(u"No Results for \u201Cnothing like it\u201D"));
    EXPECT_EQ(page->countLabel()->text(), "No matches");
    EXPECT_EQ(dashboard.dictionary().matchCount(), 0);
    // Only spaces: no search at all.
    dashboard.dictionary().setSearch("   ");
    EXPECT_EQ(shownTerms().size(), 3);
    EXPECT_EQ(page->countLabel()->text(), "3 terms");
    EXPECT_FALSE(page->noResults()->isVisible());
}

TEST_F(PageTest, AddingClearsTheSearchAndTheNewRowStaysLast)
{
    store({"Anna", "Bob", "Carl"});
    makePage();
    page->table()->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    EXPECT_EQ(shownTerms(), (QStringList{"Carl", "Bob", "Anna"}));
    dashboard.dictionary().setSearch("bob");
    page->addButton()->click();
    EXPECT_EQ(dashboard.dictionary().search(), "");
    EXPECT_EQ(shownTerms(), (QStringList{"Carl", "Bob", "Anna", "<new>"}));
    EXPECT_TRUE(page->termField()->hasFocus());
    typeAndReturn("Zed");
    EXPECT_EQ(shownTerms(), (QStringList{"Zed", "Carl", "Bob", "Anna"}));
    EXPECT_EQ(page->selection(), QSet<QString>{"Zed"});
    EXPECT_EQ(undo.undoText(), "Add Term");
}

TEST_F(PageTest, ABlankNewRowGoesWithTheFocusAnEditedRowStays)
{
    store({"Anna"});
    makePage();
    const QByteArray before = fileBytes();
    page->beginAdding();
    QTest::keyClicks(page->termField(), "  ");
    page->table()->setFocus();
    EXPECT_EQ(page->editing(), std::nullopt);
    EXPECT_EQ(shownTerms(), QStringList{"Anna"});
    // Text in the new row keeps it open; so does an existing row being edited.
    page->beginAdding();
    QTest::keyClicks(page->termField(), "Bo");
    page->table()->setFocus();
    EXPECT_EQ(page->editing(), DictionaryPage::newRowID());
    page->beginEditing("Anna");
    page->table()->setFocus();
    EXPECT_EQ(page->editing(), "Anna");
    EXPECT_EQ(page->focusedField(), std::nullopt);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(undo.count(), 0);
}

TEST_F(PageTest, EscapeEndsTheEditWithoutWriting)
{
    store({"Anna = Ana"});
    makePage();
    const QByteArray before = fileBytes();
    page->beginEditing("Anna = Ana");
    EXPECT_EQ(page->termField()->text(), "Anna");
    EXPECT_EQ(page->heardField()->text(), "Ana");
    QTest::keyClicks(page->termField(), "Hannah");
    QTest::keyClick(page->termField(), Qt::Key_Escape);
    EXPECT_EQ(page->editing(), std::nullopt);
    EXPECT_FALSE(page->termField()->isVisible());
    // On the table as well.
    page->beginAdding();
    QTest::keyClicks(page->termField(), "Zed");
    page->table()->setFocus();
    QTest::keyClick(page->table(), Qt::Key_Escape);
    EXPECT_EQ(page->editing(), std::nullopt);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(stored(), QStringList{"Anna = Ana"});
    EXPECT_EQ(undo.count(), 0);
}

TEST_F(PageTest, WhatTheFieldsStore)
{
    struct Case {
        QString term;
        QString heard;
        QStringList stored;
    };
    const Case cases[] = {
        {"A|B", "", {"AB"}},
        {"Worcester = Wooster | Wuster", "", {"Worcester = Wooster | Wuster"}},
        {"Worcester", "Wooster, Wuster", {"Worcester = Wooster | Wuster"}},
        // A whole line with commas between its heard forms stores one entry, never a term "c".
        {"A = b, c", "", {"A = b | c"}},
        {"Node.js", "node js; note j s", {"Node.js = node js | note j s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        store({});
        undo.clear();
        makePage();
        page->beginAdding();
        typeAndReturn(c.term, c.heard);
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(page->editing(), std::nullopt);
        EXPECT_EQ(undo.count(), 1);
    }
}

TEST_F(PageTest, ATermOfOnlySpacesIsRefusedSilently)
{
    makePage();
    const QByteArray before = fileBytes();
    page->beginAdding();
    typeAndReturn("   ", "heard");
    EXPECT_EQ(page->editing(), std::nullopt);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(PageTest, AddingAKnownTermMergesIntoItAndSelectsIt)
{
    store({"Worcester = Wooster", "Anna"});
    makePage();
    page->beginAdding();
    typeAndReturn("worcester", "Wuster");
    EXPECT_EQ(stored(), (QStringList{"Anna", "Worcester = Wooster | Wuster"}));
    EXPECT_EQ(page->selection(), QSet<QString>{"Worcester = Wooster | Wuster"});
    const QModelIndexList selected = page->table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), rowOf("Worcester"));
    // Undoing the merge takes back only the new heard form.
    undo.undo();
    EXPECT_EQ(stored(), (QStringList{"Anna", "Worcester = Wooster"}));
}

TEST_F(PageTest, RenamingOntoAnotherTermAndOneUndoRestoresBoth)
{
    store({"A = x", "B = y", "C"});
    makePage();
    // A double-click opens the row.
    const QRect cell = page->table()->visualRect(page->table()->model()->index(rowOf("A"), 0));
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(page->table()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(page->editing(), "A = x");
    typeAndReturn("B", "z");
    EXPECT_EQ(stored(), (QStringList{"B = y | z", "C"}));
    EXPECT_EQ(undo.undoText(), "Edit Term");
    EXPECT_EQ(shownTerms(), (QStringList{"B", "C"}));
    undo.undo();
    EXPECT_EQ(stored(), (QStringList{"A = x", "B = y", "C"}));
    EXPECT_EQ(shownTerms(), (QStringList{"A", "B", "C"}));
    undo.redo();
    EXPECT_EQ(stored(), (QStringList{"B = y | z", "C"}));
}

TEST_F(PageTest, DeletingThreeRowsAsksOnceAndOneUndoRestoresThem)
{
    store({"Anna", "Bob = Rob", "Carl", "Dora"});
    makePage();
    page->table()->setFocus();
    page->table()->selectRow(rowOf("Anna"));
    QItemSelectionModel* selection = page->table()->selectionModel();
    for (const char* term : {"Bob", "Dora"})
        selection->select(page->table()->model()->index(rowOf(term), 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(page->selection().size(), 3);
    const auto menu = std::unique_ptr<QMenu>(page->contextMenu(page->selection(), nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf16(u"Delete 3 Terms\u2026"));

    QTest::keyClick(page->table(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].message, "Delete 3 terms?");
    EXPECT_EQ(dialogs.asked[0].informative, "Nalto stops repairing them in new meetings. Undo with Ctrl+Z.");
    EXPECT_EQ(dialogs.asked[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_TRUE(dialogs.asked[0].destructive);
    EXPECT_EQ(stored(), QStringList{"Carl"});
    EXPECT_TRUE(page->selection().isEmpty());
    EXPECT_EQ(undo.undoText(), "Delete Terms");
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(stored(), (QStringList{"Anna", "Bob = Rob", "Carl", "Dora"}));
    EXPECT_EQ(shownTerms(), (QStringList{"Anna", "Bob", "Carl", "Dora"}));
}

TEST_F(PageTest, OneRowIsNamedAndCancelDeletesNothing)
{
    store({"Anna = Ana", "Bob"});
    makePage();
    const auto menu = std::unique_ptr<QMenu>(page->contextMenu({"Anna = Ana"}, nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Edit");
    EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf16(u"Delete\u2026"));
    dialogs.yes = false;
    menu->actions()[1]->trigger();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].message, QString::fromUtf16(u"Delete \u201CAnna\u201D?"));
    EXPECT_EQ(stored().size(), 2);
    dialogs.yes = true;
    menu->actions()[1]->trigger();
    EXPECT_EQ(stored(), QStringList{"Bob"});
    EXPECT_EQ(undo.undoText(), "Delete Term");
    // The new row can be neither edited nor deleted; the Delete key does nothing while editing.
    page->beginAdding();
    EXPECT_TRUE(std::unique_ptr<QMenu>(page->contextMenu({DictionaryPage::newRowID()}, nullptr))->isEmpty());
    page->requestDelete({DictionaryPage::newRowID()});
    page->beginEditing(DictionaryPage::newRowID());
    EXPECT_EQ(page->editing(), DictionaryPage::newRowID());
    QTest::keyClicks(page->termField(), "Zed");
    page->table()->setFocus();
    page->table()->selectRow(rowOf("Bob"));
    QTest::keyClick(page->table(), Qt::Key_Delete);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(stored(), QStringList{"Bob"});
}

TEST_F(PageTest, AnotherWritersTermShowsAtOnce)
{
    store({"Anna"});
    makePage();
    EXPECT_EQ(dashboard.dictionary().termCount(), 1);
    // As the AI apps' dictionary tools write.
    AppSettings::addGlossaryEntries(defaults, {"Nalto = Nelto"});
    EXPECT_EQ(shownTerms(), (QStringList{"Anna", "Nalto"}));
    EXPECT_EQ(page->countLabel()->text(), "2 terms");
    EXPECT_EQ(dashboard.dictionary().termCount(), 2);
    EXPECT_EQ(dashboard.dictionary().matchCount(), 2);
}

TEST_F(PageTest, UndoWorksAfterThePageIsGone)
{
    store({"Anna"});
    makePage();
    page->beginAdding();
    typeAndReturn("Zed", "Zet");
    page.reset();
    EXPECT_EQ(undo.undoText(), "Add Term");
    undo.undo();
    EXPECT_EQ(stored(), QStringList{"Anna"});
    undo.redo();
    EXPECT_EQ(stored(), (QStringList{"Anna", "Zed = Zet"}));
    // A page made afresh shows what the steps left, with nothing selected and nothing open.
    makePage();
    EXPECT_EQ(shownTerms(), (QStringList{"Anna", "Zed"}));
    EXPECT_TRUE(page->selection().isEmpty());
    EXPECT_EQ(page->editing(), std::nullopt);
}

TEST_F(PageTest, AStepRestoresOnlyItsOwnTerms)
{
    store({"Anna", "Bob"});
    makePage();
    page->deleteTerms({"Anna"});
    AppSettings::addGlossaryEntries(defaults, {"Carl"});
    undo.undo();
    EXPECT_EQ(stored(), (QStringList{"Anna", "Bob", "Carl"}));
}

} // namespace

namespace {

TEST_F(PageTest, HeaderClicksSortByPlainTextTheFirstOrderIsTheFileBrowsers)
{
    store({"a10", "a9", "B = z", "c = a"});
    makePage();
    // Case ignored, numbers by value.
    EXPECT_EQ(shownTerms(), (QStringList{"a9", "a10", "B", "c"}));
    QHeaderView* header = page->table()->horizontalHeader();
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    click(0);
    EXPECT_EQ(shownTerms(), (QStringList{"B", "a10", "a9", "c"}));
    click(0);
    EXPECT_EQ(shownTerms(), (QStringList{"c", "a9", "a10", "B"}));
    click(1);
    EXPECT_EQ(page->order(), (DictionaryRowOrder{DictionaryRowOrder::Key::heard, true, false}));
    EXPECT_EQ(shownTerms().mid(2), (QStringList{"c", "B"}));
}

} // namespace
