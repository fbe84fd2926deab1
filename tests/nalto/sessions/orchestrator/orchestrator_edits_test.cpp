// The user's edits of stored meetings alone, on a real store file whose saves a trigger can make fail,
// calendars kept as iCalendar files, and files attached through the private keyring. What takes the
// edits and another part together (the passes' waiting work, the recording's calendar match) is tried
// on the whole coordinator at the end.
#include "attachment_fixtures.h"
#include "edits_fixture.h"
#include "ics_files.h"
#include "nalto/calendar/calendar_service.h"
#include "orchestrator_fixture.h"
#include "platform/calendar/ics_calendars.h"
#include "meeting_tracks.h"

#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

namespace {

using namespace orchestratortest;

// The calendar of the edits, or of the coordinator: iCalendar files holding one call, "Design review",
// from a minute before the stored meetings start until twenty minutes after; calendar access granted
// or not asked yet. Call useCalendar() before make().
template <typename Base>
class WithCalendar : public Base {
protected:
    int revisionCount(const MeetingSession& meeting, const char* field) const
    {
        return revisionsOf(meeting, QString::fromLatin1(field));
    }

    void useCalendar(bool granted)
    {
        const auto stamp = [](qint64 second) { return Base::at(second).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1(); };
        const QString folder = testsupport::freshDir();
        ASSERT_TRUE(testsupport::writeFileReplacing(
            folder, QStringLiteral("work.ics"),
            testsupport::icsCalendar(testsupport::icsEvent(
                "review", "SUMMARY:Design review\nDTSTART:" + stamp(-60) + "\nDTEND:" + stamp(1200)
                              + "\nATTENDEE;CN=Anna Lind:mailto:anna@example.com\n"))));
        platform::calendar::IcsOptions options;
        options.filesFolder = folder;
        options.cacheFolder = testsupport::freshDir();
        calendars = std::make_unique<platform::calendar::IcsCalendars>(options, QStringList{});
        calendarDefaults = std::make_unique<platform::UserDefaults>(
            QDir(testsupport::freshDir()).filePath(QStringLiteral("Calendar.conf")));
        if (granted)
            calendarDefaults->set(QString(CalendarService::accessKey), QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(*calendars, *calendarDefaults, [this](std::function<void(bool)> answer) {
            ++questions;
            answer(grant);
        });
        this->calendar = service.get();
    }
    long restarts() const { return long(std::ranges::count(*this->trace, "restartReminders")); }

    std::unique_ptr<platform::calendar::IcsCalendars> calendars;
    std::unique_ptr<platform::UserDefaults> calendarDefaults;
    std::unique_ptr<CalendarService> service;
    int questions = 0;
    bool grant = false;
};

// The edits alone, with a stand-in of the coordinator (edits_fixture.h).
class EditsTest : public WithCalendar<EditsFixture> {};

TEST_F(EditsTest, TranscribingAgainQueuesOnlyMeetingsThatCanBeAndOnlyOnce)
{
    auto& e = make();
    auto failed = spokenMeeting();
    failed->setStateRaw(QStringLiteral("failed"));
    auto done = spokenMeeting();
    auto noAudio = spokenMeeting();
    noAudio->setStateRaw(QStringLiteral("failed"));
    noAudio->setAudioDeletedAt(at(900));
    // Retention never deleted its audio, but its files are gone all the same.
    auto filesGone = spokenMeeting();
    filesGone->setStateRaw(QStringLiteral("failed"));
    filesGone->setErrorMessage(QStringLiteral("The meeting audio is empty."));
    save();
    testsupport::placeTrack(failed->id());

    e.retranscribe(done);
    e.retranscribe(noAudio);
    e.retranscribe(filesGone);
    EXPECT_TRUE(coordinator->processingQueue.empty());
    EXPECT_EQ(revision(), 0);
    EXPECT_EQ(filesGone->state(), SessionState::failed);
    EXPECT_EQ(filesGone->errorMessage(), "The meeting audio is empty.");

    e.retranscribe(failed);
    ASSERT_EQ(coordinator->processingQueue.size(), 1u);
    EXPECT_EQ(failed->state(), SessionState::processing);
    EXPECT_EQ(revision(), 1);

    e.reprocess(done);
    e.reprocess(done);
    EXPECT_EQ(coordinator->processingQueue.size(), 2u) << "a second request for a queued meeting is refused";
    EXPECT_EQ(revision(), 2);
}

TEST_F(EditsTest, ChangingTheLanguageReprocessesAndWritesOnlyANewLanguage)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    meeting->setLocaleIdentifier(QStringLiteral("de-DE"));
    save();
    const auto saves = store->saves();
    e.changeLanguage(meeting, TranscriptionLocale::deDE);
    EXPECT_EQ(coordinator->processingQueue.size(), 1u);
    EXPECT_EQ(store->saves(), saves + 1) << "only the mark for processing was saved";

    e.changeLanguage(meeting, TranscriptionLocale::frFR);
    EXPECT_EQ(meeting->localeIdentifier(), QStringLiteral("de-DE")) << "a queued meeting is left alone";
    EXPECT_EQ(coordinator->processingQueue.size(), 1u);
    EXPECT_EQ(store->saves(), saves + 1) << "not even the language is written";
}

TEST_F(EditsTest, RenamesSpeakerEditsAndRestoresRaiseTheRevision)
{
    auto& e = make();
    auto meeting = finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("Hello.")},
                                    {9, AudioTrack::Remote, QStringLiteral("Speaker 2"), QStringLiteral("Hi there.")}});
    e.renameSession(meeting, QStringLiteral("  \n"));
    e.renameSession(meeting, QStringLiteral("Weekly sync"));
    EXPECT_EQ(meeting->title(), QStringLiteral("Weekly sync"));
    EXPECT_EQ(meeting->renamedAt(), std::nullopt);
    EXPECT_EQ(revision(), 2) << "a call that changed nothing still raises it";

    e.renameSpeaker({QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}, QStringLiteral("Kim"), meeting);
    EXPECT_EQ(meeting->speakerNames().value(QStringLiteral("Speaker 1")), QStringLiteral("Kim"));
    EXPECT_EQ(meeting->speakerNames().value(QStringLiteral("Speaker 2")), QStringLiteral("Kim"));
    e.renameSpeaker({QStringLiteral("Speaker 2")}, std::nullopt, meeting);
    EXPECT_FALSE(meeting->speakerNames().contains(QStringLiteral("Speaker 2")));
    EXPECT_EQ(revision(), 4);

    // Corrections: the same or a blank text records nothing but is confirmed; two corrections keep
    // the text from before the first.
    auto first = turnAt(*meeting, 5);
    e.correctTranscript(first, QStringLiteral("Hello."));
    e.correctTranscript(first, QStringLiteral("   "));
    EXPECT_EQ(revisionCount(*meeting, "text"), 0);
    EXPECT_EQ(revision(), 6);
    e.correctTranscript(first, QStringLiteral("Hello, all."));
    e.correctTranscript(first, QStringLiteral("Hello, everyone."));
    e.correctTranscript(turnAt(*meeting, 9), QStringLiteral("Hi."));
    EXPECT_EQ(first->originalText(), QStringLiteral("Hello."));
    EXPECT_EQ(first->originalConfidence(), 0.9);
    EXPECT_EQ(revisionCount(*meeting, "text"), 3);

    const auto saves = store->saves();
    e.restoreAllTurns(meeting);
    EXPECT_EQ(store->saves(), saves + 1) << "every turn back with one save";
    EXPECT_EQ(first->text(), QStringLiteral("Hello."));
    EXPECT_EQ(turnAt(*meeting, 9)->text(), QStringLiteral("Hi there."));

    EXPECT_EQ(e.editSummary(QStringLiteral("## Overview\nMine."), meeting), std::nullopt);
    EXPECT_EQ(revisionCount(*meeting, "summary"), 1);
    EXPECT_EQ(meeting->summaryMarkdown(), QStringLiteral("## Overview\nMine."));
}

TEST_F(EditsTest, SeveralTurnsAreCorrectedInOneSaveOrNotAtAll)
{
    auto& e = make();
    auto meeting = finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("Hello.")},
                                    {9, AudioTrack::Remote, QStringLiteral("Speaker 2"), QStringLiteral("Hi there.")}});
    auto first = turnAt(*meeting, 5);
    auto second = turnAt(*meeting, 9);
    const auto saves = store->saves();
    const auto changes = store->changes();
    EXPECT_EQ(e.correctTranscripts({{first, QStringLiteral("Hello, all.")}, {second, QStringLiteral("Hi, everyone.")}}),
              std::nullopt);
    EXPECT_EQ(store->saves(), saves + 1);
    EXPECT_EQ(store->changes(), changes + 1) << "the rows are laid out once";
    EXPECT_EQ(revision(), 1);
    EXPECT_EQ(revisionCount(*meeting, "text"), 2);
    EXPECT_EQ(first->originalText(), QStringLiteral("Hello."));
    EXPECT_EQ(second->text(), QStringLiteral("Hi, everyone."));

    failSaves();
    LogCapture log;
    const auto refused = e.correctTranscripts({{first, QStringLiteral("Hello.")}, {second, QStringLiteral("Hi.")}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->isEmpty()) << "the store's sentence, for the editor";
    EXPECT_EQ(log.messages().filter(QStringLiteral("Correcting transcript failed: ")).size(), 1);
    EXPECT_EQ(first->text(), QStringLiteral("Hello, all."));
    EXPECT_EQ(second->text(), QStringLiteral("Hi, everyone."));
    EXPECT_EQ(revision(), 1);
}

TEST_F(EditsTest, AnOnScreenTextThatBreaksTheRulesComesBackUnlogged)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    QStringList lines;
    for (int i = 0; i < 41; ++i)
        lines << QStringLiteral("- [00:%1] Fact %2.").arg(i + 10).arg(i);
    LogCapture log;
    const auto refused = e.editOnScreen(lines.join(QLatin1Char('\n')), meeting);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_EQ(revision(), 0);
    EXPECT_EQ(e.editOnScreen(QStringLiteral("- [00:10] A chart."), meeting), std::nullopt);
    EXPECT_EQ(revision(), 1);
}

TEST_F(EditsTest, EachFailedStoreCallLogsItsLineAndLeavesTheRevision)
{
    auto& e = make();
    auto meeting = finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("Hello.")}});
    auto turn = turnAt(*meeting, 5);
    ASSERT_TRUE(store->edits().correctText(turn, QStringLiteral("Hello, all."), RevisionAuthor::user()).ok());
    failSaves();
    const struct {
        const char* line;
        std::function<void()> call;
    } cases[] = {
        {"Correcting transcript failed: ", [&] { e.correctTranscript(turn, QStringLiteral("Hi.")); }},
        {"Editing summary failed: ",
         [&] {
             const auto sentence = e.editSummary(QStringLiteral("## Overview\nX."), meeting);
             EXPECT_TRUE(sentence && !sentence->isEmpty()) << "the editor shows the store's sentence";
         }},
        {"Restoring transcript failed: ", [&] { e.restoreTranscript(turn); }},
        {"Restoring transcript failed: ", [&] { e.restoreAllTurns(meeting); }},
        {"Changing session language failed: ", [&] { e.changeLanguage(meeting, TranscriptionLocale::plPL); }},
        {"Renaming session failed: ", [&] { e.renameSession(meeting, QStringLiteral("Other")); }},
        {"Renaming speaker failed: ", [&] { e.renameSpeaker({QStringLiteral("Speaker 1")}, QStringLiteral("Kim"), meeting); }},
        {"Editing On screen failed: ", [&] { (void)e.editOnScreen(QStringLiteral("- [00:10] A chart."), meeting); }},
        {"Changing the calendar event failed: ", [&] { e.changeCalendarEvent(meeting, std::nullopt); }},
        {"Deleting session failed: ", [&] { e.deleteSession(meeting); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        LogCapture log;
        k.call();
        int matching = 0;
        for (const QString& message : log.messages())
            matching += message.startsWith(QLatin1String(k.line)) ? 1 : 0;
        EXPECT_EQ(matching, 1) << qPrintable(log.messages().join(QLatin1Char('|')));
        EXPECT_EQ(revision(), 0);
        context().rollback();
    }
}

TEST_F(EditsTest, CalendarEventsAskOnlyForAFinishedMeeting)
{
    useCalendar(false);
    auto& e = make();

    auto live = newMeeting();
    save();
    auto listed = testsupport::finish(e.calendarEvents(live, true));
    ASSERT_TRUE(listed.has_value());
    ASSERT_TRUE(listed->has_value());
    EXPECT_TRUE((*listed)->empty());
    EXPECT_EQ(questions, 0) << "a meeting still recorded asks for nothing";

    auto meeting = spokenMeeting();
    auto unasked = testsupport::finish(e.calendarEvents(meeting, false));
    ASSERT_TRUE(unasked.has_value());
    EXPECT_FALSE(unasked->has_value());
    EXPECT_EQ(questions, 0);

    auto denied = testsupport::finish(e.calendarEvents(meeting, true));
    ASSERT_TRUE(denied.has_value());
    EXPECT_FALSE(denied->has_value());
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(restarts(), 0);

    // Asked again later (the answer was taken back in the desktop's settings) and granted: the call
    // reminders start over with the calendar, and the calls around the meeting come back.
    calendarDefaults->remove(QString(CalendarService::accessKey));
    grant = true;
    auto granted = testsupport::finish(e.calendarEvents(meeting, true));
    ASSERT_TRUE(granted.has_value());
    ASSERT_TRUE(granted->has_value());
    ASSERT_EQ((*granted)->size(), 1u);
    EXPECT_EQ((*granted)->front().title, QStringLiteral("Design review"));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(restarts(), 1);

    auto shown = testsupport::finish(e.calendarEvents(meeting, false));
    ASSERT_TRUE(shown.has_value());
    ASSERT_TRUE(shown->has_value());
    EXPECT_EQ((*shown)->size(), 1u);
    EXPECT_EQ(questions, 2) << "with access the card's list needs no question";
}

// --- attaching files ----------------------------------------------------------------------------

class AttachTest : public EditsTest {
protected:
    void SetUp() override
    {
        EditsTest::SetUp();
        NALTO_NEED_SERVICE(testsupport::keyring());
        ASSERT_TRUE(AudioKey::currentOrCreate().ok());
        files = testsupport::freshDir();
    }

    // A small PNG whose pixels depend on `seed`, so that two seeds never share a hash.
    QString image(const QString& name, int seed)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor::fromRgb(seed * 37 % 256, seed * 91 % 256, seed * 53 % 256));
        picture.setPixel(seed % 64, 0, qRgb(1, 2, 3));
        const QString path = QDir(files).filePath(QString::number(seed) + QLatin1Char('/') + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
    // A one-page PDF whose text depends on `seed`.
    QString pdf(const QString& name, int seed)
    {
        const QString path = QDir(files).filePath(QStringLiteral("pdf-%1/").arg(seed) + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fixtures::makePdf({{"Quarterly plan " + QByteArray::number(seed)}}));
        return path;
    }
    QString plainFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(files).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static MeetingEdits::AttachmentSource source(const QString& path)
    {
        return {path, QFileInfo(path).fileName(), false};
    }
    // Attaches and serves the event loop until the batch is recorded.
    void attachAndWait(const std::vector<MeetingEdits::AttachmentSource>& sources,
                       const std::shared_ptr<MeetingSession>& meeting)
    {
        const int before = revision();
        edits->attachFiles(sources, meeting);
        ASSERT_TRUE(serveUntil([&] { return revision() > before; }));
    }
    // A stored attachment record without files, taking one of the meeting's places.
    void fill(const std::shared_ptr<MeetingSession>& meeting, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto a = attach(meeting, AttachmentKind::Image, std::nullopt, i);
            a->setSha256(QString::number(i).repeated(64).left(64));
        }
        save();
    }

    QString files;
};

TEST_F(AttachTest, ABatchTakesOnlyTheFreePlacesAndNotesTheRest)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    fill(meeting, 49);
    attachAndWait({source(plainFile(QStringLiteral("tool.exe"), "MZ\x90")), source(image(QStringLiteral("a.png"), 1)),
                   source(image(QStringLiteral("b.png"), 2)), source(image(QStringLiteral("c.png"), 3))},
                  meeting);
    EXPECT_EQ(meeting->attachments().size(), 50u);
    const QStringList notes = e.attachmentNotes().value(meeting->id());
    ASSERT_EQ(notes.size(), 3) << qPrintable(notes.join(QLatin1Char('|')));
    EXPECT_EQ(notes[1], QStringLiteral("This meeting already has 50 attachments, the most it can keep."));
    EXPECT_EQ(notes[2], notes[1]);
    EXPECT_TRUE(e.attachingCounts().isEmpty());
    for (const auto& a : meeting->attachments()) {
        if (a->fileName() == QLatin1String("a.png")) {
            EXPECT_EQ(a->offset(), std::nullopt) << "attached after the call";
        }
    }
}

TEST_F(AttachTest, DuplicatesAreRefusedAndASecondNameIsNumbered)
{
    auto& e = make();
    const struct {
        const char* kind;
        std::function<QString(int seed)> file;
        QStringList names;
    } cases[] = {
        {"images", [&](int seed) { return image(QStringLiteral("report.png"), seed); },
         {QStringLiteral("report (2).png"), QStringLiteral("report.png")}},
        {"PDFs", [&](int seed) { return pdf(QStringLiteral("report.pdf"), seed); },
         {QStringLiteral("report (2).pdf"), QStringLiteral("report.pdf")}},
    };
    std::vector<std::shared_ptr<MeetingSession>> meetings;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        auto meeting = spokenMeeting();
        meetings.push_back(meeting);
        const QString first = k.file(7);
        attachAndWait({source(first), source(first), source(k.file(8))}, meeting);
        QStringList names;
        for (const auto& a : meeting->attachments())
            names << a->fileName();
        names.sort();
        EXPECT_EQ(names, k.names);
        EXPECT_EQ(e.attachmentNotes().value(meeting->id()),
                  QStringList{AttachmentRejection::duplicate(k.names[1]).message()});
        attachAndWait({source(first)}, meeting);
        EXPECT_EQ(meeting->attachments().size(), 2u) << "a file already attached is a duplicate";
        EXPECT_EQ(e.attachmentNotes().value(meeting->id()).size(), 2);
    }
    // Closing the notes of one meeting takes all of them at once, and only that meeting's.
    e.dismissAttachmentNote(meetings[0]);
    EXPECT_FALSE(e.attachmentNotes().contains(meetings[0]->id()));
    EXPECT_EQ(e.attachmentNotes().value(meetings[1]->id()).size(), 2);
}

TEST_F(AttachTest, AnEmptyListChangesNothingAndTheLastRemovalTakesTheFolder)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    QSignalSpy editsSpy(&e, &MeetingEdits::changed);
    e.attachFiles({}, meeting);
    EXPECT_EQ(revision(), 0);
    EXPECT_EQ(editsSpy.count(), 0);

    attachAndWait({source(image(QStringLiteral("a.png"), 4))}, meeting);
    const QString folder = SessionAttachments::meetingFolder(meeting->id(), DataDirectory::attachmentsURL());
    ASSERT_TRUE(QDir(folder).exists());
    const int before = revision();
    e.removeAttachment(meeting->attachments().front());
    EXPECT_TRUE(meeting->attachments().empty());
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(revision(), before + 1);

    // While a batch for the meeting runs, the emptied folder is left to it (this batch is refused
    // and writes nothing, so the folder is empty when the last stored file goes).
    attachAndWait({source(image(QStringLiteral("b.png"), 5))}, meeting);
    e.attachFiles({source(plainFile(QStringLiteral("tool.exe"), "MZ\x90"))}, meeting);
    ASSERT_FALSE(e.attachingCounts().isEmpty());
    e.removeAttachment(meeting->attachments().front());
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    ASSERT_TRUE(serveUntil([&] { return e.attachingCounts().isEmpty(); }));
}

// A picture over 25 MB is kept as a smaller copy, with a note that says so.
TEST_F(AttachTest, AShrunkImageIsAttachedWithANoteAboutTheLimit)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    // Stored without compression, a smooth picture makes a PNG past the limit cheaply.
    const QImage picture = fixtures::smoothImage(3000, 3000);
    const QString path = QDir(files).filePath(QStringLiteral("scan.png"));
    QImageWriter writer(path, "png");
    writer.setCompression(0);
    ASSERT_TRUE(writer.write(picture));
    ASSERT_GT(QFileInfo(path).size(), SessionAttachments::largestUnchangedImage);

    attachAndWait({source(path)}, meeting);
    ASSERT_EQ(meeting->attachments().size(), 1u);
    const auto stored = meeting->attachments().front();
    EXPECT_TRUE(stored->wasDownscaled());
    EXPECT_EQ(stored->fileName(), QStringLiteral("scan.jpeg"));
    EXPECT_EQ(e.attachmentNotes().value(meeting->id()),
              QStringList{QStringLiteral("\u201cscan.jpeg\u201d was over 25 MB, so Nalto kept a smaller copy of the image.")});
}

// A record the store cannot save takes its sealed copies with it and leaves a note; a removal the
// store cannot save keeps the attachment and its files.
TEST_F(AttachTest, StoreFailuresLeaveNoSealedCopyWithoutARecordAndKeepWhatWasNotRemoved)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    const QString folder = SessionAttachments::meetingFolder(meeting->id(), DataDirectory::attachmentsURL());
    const auto sealedFiles = [&] { return QDir(folder).entryList({QStringLiteral("*.nlta")}, QDir::Files); };

    failSaves();
    {
        LogCapture log;
        attachAndWait({source(image(QStringLiteral("a.png"), 31))}, meeting);
        EXPECT_EQ(log.messages().filter(QStringLiteral("Saving an attachment failed: ")).size(), 1)
            << qPrintable(log.messages().join(QLatin1Char('|')));
    }
    EXPECT_TRUE(meeting->attachments().empty());
    EXPECT_TRUE(sealedFiles().isEmpty()) << qPrintable(sealedFiles().join(QLatin1Char(' ')));
    const QStringList notes = e.attachmentNotes().value(meeting->id());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("Nalto couldn't attach \u201ca.png\u201d: "))) << qPrintable(notes[0]);
    EXPECT_TRUE(e.attachingCounts().isEmpty());

    allowSaves();
    attachAndWait({source(image(QStringLiteral("b.png"), 32))}, meeting);
    ASSERT_EQ(meeting->attachments().size(), 1u);
    const auto kept = meeting->attachments().front();
    const QStringList files = sealedFiles();
    ASSERT_FALSE(files.isEmpty());
    failSaves();
    const int before = revision();
    {
        LogCapture log;
        e.removeAttachment(kept);
        EXPECT_EQ(log.messages().filter(QStringLiteral("Removing an attachment failed: ")).size(), 1);
    }
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(meeting->attachments().size(), 1u);
    EXPECT_EQ(sealedFiles(), files);
}

TEST_F(AttachTest, AMeetingDeletedDuringTheImportKeepsNothing)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    const QUuid id = meeting->id();
    e.attachFiles({source(image(QStringLiteral("a.png"), 5))}, meeting);
    EXPECT_EQ(e.attachingCounts().value(id), 1);
    ASSERT_TRUE(store->edits().deleteSession(meeting).ok());
    const int before = revision();
    ASSERT_TRUE(serveUntil([&] { return revision() > before; }));
    EXPECT_TRUE(e.attachingCounts().isEmpty());
    EXPECT_TRUE(e.attachmentNotes().isEmpty());
    const QString folder = SessionAttachments::meetingFolder(id, DataDirectory::attachmentsURL());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot) || !QDir(folder).exists());
}

TEST_F(AttachTest, AnImportOutlivingTheAppLeavesItsFilesToTheNextLaunch)
{
    auto meeting = spokenMeeting();
    const QString folder = SessionAttachments::meetingFolder(meeting->id(), DataDirectory::attachmentsURL());
    make().attachFiles({source(image(QStringLiteral("a.png"), 7))}, meeting);
    edits.reset();
    QThreadPool::globalInstance()->waitForDone();
    // The finished import resumes with nobody to record it.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(meeting->attachments().empty());
    EXPECT_FALSE(QDir(folder).isEmpty(QDir::Files | QDir::NoDotAndDotDot));

    // The next launch's start-up tidies them.
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = store.get();
    services.defaults = defaults.get();
    SessionOrchestrator launched(std::move(services));
    launched.start();
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot) || !QDir(folder).exists());
}

TEST_F(AttachTest, FilesInFlightCountAgainstABatchStartedMeanwhile)
{
    auto& e = make();
    auto meeting = spokenMeeting();
    fill(meeting, 35);
    std::vector<MeetingEdits::AttachmentSource> first;
    for (int i = 0; i < 10; ++i)
        first.push_back(source(image(QStringLiteral("first-%1.png").arg(i), 100 + i)));
    std::vector<MeetingEdits::AttachmentSource> second;
    for (int i = 0; i < 6; ++i)
        second.push_back(source(image(QStringLiteral("second-%1.png").arg(i), 200 + i)));
    e.attachFiles(first, meeting);
    e.attachFiles(second, meeting);
    EXPECT_EQ(e.attachingCounts().value(meeting->id()), 16);
    ASSERT_TRUE(serveUntil([&] { return e.attachingCounts().isEmpty(); }));
    EXPECT_EQ(meeting->attachments().size(), 50u);
    EXPECT_EQ(e.attachmentNotes().value(meeting->id()),
              QStringList{QStringLiteral("This meeting already has 50 attachments, the most it can keep.")});
}

TEST_F(AttachTest, OnlyFilesAttachedDuringTheRecordingCarryAnOffset)
{
    make();
    auto meeting = newMeeting(QStringLiteral("Live"));
    meeting->setStartedAt(QDateTime::currentDateTimeUtc().addSecs(-30));
    save();
    ASSERT_EQ(meeting->state(), SessionState::recording);
    attachAndWait({source(image(QStringLiteral("live.png"), 11))}, meeting);
    ASSERT_EQ(meeting->attachments().size(), 1u);
    const auto offset = meeting->attachments().front()->offset();
    ASSERT_TRUE(offset.has_value());
    EXPECT_GE(*offset, 30.0);
    EXPECT_LT(*offset, 60.0);
}

// --- with the other parts ----------------------------------------------------------------------

class EditsWithPartsTest : public WithCalendar<OrchestratorFixture> {};

TEST_F(EditsWithPartsTest, AFailedDeletionHasAlreadyTakenTheMeetingOutOfTheWaitingWork)
{
    auto& c = make();
    power->onBattery = true;
    auto meeting = spokenMeeting();
    auto other = spokenMeeting();
    for (const auto& m : {meeting, other})
        attach(m, AttachmentKind::Image, 3, 1);
    save();
    // Both wait on battery, were found held, and then were let run on battery.
    for (const auto& m : {meeting, other}) {
        c.work().passes().enqueueSummary(m, false);
        c.work().passes().enqueueOnScreen(m, false);
    }
    c.work().passes().stampBatteryHolds();
    for (const auto& m : {meeting, other}) {
        c.work().passes().summarizeOnBattery(m);
        c.work().passes().runOnScreenOnBattery(m);
    }
    ASSERT_TRUE(c.work().passes().summaryHeldSince().contains(meeting->id()));
    ASSERT_TRUE(c.work().passes().onScreenHeldSince().contains(meeting->id()));
    ASSERT_TRUE(c.work().passes().summaryOnBattery().contains(meeting->id()));

    failSaves();
    LogCapture log;
    c.edits().deleteSession(meeting);
    EXPECT_EQ(log.messages().filter(QStringLiteral("Deleting session failed: ")).size(), 1);
    EXPECT_FALSE(meeting->isDeleted());
    EXPECT_EQ(c.revision(), 4) << "raised by the four requests only";
    const QUuid id = meeting->id();
    for (const auto* queue : {&c.work().passes().summaryQueue(), &c.work().passes().onScreenQueue()}) {
        ASSERT_EQ(queue->size(), 1u);
        EXPECT_EQ(queue->front()->id(), other->id());
    }
    for (const auto* allowed : {&c.work().passes().summaryOnBattery(), &c.work().passes().onScreenOnBattery()})
        EXPECT_EQ(*allowed, QSet<QUuid>{other->id()});
    for (const auto* held : {&c.work().passes().summaryHeldSince(), &c.work().passes().onScreenHeldSince()}) {
        EXPECT_FALSE(held->contains(id));
        EXPECT_TRUE(held->contains(other->id()));
    }
}


TEST_F(EditsWithPartsTest, ChoosingNoEventKeepsTheMeetingFromAutomaticMatching)
{
    useCalendar(true);
    auto& c = make();
    auto meeting = spokenMeeting();
    auto other = spokenMeeting();
    c.edits().changeCalendarEvent(meeting, std::nullopt);
    EXPECT_TRUE(meeting->calendarLinkChosenAt().has_value());
    EXPECT_EQ(c.revision(), 1);

    // The final match after the call links the other meeting to the call it overlaps, and leaves
    // the meeting whose link the user removed alone.
    ASSERT_TRUE(testsupport::finish(c.recording().matchCalendarAfterCall(meeting)));
    ASSERT_TRUE(testsupport::finish(c.recording().matchCalendarAfterCall(other)));
    EXPECT_EQ(other->calendarEventTitle(), QStringLiteral("Design review"));
    EXPECT_EQ(meeting->calendarEventID(), std::nullopt);
    EXPECT_EQ(meeting->calendarEventTitle(), std::nullopt);
    EXPECT_EQ(meeting->title(), QStringLiteral("Weekly sync"));
}

} // namespace
