// A meeting's copies and export over a real store file in the test's private root, offscreen: the
// summary and On screen texts with names for the speaker tokens, what the clipboard and the copied
// confirmation get (and that nothing changes with nothing to copy), the link, the window's copy
// command, and the export through a scripted save question: the file the store's document makes, the
// name it proposes in the computer's time zone, a cancelled question and a place that cannot be
// written.

#include "../state/manual_state_clock.h"
#include "../../store/session_store_fixture.h"
#include "log_capture.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

using nalto::ui::DialogText;
using nalto::ui::SaveRequest;

// The save question answers a path (or cancels); alerts are recorded and dismissed.
class ScriptedDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const DialogText& text, std::function<void(bool)> answer) override
    {
        alerts << text;
        answer(false);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
    void saveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> answer) override
    {
        asked << request;
        answer(path);
    }
    std::optional<QString> path;
    QList<SaveRequest> asked;
    QList<DialogText> alerts;
};

// Restores the process's time zone when the test ends.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
    }
    ~ZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
    }

private:
    QByteArray m_saved;
    bool m_had;
};

const QString sentinel = QStringLiteral("held before");

class MeetingCopyTest : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        SessionStoreFixture::SetUp();
        QGuiApplication::clipboard()->setText(sentinel);
    }

    QString clipboard() const { return QGuiApplication::clipboard()->text(); }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{at(0)};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    ScriptedDialogs dialogs;
};

TEST_F(MeetingCopyTest, SummaryAndOnScreenTextsAndWhatTheirCopiesDo)
{
    const struct {
        const char* name;
        std::optional<QString> summary;
        std::optional<QString> onScreen;
        QString userName;
        bool canCopy;
        std::optional<QString> summaryText;  // also what the summary copy puts on the clipboard
        std::optional<QString> onScreenCopy; // what the On screen copy puts there
    } cases[] = {
        {"summary only", "## Overview\nPricing was agreed.\n\n", std::nullopt, "Ana", true,
         "# Plan\n\n## Overview\nPricing was agreed.\n", std::nullopt},
        {"On screen only", std::nullopt, "\n- The roadmap slide.\n", "Ana", true,
         "# Plan\n\n## On screen\n- The roadmap slide.\n", "## On screen\n- The roadmap slide.\n"},
        {"both, apart by a blank line", "Agreed.", "- Slide.", "Ana", true,
         "# Plan\n\nAgreed.\n\n## On screen\n- Slide.\n", "## On screen\n- Slide.\n"},
        {"On screen of spaces: copyable on its face, nothing to copy", std::nullopt, "   \n ", "Ana", true,
         std::nullopt, std::nullopt},
        {"a summary stored empty still counts", "", std::nullopt, "Ana", true, "# Plan\n\n\n", std::nullopt},
        {"neither", std::nullopt, std::nullopt, "Ana", false, std::nullopt, std::nullopt},
        {"tokens named, the user by name", "@ME owes @S1 a reply.", "@S1 showed it.", "  Ana ", true,
         "# Plan\n\nAna owes Dana a reply.\n\n## On screen\nDana showed it.\n", "## On screen\nDana showed it.\n"},
        {"tokens named, a blank name is Me", "@ME owes @S1 a reply.", std::nullopt, " \t", true,
         "# Plan\n\nMe owes Dana a reply.\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meeting = finishedMeeting();
        meeting->setTitle(QStringLiteral("Plan"));
        meeting->setSummaryMarkdown(c.summary);
        meeting->setOnScreenMarkdown(c.onScreen);
        meeting->setSummaryTokens({{QStringLiteral("@S1"), {QStringLiteral("Speaker 1")}}});
        meeting->setOnScreenTokens({{QStringLiteral("@S1"), {QStringLiteral("Speaker 1")}}});
        meeting->setSpeakerNames({{QStringLiteral("Speaker 1"), QStringLiteral("Dana")}});
        save();

        EXPECT_EQ(nalto::ui::canCopySummary(*meeting), c.canCopy);
        EXPECT_EQ(nalto::ui::summaryMarkdown(*meeting, c.userName), c.summaryText);

        QGuiApplication::clipboard()->setText(sentinel);
        dashboard.showCopied(QStringLiteral("before"));
        nalto::ui::copySummary(*meeting, c.userName, dashboard);
        EXPECT_EQ(clipboard(), c.summaryText.value_or(sentinel));
        EXPECT_EQ(dashboard.copied(), c.summaryText ? QStringLiteral("Summary") : QStringLiteral("before"));

        QGuiApplication::clipboard()->setText(sentinel);
        dashboard.showCopied(QStringLiteral("before"));
        nalto::ui::copyOnScreen(*meeting, c.userName, dashboard);
        EXPECT_EQ(clipboard(), c.onScreenCopy.value_or(sentinel));
        EXPECT_EQ(dashboard.copied(), c.onScreenCopy ? QStringLiteral("On screen") : QStringLiteral("before"));

        // The window's copy command: the summary when there is one to copy, else the link.
        const nalto::ui::CopyContent command = nalto::ui::copyCommandContent(*meeting, c.userName);
        if (c.summaryText)
            EXPECT_EQ(command, (nalto::ui::CopyContent{*c.summaryText, QStringLiteral("Summary")}));
        else
            EXPECT_EQ(command, (nalto::ui::CopyContent{QStringLiteral("nalto://meeting/") +
                                                              meeting->id().toString(QUuid::WithoutBraces).toUpper(),
                                                          QStringLiteral("Link")}));
    }
}

TEST_F(MeetingCopyTest, TheLinkNamesTheMeetingInCapitalsAndTheTranscriptCopyIsTheExport)
{
    auto meeting = finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("Hi.")},
                                    {9, AudioTrack::Mic, QStringLiteral("Me"), QStringLiteral("Hello.")}});
    nalto::ui::copyLink(*meeting, dashboard);
    const QString id = meeting->id().toString(QUuid::WithoutBraces);
    EXPECT_EQ(clipboard(), QStringLiteral("nalto://meeting/") + id.toUpper());
    EXPECT_NE(id, id.toUpper()) << "the check needs letters in the id";
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Link"));

    nalto::ui::copyTranscript(*meeting, QStringLiteral("Ana"), dashboard);
    EXPECT_EQ(dashboard.copied(), QStringLiteral("Transcript"));
    const QString copied = clipboard();
    EXPECT_TRUE(copied.contains(QStringLiteral("**[00:09] Ana:** Hello."))) << copied.toStdString();

    dialogs.path = testsupport::freshDir() + QStringLiteral("/out.md");
    nalto::ui::exportMarkdown(meeting, QStringLiteral("Ana"), dialogs);
    QFile file(*dialogs.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), copied);
}

TEST_F(MeetingCopyTest, ExportWritesTheStoresDocumentUnderTheProposedName)
{
    ZoneGuard zone("Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime start(QDate(2025, 3, 4), QTime(14, 5), berlin);
    auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, start.toUTC(),
                                                    TranscriptionLocale::automatic, QStringLiteral("Weekly sync"));
    context().insert(meeting);
    meeting->setStateRaw(QStringLiteral("done"));
    meeting->setEndedAt(start.addSecs(32 * 60).toUTC());
    meeting->setResolvedLocaleIdentifier(QStringLiteral("en-US"));
    meeting->setAttendeeNames({QStringLiteral("Dana"), QStringLiteral("Lee")});
    const struct {
        double start;
        AudioTrack track;
        const char* speaker;
        const char* text;
        std::optional<double> confidence;
    } turns[] = {{0, AudioTrack::Mic, "Me", "Hello everyone.", std::nullopt},
                 {5, AudioTrack::Remote, "Dana", "Hi, can you see my screen?", 0.9},
                 {80, AudioTrack::Remote, "Them", "mm", 0.3}};
    for (const auto& t : turns) {
        auto segment = std::make_shared<TranscriptSegment>(t.start, t.start + 3, QString::fromUtf8(t.speaker),
                                                           QString::fromUtf8(t.text), t.track, t.confidence,
                                                           std::vector<GlossaryMatcher::Repair>{});
        segment->setSession(meeting);
    }
    auto plan = std::make_shared<MeetingAttachment>(QUuid::createUuid(), QStringLiteral("plan.pdf"),
                                                    QStringLiteral("com.adobe.pdf"), AttachmentKind::Pdf, 10,
                                                    QString(64, u'a'), start.addSecs(75));
    plan->setOffset(75.0);
    plan->setSession(meeting);
    save();

    QFile golden(QStringLiteral(NALTO_GOLDEN_DIR "/weekly_sync.md"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();

    const QString folder = testsupport::freshDir();
    dialogs.path = folder + QStringLiteral("/sync.md");
    std::optional<QString> written;
    nalto::ui::exportMarkdown(meeting, QStringLiteral("Alex"), dialogs,
                                  [&](std::optional<QString> path) { written = path; });
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].fileName, QStringLiteral("2025-03-04 14-05 Weekly sync.md"));
    EXPECT_EQ(written, dialogs.path);
    QFile file(*dialogs.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected.toStdString());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("sync.md")});
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    // The proposed name: reserved characters become "-", the time is the computer's zone's.
    meeting->setTitle(QStringLiteral("Plan: Q1/Q2"));
    save();
    dialogs.path = std::nullopt;
    nalto::ui::exportMarkdown(meeting, QStringLiteral("Alex"), dialogs);
    EXPECT_EQ(dialogs.asked.last().fileName, QStringLiteral("2025-03-04 14-05 Plan- Q1-Q2.md"));
    {
        ZoneGuard east("America/New_York");
        nalto::ui::exportMarkdown(meeting, QStringLiteral("Alex"), dialogs);
        EXPECT_EQ(dialogs.asked.last().fileName, QStringLiteral("2025-03-04 08-05 Plan- Q1-Q2.md"));
    }
}

TEST_F(MeetingCopyTest, ACancelledOrFailedExportLeavesNothingAndAFailureIsShownAndLogged)
{
    auto meeting = finishedMeeting({{5, AudioTrack::Remote, QStringLiteral("Speaker 1"), QStringLiteral("Hi.")}});
    const QString folder = testsupport::freshDir();

    // Cancelled: nothing written, nothing said.
    dialogs.path = std::nullopt;
    bool heard = false;
    nalto::ui::exportMarkdown(meeting, QStringLiteral("Ana"), dialogs, [&](std::optional<QString> path) {
        heard = true;
        EXPECT_EQ(path, std::nullopt);
    });
    EXPECT_TRUE(heard);
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    // A "folder" that is a plain file: no permission bit stops root, this does.
    QFile blocker(folder + QStringLiteral("/notes"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("kept");
    blocker.close();
    dialogs.path = folder + QStringLiteral("/notes/out.md");
    LogCapture log;
    std::optional<QString> written = QStringLiteral("unset");
    nalto::ui::exportMarkdown(meeting, QStringLiteral("Ana"), dialogs,
                                  [&](std::optional<QString> path) { written = path; });
    EXPECT_EQ(written, std::nullopt);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("The transcript couldn't be exported."));
    EXPECT_TRUE(dialogs.alerts[0].informative.startsWith(QStringLiteral("\u201C") + *dialogs.path +
                                                         QStringLiteral("\u201D couldn't be written: ")))
        << dialogs.alerts[0].informative.toStdString();
    EXPECT_TRUE(dialogs.alerts[0].informative.endsWith(u'.'));
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList{QStringLiteral("OK")});
    const QStringList lines = log.messages().filter(QStringLiteral("Export failed: "));
    ASSERT_EQ(lines.size(), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(dialogs.alerts[0].informative));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notes")});
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), QByteArray("kept"));
}

} // namespace
