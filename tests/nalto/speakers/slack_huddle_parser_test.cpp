// Participants and speakers of a huddle, from copies of its elements.
#include "nalto/speakers/slack_huddle_parser.h"

#include <gtest/gtest.h>

using namespace SlackHuddleParser;

namespace {

Node element(QStringList classes, std::optional<QString> label, std::vector<Node> children = {})
{
    return Node{std::move(classes), std::move(label), std::nullopt, std::move(children)};
}

Node staticText(const QString& text)
{
    return Node{{}, std::nullopt, text, {}};
}

// A participant element whose own texts, down to the 7 levels gathered, are controls only; `inside`
// lie 8 levels below it.
Node interfaceOnly(std::vector<Node> inside)
{
    Node wrapper = element({"c-wrapper"}, {}, std::move(inside));
    for (int level = 0; level < 6; ++level)
        wrapper = element({"c-wrapper"}, {}, {wrapper});
    return element({"p-huddle_participant"}, QString("Mute"), {element({"c-button"}, QString("More options")), wrapper});
}

} // namespace

TEST(SlackHuddleParser, SpeakingMarkers)
{
    const struct {
        const char* className;
        bool marker;
    } cases[] = {
        {"p-huddle_participant--speaking", true},
        {"isSpeaking", true},
        {"c-avatar--talking", true},
        {"active_speaker", true},
        {"activeSpeaker", true},
        {"voice-activity", true},
        {"not_speaking", false},
        {"not-speaking", false},
        {"non_speaking", false},
        // Negations the page writes without the separators are negations all the same.
        {"nonspeaking", false},
        {"notSpeaking", false},
        {"isNotSpeaking", false},
        {"p-huddle__participant--non-speaking", false},
        {"p-huddle_participant", false},
        {"speak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSpeakingMarker(QString::fromUtf8(c.className)), c.marker) << c.className;
}

TEST(SlackHuddleParser, ParticipantClassesAreThoseOfOneParticipant)
{
    const struct {
        const char* className;
        bool participant;
    } cases[] = {
        {"p-huddle_participant", true}, {"peer", true},          {"c-member", true},
        {"c-avatar", true},             {"video-tile", true},    {"Attendee", true},
        {"p-huddle_participants", false}, {"avatar_list", false}, {"tile-grid", false},
        {"member-row", false},          {"peer_group", false},   {"facepile__avatar", false},
        {"avatar-count", false},        {"tile_container", false}, {"avatar-wrapper", false},
        {"avatar_arrow", false}, // "arrow" holds "row"
        {"huddle", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isParticipantClass(QString::fromUtf8(c.className)), c.participant) << c.className;
}

TEST(SlackHuddleParser, LabelsCleanToTheirNameAndMaySaySpeaking)
{
    EXPECT_EQ(cleanLabel(u"Alice (you), muted"), "Alice");
    EXPECT_EQ(cleanLabel(u"Alice is speaking"), "Alice");
    EXPECT_EQ(cleanLabel(u"Alice speaking muted"), "Alice speaking") << "each ending once, in the list's order";
    EXPECT_EQ(cleanLabel(u"  Alice, Host\n"), "Alice");
    EXPECT_EQ(cleanLabel(u"(you)"), "");

    EXPECT_FALSE(labelSaysSpeaking(std::nullopt));
    EXPECT_TRUE(labelSaysSpeaking(QString("Alice speaking")));
    EXPECT_TRUE(labelSaysSpeaking(QString("Alice IS SPEAKING, muted")));
    EXPECT_TRUE(labelSaysSpeaking(QString("Alice (speaking)")));
    EXPECT_FALSE(labelSaysSpeaking(QString("Alice speaks")));
}

TEST(SlackHuddleParser, WalkFindsParticipantsAndWhoSpeaks)
{
    const Node alice = element({"p-huddle_participant"}, QString("Alice Lind"));
    const Node bob = element({"p-huddle_participant"}, QString("Bob Ek"));
    const struct {
        Node root;
        std::vector<Participant> found;
        const char* why;
    } cases[] = {
        {element({"huddle"}, {}, {alice, bob}), {{"Alice Lind", false}, {"Bob Ek", false}}, "nobody marked"},
        {element({"huddle"}, {}, {element({"p-huddle_participant", "is-speaking"}, QString("Alice Lind")), bob}),
         {{"Alice Lind", true}, {"Bob Ek", false}},
         "a marker on the participant"},
        {element({"huddle"}, {}, {element({"participant_row", "speaking"}, {}, {alice, bob})}),
         {{"Alice Lind", false}, {"Bob Ek", false}},
         "a marker on a row of two marks nobody"},
        {element({"huddle"}, {}, {element({"participant_row", "speaking"}, {}, {alice}), bob}),
         {{"Alice Lind", true}, {"Bob Ek", false}},
         "a marker on a row of one marks that one"},
        {element({"huddle"}, {}, {element({"p-huddle_participant"}, QString("Alice Lind"), {element({"c-mic--speaking"}, {})})}),
         {{"Alice Lind", true}},
         "a marker inside the participant"},
        {element({"huddle"}, {}, {element({"p-huddle_participant"}, QString("Alice Lind is speaking"))}),
         {{"Alice Lind", true}},
         "a label that says so"},
        {element({"huddle"}, {}, {element({"p-huddle_participant", "notSpeaking"}, QString("Alice Lind"))}),
         {{"Alice Lind", false}},
         "a negated marker"},
        {element({"huddle"}, {}, {interfaceOnly({alice, bob})}),
         {{"Alice Lind", false}, {"Bob Ek", false}},
         "an element of interface texts only is looked into"},
        {element({"huddle"}, {}, {element({"c-avatar"}, {}, {staticText("Cleo Berg")})}),
         {{"Cleo Berg", false}},
         "a name from a static text below"},
        {element({"huddle"}, {},
                 {element({"p-huddle_participant"}, QString("Alice Lind")),
                  element({"c-avatar", "talking"}, QString("alice.lind"))}),
         {{"Alice Lind", true}},
         "two forms of one person: the first form, speaking when either says so"},
    };
    for (const auto& c : cases) {
        std::vector<Participant> found;
        walk(c.root, false, found);
        EXPECT_EQ(found, c.found) << c.why;
    }
}

TEST(SlackHuddleParser, TextsAreGatheredWithinLimits)
{
    // A chain of 10 levels, a name on each.
    Node deepest = element({}, QString("Level 9"));
    for (int level = 8; level >= 0; --level)
        deepest = element({}, QString("Level %1").arg(level), {deepest});
    QStringList texts;
    collectTexts(deepest.label, deepest.text, deepest.children, 0, texts);
    EXPECT_EQ(texts.size(), 8) << "depths 0 to 7";

    std::vector<Node> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(element({}, QString("Name %1").arg(i)));
    QStringList wide;
    collectTexts(QString("Top"), std::nullopt, many, 0, wide);
    EXPECT_EQ(wide.size(), 40);
}
