// Control and presentation labels of meeting windows told apart from people's names.
#include "nalto/speakers/participant_label.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

TEST(ParticipantLabel, NoticesAndControlsAreNoNames)
{
    const struct {
        const char* text;
        bool label;
    } cases[] = {
        {"Pinned for everyone", true},
        {"  PINNED FOR you\n", true},
        {"You are presenting", true},
        {"you're presenting to everyone", true},
        {"Presenting now", true},
        {"Przypięte dla wszystkich", true},
        {"PRZYPIĘTE", true},
        {"Prezentujesz", true},
        {"Prezentacja: Dana", true},
        {"Dana Lee (Presentation)", true},
        {"Dana Lee (your presentation) ", true},
        {"Dana (prezentacja)", true},
        {"Dana (Twoja prezentacja)", true},
        {"Zoom in", true},
        {" zoom OUT ", true},
        {"Dana Lee", false},
        {"", false},
        {"Zoom inside", false},
        {"Dana is presenting", false},
        {"(presentation) Dana", false},
        {"Presentation", false},
        {"Mute", false}, // a control label, but not one of these notices
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNonParticipantLabel(QString::fromUtf8(c.text)), c.label) << c.text;
}

TEST(ParticipantLabel, PresentationNoticesMarkATile)
{
    const struct {
        const char* text;
        bool presentation;
    } cases[] = {
        {"Anna Lind (Presentation)", true},
        {" anna lind (your presentation)\n", true},
        {"Anna (prezentacja)", true},
        {"Anna (Twoja prezentacja)", true},
        {"Zoom in", true},
        {"ZOOM OUT", true},
        {"You are presenting", true},
        {"You're presenting to everyone", true},
        // Notices of a person's tile, not a presentation's.
        {"Pinned for everyone", false},
        {"Presenting", false},
        {"Prezentujesz", false},
        {"Anna Lind", false},
        {"(presentation) Anna", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPresentationNotice(QString::fromUtf8(c.text)), c.presentation) << c.text;
}

TEST(ParticipantLabel, TheMostNameLikeTextOfATileIsItsName)
{
    const struct {
        QStringList texts;
        std::optional<QString> name;
        const char* why;
    } cases[] = {
        {{"Mute", "More options", "Anna Lind"}, "Anna Lind", "controls are passed over"},
        {{"anna lind", "Anna"}, "Anna", "a capitalised word (3) beats a lower-case pair (2)"},
        {{"Pinned for everyone", "turn off camera"}, std::nullopt, "a notice and an action give none"},
        {{"Anna Lind’s screen"}, std::nullopt, "a possessive is no name"},
        {{"Anna Lind's presentation"}, std::nullopt, "a possessive with a straight apostrophe neither"},
        {{"Anna’s"}, "Anna’s", "only a possessive followed by a space counts"},
        {{"Ty", "Więcej opcji", "Zmień kadr", "Bartek Nowak"}, "Bartek Nowak", "the Polish controls"},
        {{"Wycisz Bartka", "Przypnij Bartka", "Bartek"}, "Bartek", "Polish action words"},
        {{"włącz kamerę"}, std::nullopt, "a lower-cased Polish action word"},
        {{"z Bartkiem", "Bartek"}, "Bartek", "a joining word first of several"},
        {{"Z"}, "Z", "a joining word alone is a word like any"},
        {{"Anna and Bo"}, "Anna and Bo", "a joining word inside is no stop"},
        {{"Anna Lind: speaking"}, std::nullopt, "a colon"},
        {{"1234", "—"}, std::nullopt, "no letter"},
        {{QString(60, u'a')}, QString(60, u'a'), "60 characters are allowed"},
        {{QString(61, u'a')}, std::nullopt, "61 are not"},
        {{QString(60, u'e') + QChar(0x0301)}, QString(60, u'e') + QChar(0x0301), "characters as seen, not code units"},
        {{"Anna Maria Lind Berg"}, "Anna Maria Lind Berg", "four words"},
        {{"Anna Maria Lind Berg Nowak"}, std::nullopt, "five words"},
        {{"Anna Maria Lind Berg", "Bo Ek"}, "Bo Ek", "two capitalised words (6) beat four (4)"},
        {{"anna", "bo"}, "anna", "only scores of -1: the first"},
        {{"Anna Lind", "Bo Ek"}, "Anna Lind", "the earlier of equal scores"},
        {{"  Anna Lind \n"}, "Anna Lind", "trimmed"},
        {{"anna maria lind berg", "bo"}, "anna maria lind berg", "0 beats -1"},
        {{"Łucja Żak"}, "Łucja Żak", "capitals beyond ASCII"},
        {{}, std::nullopt, "no texts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(participantName(c.texts), c.name) << c.why;
}
