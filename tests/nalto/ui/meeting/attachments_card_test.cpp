// The Attachments card and the drop target on a real meeting page, over a real store file, the real
// coordinator and the private keyring, offscreen: when the card shows, its notices and progress row,
// the tiles' badges, states and keys, removal, Save As, Attach through a scripted dialog; the names
// of dropped data, what a drop takes and hands over, and the notes of lost items.

#include "nalto/attachments/attachment_kind.h"
#include "nalto/ui/kit/banner.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/page/attachment_drop_overlay.h"
#include "nalto/ui/meeting/page/attachment_viewer.h"
#include "nalto/store/meeting_attachment.h"

#include "attachments_page_fixture.h"
#include "services.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

using namespace attachmentstest;

namespace {

class AttachmentsCardTest : public AttachmentsPageFixture {};

TEST(AttachmentTexts, BadgesAndProgress)
{
    EXPECT_EQ(nalto::ui::attachmentBadgeText(75), "01:15");
    EXPECT_EQ(nalto::ui::attachmentBadgeHelp(75), "Added 01:15 into the call");
    EXPECT_EQ(nalto::ui::attachmentBadgeText(3725), "1:02:05");
    EXPECT_EQ(nalto::ui::attachingText(1), "Attaching 1 file\u2026");
    EXPECT_EQ(nalto::ui::attachingText(2), "Attaching 2 files\u2026");
}

TEST(DroppedNames, SuggestedNamesProvidedFilesAndTypes)
{
    using platform::UniformType;
    struct Case {
        std::optional<QString> suggested;
        QString provided;
        std::optional<UniformType> type;
        QString expected;
    } cases[] = {
        {QString("Screenshot"), "/tmp/x/ABCD", UniformType::png(), "Screenshot.png"},
        {QString("shot.PNG"), "/tmp/x/file.png", UniformType::png(), "shot.PNG"},
        {QString(".hidden/name:1"), "", std::nullopt, "hidden-name-1"},
        {std::nullopt, "", UniformType::png(), "Attachment.png"},
        {std::nullopt, "/tmp/x/report.final.pdf", UniformType::pdf(), "report.final.pdf"},
        {QString("clip"), "", UniformType::forMimeType("video/mp4"), "clip.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nalto::ui::droppedFileName(c.suggested, c.provided, c.type), c.expected)
            << c.expected.toStdString();
}

TEST_F(AttachmentsCardTest, ShowsOnlyWithSomethingToShowAndListsNotesUnderOneDismiss)
{
    add("empty", {});
    MeetingPage& p = show("empty");
    EXPECT_FALSE(cardShows());

    // Three failed saves: three lines of one notice; one Dismiss clears them all.
    const auto meeting = stored("empty");
    for (const char* name : {"a.png", "b.pdf", "c.txt"})
        coordinator->edits().addAttachmentNote(meeting, QStringLiteral("Nalto couldn't save \u201C%1\u201D: x").arg(name));
    ASSERT_TRUE(cardShows());
    ASSERT_NE(card().notesNotice(), nullptr);
    EXPECT_EQ(card().notesNotice()->message().split('\n').size(), 3);
    EXPECT_FALSE(card().grid()->isVisible());
    auto* dismiss = card().notesNotice()->findChild<QPushButton*>();
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    dismiss->click();
    EXPECT_TRUE(coordinator->edits().attachmentNotes().value(meeting->id()).isEmpty());
    EXPECT_FALSE(cardShows());

    // A preview error alone shows it too, and its Dismiss clears the previewer's error.
    p.previewer().setError(QStringLiteral("Nalto couldn't open \u201Cx.png\u201D: gone"));
    ASSERT_TRUE(cardShows());
    ASSERT_NE(card().errorNotice(), nullptr);
    card().errorNotice()->findChild<QPushButton*>()->click();
    EXPECT_FALSE(p.previewer().error());
    EXPECT_FALSE(cardShows());
}

TEST_F(AttachmentsCardTest, TilesKeysRemovalAndTheirMenus)
{
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), third = QUuid::createUuid();
    add("m", {file(first, "slides.pdf", "pdf", 75), file(second, "later.txt", "text", std::nullopt),
              file(third, "long.png", "image", 3725)});
    show("m");
    ASSERT_TRUE(cardShows());
    ASSERT_EQ(card().attachments().size(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card().tileState(first).read; }, 10000));
    EXPECT_EQ(card().grid()->model()->rowCount(), 3);
    // None of the stored copies exist: every tile says so.
    EXPECT_TRUE(card().isUnavailable(first));
    EXPECT_EQ(card().grid()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "slides.pdf, Can't be opened");

    // The menus: "Show in Transcript" only with a time into the call.
    auto withTime = card().contextMenu(card().attachments()[0]);
    QStringList texts;
    for (QAction* a : withTime->actions())
        texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"Open", "Save As\u2026", "Show in Transcript", "-", "Remove\u2026"}));
    auto without = card().contextMenu(card().attachments()[1]);
    EXPECT_EQ(without->actions().size(), 4);

    // Keys while the grid has the focus.
    card().grid()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card().grid()->hasFocus(); }, 5000));
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Backspace}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(card().grid(), &press);
        EXPECT_FALSE(press.isAccepted()) << key; // nothing selected: the key passes on
    }
    pressKey(Qt::Key_Left);
    EXPECT_EQ(card().selection(), third);
    pressKey(Qt::Key_Right);
    EXPECT_EQ(card().selection(), third);
    pressKey(Qt::Key_Left);
    EXPECT_EQ(card().selection(), second);
    card().setSelection(std::nullopt);
    pressKey(Qt::Key_Right);
    EXPECT_EQ(card().selection(), first);

    // Removal: cancelled keeps both; confirmed removes and clears the selection.
    pressKey(Qt::Key_Backspace);
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked.first(), "Remove \u201Cslides.pdf\u201D from this meeting?");
    EXPECT_EQ(card().selection(), first);
    EXPECT_EQ(card().attachments().size(), 3u);
    dialogs.yes = true;
    pressKey(Qt::Key_Backspace);
    EXPECT_FALSE(card().selection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card().attachments().size() == 2u; }, 5000));
}

TEST_F(AttachmentsCardTest, ThumbnailsSaveAsAndOpening)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const QUuid picture = QUuid::createUuid();
    add("m", {file(picture, "x.png", "image", std::nullopt)});
    const QByteArray png = pngBytes(40);
    storeSealed("m", picture, png, pngBytes(16));
    show("m");
    ASSERT_TRUE(cardShows());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card().tileState(picture).read; }, 10000));
    EXPECT_FALSE(card().isUnavailable(picture));
    EXPECT_EQ(card().tileState(picture).thumbnail.size(), QSize(16, 16));

    // Save As: the same bytes, owner-only whatever the umask, an existing file replaced.
    const mode_t before = ::umask(022);
    const QString target = testsupport::freshDir() + "/saved.png";
    writeFile(QFileInfo(target).absolutePath(), "saved.png", "old");
    dialogs.savePath = target;
    card().saveCopy(card().attachments()[0]);
    waitForCard();
    ::umask(before);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), png);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_TRUE(coordinator->edits().attachmentNotes().value(library->id("m")).isEmpty());

    // Saving into a "folder" that is a plain file leaves a note.
    const QString plainFile = writeFile(testsupport::freshDir(), "notafolder", "x");
    dialogs.savePath = plainFile + "/x.png";
    card().saveCopy(card().attachments()[0]);
    waitForCard();
    const QStringList notes = coordinator->edits().attachmentNotes().value(library->id("m"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith("Nalto couldn't save \u201Cx.png\u201D: ")) << notes.first().toStdString();
    EXPECT_NE(card().notesNotice(), nullptr);

    // Double click opens it in the viewer; closing the viewer removes the copy.
    const QRect tile = card().grid()->visualRect(card().grid()->model()->index(0, 0));
    QTest::mouseClick(card().grid()->viewport(), Qt::LeftButton, {}, tile.center());
    EXPECT_EQ(card().selection(), picture);
    QMouseEvent twice(QEvent::MouseButtonDblClick, tile.center(), card().grid()->viewport()->mapToGlobal(tile.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(card().grid()->viewport(), &twice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->previewer().url().has_value(); }, 10000))
        << (page->previewer().error() ? page->previewer().error()->toStdString() : std::string("no error"));
    const QString copy = *page->previewer().url();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->viewer()->shown() == nalto::ui::AttachmentViewer::Shown::image; }, 10000));
    EXPECT_EQ(page->viewer()->image().size(), QSize(40, 40));
    page->viewer()->close();
    EXPECT_FALSE(page->previewer().url());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
}

TEST_F(AttachmentsCardTest, AttachThroughTheDialogShowsProgressTilesAndNotes)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    ASSERT_TRUE(AudioKey::currentOrCreate().ok());
    add("m", {});
    show("m");
    const QString folder = testsupport::freshDir();
    dialogs.chosen = {writeFile(folder, "one.png", pngBytes(8)), writeFile(folder, "two.txt", "some text"),
                      writeFile(folder, "three.exe", "MZ")};
    card().chooseAttachmentFiles();
    ASSERT_TRUE(cardShows());
    EXPECT_TRUE(card().progressRow()->isVisible());
    EXPECT_EQ(card().progressLabel()->text(), "Attaching 3 files\u2026");
    waitForAttaching("m");
    EXPECT_FALSE(card().progressRow()->isVisible());
    EXPECT_EQ(card().attachments().size(), 2u);
    ASSERT_NE(card().notesNotice(), nullptr);
    EXPECT_EQ(card().notesNotice()->message().split('\n').size(), 1);

    // One file: the singular.
    dialogs.chosen = {writeFile(folder, "four.txt", "other text")};
    card().chooseAttachmentFiles();
    EXPECT_EQ(card().progressLabel()->text(), "Attaching 1 file\u2026");
    waitForAttaching("m");
    // Cancelled: nothing attaches, no progress.
    dialogs.chosen.clear();
    card().chooseAttachmentFiles();
    EXPECT_FALSE(card().progressRow()->isVisible());
    EXPECT_EQ(card().attachments().size(), 3u);
}

// Sends a drag over the page and drops it with the proposed action.
bool dropOn(QWidget* page, QMimeData* data, Qt::DropAction proposed, Qt::DropAction* taken = nullptr)
{
    const QPoint at = page->rect().center();
    QDragEnterEvent enter(at, proposed | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, proposed | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(proposed);
    QApplication::sendEvent(page, &drop);
    if (taken)
        *taken = drop.dropAction();
    return drop.isAccepted();
}

TEST_F(AttachmentsCardTest, DropsAttachFilesAndDataAndSayWhatWasLost)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    ASSERT_TRUE(AudioKey::currentOrCreate().ok());
    add("m", {});
    add("live", {}, "recording");
    MeetingPage& p = show("live");

    // The overlay's second line only while recording.
    QMimeData files;
    const QString folder = testsupport::freshDir();
    files.setUrls({QUrl::fromLocalFile(writeFile(folder, "b.txt", "bee")), QUrl::fromLocalFile(writeFile(folder, "a.png", pngBytes(8)))});
    QDragEnterEvent enter(p.rect().center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&p, &enter);
    ASSERT_TRUE(enter.isAccepted());
    ASSERT_TRUE(p.dropTarget()->overlay()->isVisible());
    EXPECT_EQ(p.dropTarget()->overlay()->lines(), (QStringList{"Drop to attach to this meeting", "Marks this moment in the transcript"}));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&p, &leave);
    EXPECT_FALSE(p.dropTarget()->overlay()->isVisible());
    show("m");
    QApplication::sendEvent(&p, &enter);
    EXPECT_EQ(p.dropTarget()->overlay()->lines(), QStringList{"Drop to attach to this meeting"});
    QApplication::sendEvent(&p, &leave);

    // Two files in order, as they lie; a proposed move is taken as a copy.
    Qt::DropAction taken = Qt::IgnoreAction;
    ASSERT_TRUE(dropOn(&p, &files, Qt::MoveAction, &taken));
    EXPECT_EQ(taken, Qt::CopyAction);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dropTarget()->pending() == 0; }, 10000));
    waitForAttaching("m");
    ASSERT_EQ(card().attachments().size(), 2u);
    EXPECT_EQ(card().attachments()[0]->fileName(), "b.txt");
    EXPECT_EQ(card().attachments()[1]->fileName(), "a.png");
    EXPECT_TRUE(QFile::exists(folder + "/a.png"));

    // Unnamed PNG data: copied privately as Attachment.png, stored, the copy's folder gone after.
    QMimeData data;
    data.setData("image/png", pngBytes(12));
    ASSERT_TRUE(dropOn(&p, &data, Qt::CopyAction));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dropTarget()->pending() == 0; }, 10000));
    waitForAttaching("m");
    ASSERT_EQ(card().attachments().size(), 3u);
    EXPECT_EQ(card().attachments()[2]->fileName(), "Attachment.png");
    QDir dropped(SA::dropCopiesFolder());
    EXPECT_TRUE(dropped.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Text alone is not taken, and says nothing.
    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(dropOn(&p, &text, Qt::CopyAction));
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.png")});
    EXPECT_FALSE(dropOn(&p, &web, Qt::CopyAction));

    // An item whose data cannot be read leaves a note.
    QMimeData empty;
    empty.setData("image/png", QByteArray());
    ASSERT_TRUE(dropOn(&p, &empty, Qt::CopyAction));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dropTarget()->pending() == 0; }, 10000));
    EXPECT_EQ(coordinator->edits().attachmentNotes().value(library->id("m")), QStringList{"Nalto couldn't read a dropped item."});
    EXPECT_EQ(card().attachments().size(), 3u);
}

TEST(DroppedData, ACopyThatCannotBeMadeSaysWhy)
{
    const QString blocked = testsupport::freshDir() + "/plain";
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    nalto::ui::DroppedData item{pngBytes(4), platform::UniformType::png(), std::nullopt};
    auto result = nalto::ui::writeDroppedData(item, blocked);
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    EXPECT_TRUE(std::get<QString>(result).startsWith("Nalto couldn't copy \u201CAttachment.png\u201D: "));

    auto made = nalto::ui::writeDroppedData(item, testsupport::freshDir() + "/Dropped");
    ASSERT_TRUE(std::holds_alternative<SA::Offered>(made));
    const auto& source = std::get<SA::Offered>(made);
    EXPECT_TRUE(source.isTemporary);
    EXPECT_EQ(source.name, "Attachment.png");
    EXPECT_EQ(modeOf(source.path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(source.path).absolutePath()), 0700u);
}

} // namespace
