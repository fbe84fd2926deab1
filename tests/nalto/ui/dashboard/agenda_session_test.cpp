// The agenda's copy of a stored meeting, from meetings in a real store file: the user's own action
// items with speaker tokens named and Markdown made plain, and the fields copied as they are.

#include "nalto/ui/dashboard/agenda_session.h"
#include "nalto/files/data_directory.h"

#include "../../store/store_fixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using nalto::ui::agendaSession;

namespace {

const QString mia = QStringLiteral("Mia");

QString summaryWith(const QStringList& myTasks)
{
    QString summary = QStringLiteral("## Overview\nWe planned the launch.\n\n## Action items\n");
    for (const QString& task : myTasks)
        summary += QStringLiteral("- @ME: ") + task + QLatin1Char('\n');
    return summary + QStringLiteral("- @S2: book the room\n");
}

struct NamingCase {
    const char* name;
    const char* task;
    SpeakerTokenMap tokens;
    QMap<QString, QString> speakerNames;
    TranscriptionLocale locale;
    const char* expected;
};

class AgendaActions : public StoreFixture, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(AgendaActions, NameTheSpeakersAndReadAsPlainText)
{
    const NamingCase& c = GetParam();
    auto meeting = newMeeting();
    meeting->setLocaleIdentifier(rawValue(c.locale));
    meeting->setSummaryMarkdown(summaryWith({QString::fromUtf8(c.task)}));
    meeting->setSummaryTokens(c.tokens);
    meeting->setSpeakerNames(c.speakerNames);
    save();
    EXPECT_EQ(agendaSession(*meeting, mia).actions, QStringList{QString::fromUtf8(c.expected)});
}

const QString s2 = QStringLiteral("Speaker 2");
const QString s3 = QStringLiteral("Speaker 3");
const auto english = TranscriptionLocale::enUS;

INSTANTIATE_TEST_SUITE_P(
    Tokens, AgendaActions,
    ::testing::Values(
        NamingCase{"NamedSpeaker", "send the deck to @S2", {{"@S2", {s2}}}, {{s2, "Anna"}}, english,
                   "send the deck to Anna"},
        NamingCase{"TwoLabelsOneName", "send the deck to @S2", {{"@S2", {s2, s3}}}, {{s2, "Anna"}, {s3, "Anna"}},
                   english, "send the deck to Anna"},
        NamingCase{"TwoLabelsTwoNames", "send the deck to @S2", {{"@S2", {s2, s3}}}, {{s2, "Anna"}, {s3, "Ben"}},
                   english, "send the deck to Anna / Ben"},
        NamingCase{"LabelWithoutName", "call @S3", {{"@S3", {s3}}}, {}, english, "call Speaker 3"},
        NamingCase{"UnknownToken", "ask @S7", {}, {}, english, "ask Someone"},
        NamingCase{"UnknownTokenInGerman", "ask @S7", {}, {}, TranscriptionLocale::deDE, "ask Jemand"},
        NamingCase{"UnidentifiedInPolish", "thank @?", {}, {}, TranscriptionLocale::plPL, "thank Kto\u015B"},
        NamingCase{"UnidentifiedInFrench", "thank @?", {}, {}, TranscriptionLocale::frFR, "thank Quelqu\u2019un"},
        NamingCase{"RepeatedNameWithAnd", "ask @S1 and @S1", {{"@S1", {"Speaker 1"}}}, {{"Speaker 1", "Anna"}},
                   english, "ask Anna"},
        NamingCase{"RepeatedNameWithComma", "ask @S1, @S1", {{"@S1", {"Speaker 1"}}}, {{"Speaker 1", "Anna"}},
                   english, "ask Anna"},
        // The user's own name is never collapsed.
        NamingCase{"UserTwice", "ask @ME and @ME", {}, {}, english, "ask Mia and Mia"},
        // A token must end where the word ends: a word that begins like one stays as written.
        NamingCase{"WordStartingLikeAToken", "@MEeting notes", {}, {}, english, "@MEeting notes"},
        NamingCase{"TwoDigitToken", "ask @S12", {{"@S12", {"Speaker 12"}}}, {{"Speaker 12", "Lea"}}, english, "ask Lea"},
        NamingCase{"Markdown", "**Email** the plan", {}, {}, english, "Email the plan"},
        NamingCase{"LinkAndCode", "file [the bug](https://example.org/1) in `tracker`", {}, {}, english,
                   "file the bug in tracker"}),
    [](const auto& info) { return std::string(info.param.name); });

using AgendaCopy = StoreFixture;

TEST_F(AgendaCopy, TakesTheWordForSomeoneFromTheDetectedLanguage)
{
    auto spanish = newMeeting();
    spanish->setSummaryMarkdown(summaryWith({QStringLiteral("ask @S4")}));
    spanish->setResolvedLocaleIdentifier(rawValue(TranscriptionLocale::esES));
    auto undetected = newMeeting();
    undetected->setSummaryMarkdown(summaryWith({QStringLiteral("ask @S4")}));
    save();
    ASSERT_EQ(spanish->locale(), TranscriptionLocale::automatic);
    EXPECT_EQ(agendaSession(*spanish, mia).actions, QStringList{QStringLiteral("ask Alguien")});
    EXPECT_EQ(agendaSession(*undetected, mia).actions, QStringList{QStringLiteral("ask Someone")});
}

TEST_F(AgendaCopy, CopiesEveryFieldAndKeepsTheUsersItemsInOrder)
{
    auto meeting = newMeeting(QStringLiteral("Launch"), 600);
    meeting->setEndedAt(at(2400));
    meeting->setStateRaw(QStringLiteral("done"));
    meeting->setCalendarEventID(QStringLiteral("evt-1"));
    meeting->setCalendarEventTitle(QStringLiteral("Launch sync"));
    meeting->setCalendarEventStart(at(0));
    meeting->setCalendarEventExternalID(QStringLiteral("ext-1"));
    meeting->setAttendeeNames({QStringLiteral("Anna"), QStringLiteral("Ben")});
    meeting->setSummaryMarkdown(summaryWith({QStringLiteral("write the notes"), QStringLiteral("send the deck")}));
    save();

    const AgendaSession copy = agendaSession(*meeting, mia);
    EXPECT_EQ(copy.id, meeting->id());
    EXPECT_EQ(copy.startedAt, at(600));
    EXPECT_EQ(copy.endedAt, at(2400));
    EXPECT_EQ(copy.state, SessionState::done);
    EXPECT_EQ(copy.calendarEventID, QStringLiteral("evt-1"));
    EXPECT_EQ(copy.calendarEventTitle, QStringLiteral("Launch sync"));
    EXPECT_EQ(copy.calendarEventStart, at(0));
    EXPECT_EQ(copy.calendarEventExternalID, QStringLiteral("ext-1"));
    EXPECT_EQ(copy.title, QStringLiteral("Launch"));
    EXPECT_EQ(copy.attendees, (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben")}));
    EXPECT_EQ(copy.actions, (QStringList{QStringLiteral("write the notes"), QStringLiteral("send the deck")}));
    // Without a user name there is nobody to take actions on.
    EXPECT_TRUE(agendaSession(*meeting, std::nullopt).actions.isEmpty());
}

// A failed meeting keeps its reason for the Today row, and whether its audio is there to try again;
// the reason of a meeting that no longer reads failed is not shown.
TEST_F(AgendaCopy, CopiesTheReasonOfAFailedMeetingAndWhetherItsAudioIsKept)
{
    const QString reason = QStringLiteral("The speech model couldn't be downloaded. Check your internet connection.");
    auto failed = newMeeting();
    failed->setStateRaw(QStringLiteral("failed"));
    failed->setErrorMessage(reason);
    auto withoutAudio = newMeeting();
    withoutAudio->setStateRaw(QStringLiteral("failed"));
    withoutAudio->setErrorMessage(reason);
    withoutAudio->setAudioDeletedAt(at(100));
    auto doneAgain = newMeeting();
    doneAgain->setStateRaw(QStringLiteral("done"));
    doneAgain->setErrorMessage(reason);
    auto filesGone = newMeeting();
    filesGone->setStateRaw(QStringLiteral("failed"));
    filesGone->setErrorMessage(reason);
    save();
    const QString folder = DataDirectory::sessionFolder(failed->id(), DataDirectory::root());
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile track(folder + QStringLiteral("/remote.nlta"));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    track.close();

    EXPECT_EQ(agendaSession(*failed, mia).errorMessage, reason);
    EXPECT_TRUE(agendaSession(*failed, mia).hasAudio);
    EXPECT_EQ(agendaSession(*failed, mia).retryHelp, "Transcribe the call again");
    EXPECT_FALSE(agendaSession(*filesGone, mia).hasAudio);
    EXPECT_EQ(agendaSession(*filesGone, mia).retryHelp,
              "Its audio is no longer on this computer, so there is nothing to transcribe again.");
    EXPECT_EQ(agendaSession(*withoutAudio, mia).errorMessage, reason);
    EXPECT_FALSE(agendaSession(*withoutAudio, mia).hasAudio);
    EXPECT_EQ(agendaSession(*doneAgain, mia).errorMessage, std::nullopt);
}

TEST_F(AgendaCopy, HasNoActionsWithoutASummaryOrItsActionItems)
{
    auto without = newMeeting(QStringLiteral("No summary"));
    without->setAttendeeNames({QStringLiteral("Anna")});
    auto noHeading = newMeeting(QStringLiteral("No heading"));
    noHeading->setSummaryMarkdown(QStringLiteral("## Overview\n- @ME: this is no action item\n"));
    noHeading->setCalendarEventTitle(QStringLiteral("Planning"));
    save();
    const AgendaSession a = agendaSession(*without, mia);
    EXPECT_TRUE(a.actions.isEmpty());
    EXPECT_EQ(a.attendees, QStringList{QStringLiteral("Anna")});
    const AgendaSession b = agendaSession(*noHeading, mia);
    EXPECT_TRUE(b.actions.isEmpty());
    EXPECT_EQ(b.calendarEventTitle, QStringLiteral("Planning"));
    EXPECT_EQ(b.id, noHeading->id());
}

TEST_F(AgendaCopy, OfAMeetingDeletedMeanwhileHasNoActions)
{
    auto meeting = newMeeting(QStringLiteral("Gone"), 60);
    meeting->setSummaryMarkdown(summaryWith({QStringLiteral("send the deck")}));
    save();
    ASSERT_EQ(agendaSession(*meeting, mia).actions.size(), 1);

    // Deleted while the agenda is being built: still in memory, its copy stands without actions.
    context().deleteRecord(meeting);
    const AgendaSession pending = agendaSession(*meeting, mia);
    EXPECT_TRUE(pending.actions.isEmpty());
    EXPECT_EQ(pending.id, meeting->id());
    EXPECT_EQ(pending.startedAt, at(60));
    save();
    EXPECT_TRUE(agendaSession(*meeting, mia).actions.isEmpty());
}

} // namespace
