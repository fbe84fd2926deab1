#pragma once
// Who takes part in a Slack huddle and who speaks, read from copies of the huddle's elements. Slack
// is a web page in Electron: its elements carry the page's class names (the bus's "class"
// attribute), which name participants ("participant", "avatar", …), their containers ("grid",
// "row", …) and speaking markers ("speaking", "active_speaker", …). Pure functions over plain
// values, safe on any thread; the huddle reader makes the copies.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace SlackHuddleParser {

// A copy of one element.
struct Node {
    QStringList classes;          // in the element's order
    std::optional<QString> label; // its description when not empty, else its title when not empty
    std::optional<QString> text;  // a static text's value; nothing for other elements
    std::vector<Node> children;

    bool operator==(const Node&) const = default;
};

struct Participant {
    QString name;
    bool speaking = false;

    bool operator==(const Participant&) const = default;
};

// A class that says its element speaks: lower-cased and without "-" and "_", it holds "speaking",
// "talking", "activespeaker" or "voiceactivity", and neither "notspeaking" nor "nonspeaking"
// (looked for first, so "isNotSpeaking" and "non-speaking" are no markers).
bool isSpeakingMarker(QStringView className);
// A class of one participant's element: lower-cased, it holds "participant", "peer", "member",
// "avatar", "tile" or "attendee", and none of the container words ("participants", "list", "row",
// "grid", "group", "facepile", … anywhere, so "arrow" counts as holding "row").
bool isParticipantClass(QStringView className);

// The name-like part of a label: trimmed, cut before its first "(" and then its first ",", without
// a last " is speaking", " speaking" and " muted" (tried in that order, each once), trimmed again.
QString cleanLabel(QStringView label);
// Whether a label says its owner speaks: it ends with " speaking", or holds "is speaking" or
// "(speaking)", lower-cased.
bool labelSaysSpeaking(const std::optional<QString>& label);

// Appends the cleaned label and text of an element, then of its descendants in order, each text
// once; enters nothing deeper than 7 levels below the start (depth 0) or once 40 texts are held.
void collectTexts(const std::optional<QString>& label, const std::optional<QString>& text,
                  const std::vector<Node>& children, int depth, QStringList& into);
// Whether any of the nodes or their descendants carries a speaking marker.
bool subtreeSpeaks(const std::vector<Node>& children);
// How many participant elements with a name lie in the subtree, the node included; a participant's
// own subtree is not counted.
int participantCount(const Node& node);
// Adds a participant, or merges it into the entry with the same person key: the first form of the
// name stays, speaking when either says so.
void add(const QString& name, bool speaking, std::vector<Participant>& to);
// Finds the participants below a node. A speaking marker on an element applies to the participant
// inside it only when it holds exactly one.
void walk(const Node& node, bool inheritedSpeaking, std::vector<Participant>& into);

// The participants of the copies of huddle elements, walked in order.
std::vector<Participant> participants(const std::vector<Node>& roots);

} // namespace SlackHuddleParser
