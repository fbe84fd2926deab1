// The meeting page's header, Calendar card and History sheet over a real store file, the real
// recording coordinator and calendars kept as iCalendar files, offscreen: renaming in place, the
// status line, the language menu, the Copy items and the export; the card's contents, its Change menu
// and links; the history's rows, their order and the sheet's closing.

#include "ics_files.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/sheet_layout.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/ui/meeting/page/calendar_card.h"
#include "nalto/ui/meeting/page/meeting_header.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/meeting/page/revision_history_view.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/system/app_settings.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "meeting_library.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>
#include "meeting_parts.h"

using nalto::ui::CalendarCard;
using nalto::ui::MeetingHeader;
using nalto::ui::MeetingPage;
using Kind = TranscriptRevision::Kind;

namespace {

const QDateTime now(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC);
const QDateTime start = now.addDays(-1);

QJsonObject turn(double at, const char* track, const char* speaker, const char* text)
{
    return QJsonObject{{"start", at}, {"end", at + 4}, {"track", track}, {"speaker", speaker}, {"text", text}};
}

QJsonObject meeting(const char* key, const char* state, std::optional<int> seconds = 3600)
{
    QJsonObject m{{"key", key},
                  {"title", QString::fromLatin1(key).toUpper()},
                  {"state", state},
                  {"platform", "zoom"},
                  {"start", start.toString(Qt::ISODate)},
                  {"turns", QJsonArray{turn(0, "mic", "", "Hello there."), turn(5, "remote", "S1", "Hi.")}}};
    if (seconds)
        m.insert("seconds", *seconds);
    return m;
}

// The questions answered as a test says: the reprocess question yes or no, the save panel a path.
class ScriptedDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> answer) override
    {
        asked << text.message;
        answer(yes);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    void saveLocation(const nalto::ui::SaveRequest& text, std::function<void(std::optional<QString>)> answer) override
    {
        saved << text;
        answer(savePath);
    }
    bool yes = false;
    std::optional<QString> savePath;
    QStringList asked;
    QList<nalto::ui::SaveRequest> saved;
};

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("—") : a->text() + (a->isEnabled() ? "" : " [off]") +
                                                                  (a->isChecked() ? " [on]" : ""));
    return texts;
}

class HeaderTest : public ::testing::Test {
protected:
    void SetUp() override { library = mcptest::MeetingLibrary::open(root + QStringLiteral("/default.store"), now); }

    void TearDown() override
    {
        page.reset();
        coordinator.reset();
    }

    // The calendar: two calls that overlap the stored meetings' hour by 30 minutes each, "Design
    // review" starting 20 minutes before them and "Late sync" 10 minutes after; calendar access
    // granted or not asked yet.
    void useCalendar(bool granted, const QByteArray& extra = {})
    {
        const auto stamp = [](qint64 second) {
            return start.addSecs(second).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1();
        };
        const QString folder = testsupport::freshDir();
        ASSERT_TRUE(testsupport::writeFileReplacing(
            folder, QStringLiteral("work.ics"),
            testsupport::icsCalendar(
                testsupport::icsEvent("early", "SUMMARY:Design review\nDTSTART:" + stamp(-1200) +
                                                   "\nDTEND:" + stamp(1800)) +
                testsupport::icsEvent("late", "SUMMARY:Late sync\nDTSTART:" + stamp(600) + "\nDTEND:" + stamp(2400)) +
                extra)));
        platform::calendar::IcsOptions options;
        options.filesFolder = folder;
        options.cacheFolder = testsupport::freshDir();
        calendars = std::make_unique<platform::calendar::IcsCalendars>(options, QStringList{});
        calendarDefaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + "/Calendar.conf");
        if (granted)
            calendarDefaults->set(QString(CalendarService::accessKey), QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(*calendars, *calendarDefaults, [this](std::function<void(bool)> answer) {
            ++questions;
            answer(grant);
        });
    }

    SessionOrchestrator& make()
    {
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &library->store();
        services.defaults = &defaults;
        services.calendar = service.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        return *coordinator;
    }

    void add(const QJsonObject& m) { library->add(QJsonObject{{"meetings", QJsonArray{m}}}); }
    std::shared_ptr<MeetingSession> stored(const char* key) { return library->meeting(library->id(key)); }

    MeetingPage& show(const char* key)
    {
        if (!coordinator)
            make();
        if (!page) {
            MeetingPage::Environment env{dashboard, library->store(), defaults,
                                         [this] { return AppSettings::userName(defaults); }, testsupport::meetingParts(coordinator.get())};
            env.dialogs = &dialogs;
            page = std::make_unique<MeetingPage>(std::move(env));
            page->resize(900, 700);
            page->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        }
        page->setMeeting(stored(key));
        return *page;
    }
    MeetingHeader& header() { return *page->header(); }
    CalendarCard& card() { return *page->calendarCard(); }

    void save() { ASSERT_TRUE(library->store().save().ok()); }

    QString root = testsupport::freshDir();
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{now};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    ScriptedDialogs dialogs;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::unique_ptr<platform::calendar::IcsCalendars> calendars;
    std::unique_ptr<platform::UserDefaults> calendarDefaults;
    std::unique_ptr<CalendarService> service;
    int questions = 0;
    bool grant = false;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::unique_ptr<MeetingPage> page;
};

// ---- The header ---------------------------------------------------------------------------------

TEST_F(HeaderTest, TitleEditsEndOnceWithOneRenameAtMost)
{
    enum class Out { ret, esc, focus };
    struct Case {
        const char* name;
        QString typed; // none: left as it was
        Out out;
        QString stored;
        int renames;
    };
    const std::vector<Case> cases{
        {"Return saves", "Weekly sync", Out::ret, "Weekly sync", 1},
        {"Return on the unchanged title still sends it", QString(), Out::ret, "DONE", 1},
        {"spaces and line breaks are never sent", "  \t ", Out::ret, "DONE", 0},
        {"Esc restores and sends nothing", "Something else", Out::esc, "DONE", 0},
        {"clicking elsewhere saves", "  Planning  ", Out::focus, "Planning", 1},
    };
    add(meeting("done", "done"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored("done")->setTitle(QStringLiteral("DONE"));
        save();
        MeetingPage& p = show("done");
        auto* elsewhere = p.findChild<QPushButton*>();
        ASSERT_NE(elsewhere, nullptr);
        const int before = coordinator->revision();
        QTest::mouseClick(header().titleLabel(), Qt::LeftButton);
        ASSERT_TRUE(header().editing());
        ASSERT_TRUE(header().titleField()->isVisible());
        EXPECT_EQ(header().titleField()->text(), "DONE");
        EXPECT_EQ(header().titleField()->placeholderText(), "Title");
        if (!c.typed.isNull())
            header().titleField()->setText(c.typed);
        switch (c.out) {
        case Out::ret:
            QTest::keyClick(header().titleField(), Qt::Key_Return);
            break;
        case Out::esc:
            QTest::keyClick(header().titleField(), Qt::Key_Escape);
            break;
        case Out::focus:
            header().finishEditing(true); // what the field's focus loss does; a second finish does nothing
            break;
        }
        // The focus loss that follows never makes a second commit.
        header().finishEditing(true);
        QApplication::processEvents();
        EXPECT_FALSE(header().editing());
        EXPECT_FALSE(header().titleField()->isVisible());
        EXPECT_EQ(stored("done")->title(), c.stored);
        EXPECT_EQ(header().titleLabel()->text(), c.stored);
        EXPECT_EQ(coordinator->revision() - before, c.renames);
    }
}

TEST_F(HeaderTest, LosingFocusSavesAndMovingToAnotherMeetingSavesToTheOneLeft)
{
    add(meeting("first", "done"));
    add(meeting("second", "done"));
    show("first");
    QTest::mouseClick(header().titleLabel(), Qt::LeftButton);
    header().titleField()->setText(QStringLiteral("Renamed"));
    // A real focus change: another widget takes the keyboard.
    auto* other = new QLineEdit(page.get());
    other->show();
    header().titleField()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(header().titleField()->hasFocus()); }, 5000));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!header().editing()); }, 5000));
    EXPECT_EQ(stored("first")->title(), "Renamed");

    QTest::mouseClick(header().titleLabel(), Qt::LeftButton);
    header().titleField()->setText(QStringLiteral("Kept for the first"));
    page->setMeeting(stored("second"));
    EXPECT_EQ(stored("first")->title(), "Kept for the first");
    EXPECT_EQ(stored("second")->title(), "SECOND");
    EXPECT_EQ(header().titleLabel()->text(), "SECOND");
}

TEST_F(HeaderTest, StatusLinesOfARecordingAFailedAndADoneMeeting)
{
    add(meeting("live", "recording", std::nullopt));
    add(meeting("failed", "failed"));
    add(meeting("done", "done"));
    const QString date = nalto::ui::headerDateText(start);
    struct Case {
        const char* key;
        QStringList texts;
    };
    const std::vector<Case> cases{
        {"live", {date, "·", "Zoom", "·", "Auto", "·", "Transcribing"}},
        {"failed", {date, "·", "1 h", "·", "Zoom", "·", "Auto", "·", "Failed"}},
        {"done", {date, "·", "1 h", "·", "Zoom", "·", "Auto"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        show(c.key);
        EXPECT_EQ(header().statusTexts(), c.texts);
        const bool done = QString::fromLatin1(c.key) == "done";
        EXPECT_EQ(header().languageButton()->isEnabled(), done);
        EXPECT_EQ(header().exportButton()->isEnabled(), done);
        EXPECT_EQ(header().copyButton()->menu()->actions().at(1)->isEnabled(), done);
    }
    show("failed");
    EXPECT_EQ(header().stateLabel()->palette().color(QPalette::WindowText), nalto::ui::systemOrange());
}

TEST_F(HeaderTest, AttachmentsBadgeCountsAndBringsTheAttachmentsIntoView)
{
    QJsonObject one = meeting("one", "done");
    one.insert("attachments", QJsonArray{QJsonObject{{"name", "a.png"}, {"type", "public.png"}, {"kind", "image"},
                                                     {"bytes", 10}, {"addedAt", start.toString(Qt::ISODate)}}});
    add(one);
    add(meeting("none", "done"));
    show("none");
    EXPECT_FALSE(header().statusTexts().contains("0"));
    EXPECT_TRUE(header().attachmentsBadge()->isHidden());
    show("one");
    EXPECT_EQ(header().statusTexts().mid(5, 2), (QStringList{"·", "1"}));
    EXPECT_EQ(header().attachmentsBadge()->toolTip(), "1 attachment");
    const int before = page->showAttachmentsRequest();
    QTest::mouseClick(header().attachmentsBadge(), Qt::LeftButton);
    EXPECT_EQ(page->showAttachmentsRequest(), before + 1);
}

TEST_F(HeaderTest, LanguageMenuOffersTheEnabledLanguagesAndAsksBeforeTranscribingAgain)
{
    QJsonObject german = meeting("fixed", "done");
    german.insert("locale", "de-DE");
    add(german);
    QJsonObject detected = meeting("detected", "done");
    detected.insert("resolvedLocale", "de-DE");
    add(detected);
    add(meeting("gone", "done"));
    stored("gone")->setAudioDeletedAt(now);
    save();
    auto& c = make();

    c.setEnabledLanguages({TranscriptionLocale::deDE});
    show("fixed");
    EXPECT_EQ(header().languageButton()->text(), "Deutsch");
    EXPECT_EQ(actionTexts(header().languageButton()->menu()), (QStringList{"Reprocess as Deutsch [off]"}));

    c.setEnabledLanguages({TranscriptionLocale::enUS, TranscriptionLocale::deDE});
    EXPECT_EQ(actionTexts(header().languageButton()->menu()),
              (QStringList{"Reprocess as English", "Reprocess as Deutsch [off]", "Detect again"}));

    show("detected");
    EXPECT_EQ(header().languageButton()->text(), "Deutsch (detected)");
    EXPECT_EQ(actionTexts(header().languageButton()->menu()),
              (QStringList{"Reprocess as English", "Reprocess as Deutsch", "Detect again"}));

    // A declined question changes nothing; a confirmed one stores the language and queues the meeting.
    dialogs.yes = false;
    header().languageButton()->menu()->actions().at(0)->trigger();
    EXPECT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(stored("detected")->locale(), TranscriptionLocale::automatic);
    dialogs.yes = true;
    header().languageButton()->menu()->actions().at(0)->trigger();
    EXPECT_EQ(stored("detected")->locale(), TranscriptionLocale::enUS);
    EXPECT_EQ(c.work().processingQueue().size(), 1u);

    show("gone");
    EXPECT_TRUE(header().languageButton()->isHidden());
    EXPECT_FALSE(header().languageLabel()->isHidden());
    EXPECT_EQ(header().languageLabel()->text(), "Auto");
}

TEST_F(HeaderTest, CopyItemsFollowTheMeetingAndExportWritesTheTranscriptWhole)
{
    QJsonObject summarised = meeting("summary", "done");
    summarised.insert("summary", QJsonObject{{"text", "## Notes\n- One"}, {"model", "m"}});
    add(summarised);
    add(meeting("plain", "done"));
    show("plain");
    const QList<QAction*> items = header().copyButton()->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Copy Summary");
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[2]->isEnabled());
    items[2]->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("nalto://meeting/"));
    EXPECT_EQ(dashboard.copied(), std::optional<QString>("Link"));
    show("summary");
    EXPECT_TRUE(items[0]->isEnabled());

    // The save question suggests the export's name; the file holds the store's Markdown.
    const QString path = testsupport::freshDir() + "/out.md";
    dialogs.savePath = path;
    QTest::mouseClick(header().exportButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.saved.size(), 1);
    EXPECT_TRUE(dialogs.saved[0].fileName.endsWith(" SUMMARY.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString expected = nalto::ui::transcriptMarkdown(*stored("summary"), AppSettings::userName(defaults));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
    // The document itself: the title, the header list and one paragraph per turn.
    const QString written = expected;
    for (const char* line : {"# SUMMARY\n", "- **Duration:** 1 h\n", "- **Platform:** Zoom\n", "## Transcript\n",
                             "Hello there.\n", "Hi.\n"})
        EXPECT_TRUE(written.contains(QString::fromUtf8(line))) << line << " in:\n" << written.toStdString();
    EXPECT_TRUE(written.startsWith("# SUMMARY\n")) << written.toStdString();
    EXPECT_FALSE(QFile::exists(path + ".partial"));
}

// ---- The Calendar card --------------------------------------------------------------------------

TEST_F(HeaderTest, CardShowsTheLinkedEventOrWhyThereIsNone)
{
    QJsonObject linked = meeting("linked", "done");
    linked.insert("calendar", QJsonObject{{"title", "Review with Łódź"},
                                          {"start", start.toString(Qt::ISODate)},
                                          {"end", start.addSecs(3600).toString(Qt::ISODate)}});
    linked.insert("attendees", QJsonArray{"Anna Lind", "Łódź Team"});
    add(linked);
    add(meeting("bare", "done"));
    add(meeting("live", "recording", std::nullopt));
    add(meeting("none", "done"));
    add(meeting("adhoc", "done"));
    stored("linked")->setCalendarEventID(QStringLiteral("x"));
    stored("bare")->setCalendarEventID(QStringLiteral("y"));
    stored("adhoc")->setCalendarLinkChosenAt(now);
    save();

    show("linked");
    EXPECT_TRUE(card().eventTitleLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(card().timeLabel()->text(), nalto::ui::eventTimeRange(start, start.addSecs(3600)));
    EXPECT_TRUE(card().timeLabel()->text().contains(" – "));
    EXPECT_TRUE(card().attendeesLabel()->text().contains("Anna Lind, Łódź Team"));
    EXPECT_TRUE(card().noteLabel()->isHidden());

    struct Case {
        const char* key;
        QString note;
        bool change;
    };
    const std::vector<Case> cases{
        {"bare", "Matched an event; details were not kept for meetings transcribed before this version.", true},
        {"live", "No event in progress. Nalto looks again when the call ends.", false},
        {"none", "No calendar event matched this meeting.", true},
        {"adhoc", "Ad-hoc call, not linked to a calendar event.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        show(c.key);
        EXPECT_FALSE(card().noteLabel()->isHidden());
        EXPECT_EQ(card().noteLabel()->text(), c.note);
        EXPECT_EQ(!card().changeButton()->isHidden(), c.change);
    }
}

TEST_F(HeaderTest, HighlightMarksAttendeesWhateverTheirCaseAndAccents)
{
    QJsonObject linked = meeting("linked", "done");
    linked.insert("calendar", QJsonObject{{"title", "Weekly <b>sync</b>"}});
    linked.insert("attendees", QJsonArray{"Anna", "Łódź office"});
    add(linked);
    stored("linked")->setCalendarEventID(QStringLiteral("x"));
    save();
    show("linked");
    dashboard.list().setSettledSearchQuery(QStringLiteral("lodz"));
    const QString html = card().attendeesLabel()->text();
    EXPECT_TRUE(html.contains(QRegularExpression("<span style=\"background-color:#[0-9a-f]{6}\">Łódź</span> office")))
        << html.toStdString();
    // Stored texts are escaped, never read as markup.
    EXPECT_TRUE(card().eventTitleLabel()->text().contains("&lt;b&gt;sync&lt;/b&gt;"));
    dashboard.list().setSettledSearchQuery(QString());
    EXPECT_FALSE(card().attendeesLabel()->text().contains("<span"));
}

TEST_F(HeaderTest, OnlyWebLinksOpenAndAreLabelledByTheirHost)
{
    struct Case {
        const char* stored;
        bool link;
        QString label;
    };
    const std::vector<Case> cases{
        {"https://meet.example.com/abc-def?x=1", true, "meet.example.com"},
        {"http://bücher.example/a", true, "xn--bcher-kva.example"},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"myapp://launch", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto link = nalto::ui::eventLink(QString::fromUtf8(c.stored));
        EXPECT_EQ(link.has_value(), c.link);
        if (link)
            EXPECT_EQ(link->label, c.label);
    }
    QJsonObject linked = meeting("linked", "done");
    linked.insert("calendar", QJsonObject{{"title", "Call"}});
    add(linked);
    stored("linked")->setCalendarEventID(QStringLiteral("x"));
    stored("linked")->setCalendarEventLink(QStringLiteral("javascript:alert(1)"));
    save();
    show("linked");
    EXPECT_FALSE(card().linkLabel()->text().contains("<a"));
    EXPECT_EQ(card().linkLabel()->textInteractionFlags(), Qt::NoTextInteraction);
    stored("linked")->setCalendarEventLink(QStringLiteral("https://meet.example.com/abc"));
    save();
    card().refresh();
    EXPECT_TRUE(card().linkLabel()->text().contains("<a href=\"https://meet.example.com/abc\">meet.example.com</a>"));
    EXPECT_EQ(card().linkLabel()->toolTip(), "https://meet.example.com/abc");
}

TEST_F(HeaderTest, ChangeMenuListsCandidatesAndLinksAnotherEventOrNone)
{
    useCalendar(true);
    add(meeting("done", "done"));
    show("done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(card().candidates().has_value()); }, 5000));
    // Both overlap the meeting by 30 minutes: the one that starts closer to it comes first.
    QStringList texts = actionTexts(card().changeMenu());
    ASSERT_EQ(texts.size(), 4) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Late sync\n")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[1].startsWith("Design review\n"));
    EXPECT_EQ(texts[3], "No Event (Ad-hoc Call)");
    EXPECT_TRUE(card().hintLabel()->isHidden());

    card().changeMenu()->actions().at(1)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored("done")->calendarEventTitle() == std::optional<QString>("Design review"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(card().changeMenu()->actions().at(1)->isChecked()); }, 5000));
    EXPECT_TRUE(card().changedHere());
    EXPECT_FALSE(card().hintLabel()->isHidden());

    card().changeMenu()->actions().last()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card().noteLabel()->text() == QStringLiteral("Ad-hoc call, not linked to a calendar event."); }, 5000));
    EXPECT_FALSE(card().changeMenu()->actions().last()->isEnabled());

    // A meeting whose audio is gone gets no hint.
    stored("done")->setAudioDeletedAt(now);
    save();
    card().refresh();
    EXPECT_TRUE(card().hintLabel()->isHidden());
}

TEST_F(HeaderTest, AllowingCalendarAccessFillsTheMenuAndARefusalKeepsTheButton)
{
    useCalendar(false);
    add(meeting("done", "done"));
    show("done");
    // Without access the first load answers none at once.
    EXPECT_FALSE(card().candidates().has_value());
    EXPECT_EQ(actionTexts(card().changeMenu()).first(), "Allow Calendar Access…");
    QSignalSpy loaded(&card(), &CalendarCard::candidatesChanged);

    grant = false;
    card().changeMenu()->actions().first()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 1; }, 5000));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(actionTexts(card().changeMenu()).first(), "Allow Calendar Access…");

    // The service remembers a refusal; once that is undone (as the settings do) the question comes again.
    calendarDefaults->remove(QString(CalendarService::accessKey));
    grant = true;
    card().changeMenu()->actions().first()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 2; }, 5000));
    EXPECT_EQ(questions, 2);
    ASSERT_TRUE(card().candidates().has_value());
    EXPECT_EQ(card().candidates()->size(), 2u);
    EXPECT_TRUE(actionTexts(card().changeMenu()).first().startsWith("Late sync"));
}

TEST_F(HeaderTest, AnAnswerForAMeetingNoLongerShownIsDropped)
{
    useCalendar(true);
    add(meeting("done", "done"));
    QJsonObject far = meeting("far", "done");
    far.insert("start", now.addDays(-20).toString(Qt::ISODate));
    add(far);
    show("done");
    page->setMeeting(stored("far")); // before the first answer came
    QSignalSpy loaded(&card(), &CalendarCard::candidatesChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 1; }, 5000));
    // The calendar answers in the order it was asked: an answer to a question asked now, the same way,
    // comes after the first meeting's.
    QObject receiver;
    bool answered = false;
    QCoro::connect(coordinator->edits().calendarEvents(stored("done"), false), &receiver,
                   [&](const std::optional<std::vector<CalendarEvent>>&) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_EQ(loaded.size(), 1);
    ASSERT_TRUE(card().candidates().has_value());
    EXPECT_TRUE(card().candidates()->empty());
    EXPECT_EQ(actionTexts(card().changeMenu()).first(), "No events around this recording [off]");
}

// ---- The history --------------------------------------------------------------------------------

std::shared_ptr<TranscriptRevision> revision(Kind field, std::optional<double> at, std::optional<QString> label,
                                             std::optional<QString> before, std::optional<QString> after,
                                             RevisionAuthor author, int second = 0)
{
    return std::make_shared<TranscriptRevision>(start.addSecs(second), field, at, std::move(label), std::move(before),
                                                 std::move(after), author);
}

TEST(RevisionRowText, SentencesIconsAndTextsByFieldAndAuthor)
{
    using nalto::ui::RevisionRowText;
    const auto you = RevisionAuthor::user();
    const auto claude = RevisionAuthor::assistant(QStringLiteral("Claude"));
    const auto nameless = RevisionAuthor::assistant(std::nullopt);
    struct Case {
        const char* name;
        std::shared_ptr<TranscriptRevision> revision;
        RevisionRowText row;
    };
    const std::vector<Case> cases{
        {"an AI app corrects a line",
         revision(Kind::text, 75, std::nullopt, "teh", "the", claude),
         {"sparkles", true, "Claude changed a line at 01:15", std::nullopt, "teh", "the"}},
        {"an AI app without a name",
         revision(Kind::text, 3725, std::nullopt, "a", "b", nameless),
         {"sparkles", true, "An AI app changed a line at 1:02:05", std::nullopt, "a", "b"}},
        {"the user, no line start",
         revision(Kind::text, std::nullopt, std::nullopt, "a", "b", you),
         {"person", false, "You changed a line", std::nullopt, "a", "b"}},
        {"a name given",
         revision(Kind::speakerName, std::nullopt, "Speaker 2", std::nullopt, "Anna", you),
         {"person", false, "You named Speaker 2", std::nullopt, "Speaker 2", "Anna"}},
        {"a name cleared",
         revision(Kind::speakerName, std::nullopt, "Speaker 2", "Anna", std::nullopt, claude),
         {"sparkles", true, "Claude cleared the name of Speaker 2", std::nullopt, "Anna", "Speaker 2"}},
        {"no speaker label",
         revision(Kind::speakerName, std::nullopt, std::nullopt, std::nullopt, "Anna", you),
         {"person", false, "You named a speaker", std::nullopt, std::nullopt, "Anna"}},
        {"transcribed again",
         revision(Kind::reprocess, std::nullopt, std::nullopt, std::nullopt, std::nullopt, you),
         {"arrow.clockwise", false, "Transcribed again",
          "Changes listed below this were made to the earlier transcript and are no longer in the text.", std::nullopt,
          std::nullopt}},
        {"summary edited by an AI app",
         revision(Kind::summary, std::nullopt, std::nullopt, "old", "new", claude),
         {"sparkles", true, "Claude edited the summary", std::nullopt, "old", "new"}},
        {"summary written again",
         revision(Kind::summaryRewritten, std::nullopt, std::nullopt, "my edit", std::nullopt, you),
         {"arrow.clockwise", false, "Summary written again", "This edit was replaced:", "my edit", std::nullopt}},
        {"On screen edited",
         revision(Kind::onScreen, std::nullopt, std::nullopt, "a", "b", you),
         {"person", false, "You edited On screen", std::nullopt, "a", "b"}},
        {"On screen written again by a pass an AI app asked for",
         revision(Kind::onScreenRewritten, std::nullopt, std::nullopt, "x", std::nullopt, claude),
         {"arrow.clockwise", true, "On screen written again", "This edit was replaced:", "x", std::nullopt}},
        // An AI app that calls itself "You" never reads as the user.
        {"an AI app named You",
         revision(Kind::summary, std::nullopt, std::nullopt, "a", "b", RevisionAuthor::assistant(QStringLiteral("You"))),
         {"sparkles", true, "AI app “You” edited the summary", std::nullopt, "a", "b"}},
        {"an AI app's name on many lines",
         revision(Kind::text, std::nullopt, std::nullopt, "a", "b",
                  RevisionAuthor::assistant(QStringLiteral("Claude\nYou changed a line\u202e"))),
         {"sparkles", true, "Claude You changed a line changed a line", std::nullopt, "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nalto::ui::revisionRowText(*c.revision), c.row);
    }
}

TEST_F(HeaderTest, HistorySheetListsNewestFirstKeepsStoredOrderOnTiesAndClosesItsRequest)
{
    add(meeting("done", "done"));
    auto m = stored("done");
    // A correction, then a pass that transcribed again in the same second, then a later summary edit.
    for (const auto& r : {revision(Kind::text, 5, std::nullopt, "Helo there.", "Hello there.", RevisionAuthor::user(), 10),
                          revision(Kind::reprocess, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   RevisionAuthor::user(), 10),
                          revision(Kind::summary, std::nullopt, std::nullopt, "old", "new",
                                   RevisionAuthor::assistant(QStringLiteral("Claude")), 20)}) {
        r->setSession(m);
        library->store().context().insert(r);
    }
    save();
    const auto sorted = nalto::ui::newestFirst(m->revisions());
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]->field(), Kind::summary);
    EXPECT_EQ(sorted[1]->field(), Kind::reprocess);
    EXPECT_EQ(sorted[2]->field(), Kind::text);

    show("done");
    dashboard.setHistorySessionID(m->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page->historySheet() != nullptr); }, 5000));
    auto* sheet = page->historySheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(sheet->isVisible()); }, 5000));
    EXPECT_EQ(sheet->size(), QSize(560, 480));
    EXPECT_EQ(sheet->titleLabel()->text(), "History");
    EXPECT_EQ(sheet->subtitleText()->text(), "DONE");
    auto* view = sheet->findChild<nalto::ui::RevisionHistoryView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->showsEmptyState());
    const QString text = view->document()->toPlainText();
    EXPECT_LT(text.indexOf("Claude edited the summary"), text.indexOf("Transcribed again"));
    EXPECT_LT(text.indexOf("Transcribed again"), text.indexOf("You changed a line at 00:05"));

    // The before text selects and copies, and reads struck through.
    QTextBrowser* browser = view->document();
    const int at = int(text.indexOf("Helo there."));
    QTextCursor cursor(browser->document());
    cursor.setPosition(at + 1);
    EXPECT_TRUE(cursor.charFormat().fontStrikeOut());
    cursor.setPosition(at);
    cursor.setPosition(at + 11, QTextCursor::KeepAnchor);
    browser->setTextCursor(cursor);
    browser->setFocus();
    QTest::keySequence(browser, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Helo there.");

    // The history is read, not typed in: with the keyboard focus on it, it draws no caret. The caret
    // is made steady (no blinking), so a caret drawn at all is drawn in the grab.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    browser->setTextCursor(QTextCursor(browser->document()));
    browser->clearFocus();
    const QImage unfocused = browser->viewport()->grab().toImage();
    sheet->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->window()));
    browser->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->hasFocus(); }, 5000));
    EXPECT_EQ(browser->viewport()->grab().toImage(), unfocused);
    QApplication::setCursorFlashTime(flashTime);

    sheet->doneButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard.historySessionID() == std::nullopt; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page->historySheet() == nullptr || !page->historySheet()->isVisible()); }, 5000));

    // Escape closes it the same way.
    dashboard.setHistorySessionID(m->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page->historySheet() != nullptr && page->historySheet()->isVisible()); }, 5000));
    QTest::keyClick(page->historySheet(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard.historySessionID() == std::nullopt; }, 5000));
}

TEST_F(HeaderTest, HistoryOfAnUneditedMeetingSaysSo)
{
    add(meeting("done", "done"));
    show("done");
    dashboard.setHistorySessionID(stored("done")->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page->historySheet() != nullptr); }, 5000));
    auto* view = page->historySheet()->findChild<nalto::ui::RevisionHistoryView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->showsEmptyState());
    // Another meeting's history is not this page's to show.
    add(meeting("other", "done"));
    dashboard.setHistorySessionID(stored("other")->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(page->historySheet() == nullptr); }, 5000));
}

TEST(ClampedText, ALongSubtitleIsCutToThreeLinesEndingInAnEllipsis)
{
    nalto::ui::ClampedText text(3);
    text.resize(200, 100);
    text.setText(QStringLiteral("word ").repeated(200).trimmed());
    const QStringList lines = text.shownLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(text.accessibleName(), text.text());
    text.setText(QStringLiteral("Short"));
    EXPECT_EQ(text.shownLines(), QStringList{"Short"});
}

} // namespace
