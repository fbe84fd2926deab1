// Control and presentation labels of meeting windows told apart from people's names.
#include "nalto/speakers/participant_label.h"

#include <QString>

#include <gtest/gtest.h>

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
