#include "nalto/speakers/slack_huddle_parser.h"

#include "nalto/speakers/participant_label.h"
#include "nalto/speakers/person_names.h"

#include <algorithm>
#include <array>

namespace SlackHuddleParser {

namespace {

// Compared with the class lower-cased and without "-" and "_": the page writes one marker as
// "not_speaking", "notSpeaking" or "is-not-speaking", so only that form tells them all apart.
constexpr std::array<std::u16string_view, 2> notSpeakingWords{u"notspeaking", u"nonspeaking"};
constexpr std::array<std::u16string_view, 4> speakingWords{u"speaking", u"talking", u"activespeaker",
                                                           u"voiceactivity"};
constexpr std::array<std::u16string_view, 6> participantWords{u"participant", u"peer", u"member",
                                                              u"avatar",      u"tile", u"attendee"};
constexpr std::array<std::u16string_view, 14> containerWords{
    u"participants", u"peers", u"members", u"avatars", u"tiles", u"attendees", u"list",
    u"container",    u"wrapper", u"grid",  u"row",     u"group", u"facepile",  u"count"};
constexpr std::array<std::u16string_view, 3> labelEndings{u" is speaking", u" speaking", u" muted"};

// Texts gathered per participant element, and levels below it.
constexpr qsizetype textLimit = 40;
constexpr int textDepthLimit = 7;

template <size_t N>
bool holdsAny(const QString& text, const std::array<std::u16string_view, N>& words)
{
    return std::any_of(words.begin(), words.end(), [&](std::u16string_view w) { return text.contains(QStringView(w)); });
}

std::optional<QString> firstParticipantClass(const Node& node)
{
    const auto found = std::find_if(node.classes.begin(), node.classes.end(),
                                    [](const QString& c) { return isParticipantClass(c); });
    if (found == node.classes.end())
        return std::nullopt;
    return *found;
}

bool marked(const Node& node)
{
    return std::any_of(node.classes.begin(), node.classes.end(), [](const QString& c) { return isSpeakingMarker(c); });
}

// The participant's name when the node is a participant element whose texts hold one.
std::optional<QString> participantNameOf(const Node& node)
{
    if (!firstParticipantClass(node))
        return std::nullopt;
    QStringList texts;
    collectTexts(node.label, node.text, node.children, 0, texts);
    return participantName(texts);
}

} // namespace

bool isSpeakingMarker(QStringView className)
{
    QString folded = className.toString().toLower();
    folded.remove(u'-').remove(u'_');
    if (holdsAny(folded, notSpeakingWords))
        return false;
    return holdsAny(folded, speakingWords);
}

bool isParticipantClass(QStringView className)
{
    const QString lower = className.toString().toLower();
    return holdsAny(lower, participantWords) && !holdsAny(lower, containerWords);
}

QString cleanLabel(QStringView label)
{
    QString text = label.trimmed().toString();
    if (const qsizetype paren = text.indexOf(u'('); paren >= 0)
        text.truncate(paren);
    if (const qsizetype comma = text.indexOf(u','); comma >= 0)
        text.truncate(comma);
    for (const std::u16string_view ending : labelEndings)
        if (text.toLower().endsWith(QStringView(ending)))
            text.chop(static_cast<qsizetype>(ending.size()));
    return text.trimmed();
}

bool labelSaysSpeaking(const std::optional<QString>& label)
{
    if (!label)
        return false;
    const QString lower = label->toLower();
    return lower.endsWith(u" speaking") || lower.contains(u"is speaking") || lower.contains(u"(speaking)");
}

void collectTexts(const std::optional<QString>& label, const std::optional<QString>& text,
                  const std::vector<Node>& children, int depth, QStringList& into)
{
    if (depth > textDepthLimit || into.size() >= textLimit)
        return;
    for (const auto& raw : {label, text}) {
        if (!raw)
            continue;
        const QString cleaned = cleanLabel(*raw);
        if (!cleaned.isEmpty() && !into.contains(cleaned))
            into << cleaned;
    }
    for (const Node& child : children)
        collectTexts(child.label, child.text, child.children, depth + 1, into);
}

bool subtreeSpeaks(const std::vector<Node>& children)
{
    return std::any_of(children.begin(), children.end(),
                       [](const Node& child) { return marked(child) || subtreeSpeaks(child.children); });
}

int participantCount(const Node& node)
{
    if (participantNameOf(node))
        return 1;
    int count = 0;
    for (const Node& child : node.children)
        count += participantCount(child);
    return count;
}

void add(const QString& name, bool speaking, std::vector<Participant>& to)
{
    const QString key = personNameKey(name);
    const auto same = std::find_if(to.begin(), to.end(), [&](const Participant& p) { return personNameKey(p.name) == key; });
    if (same != to.end()) {
        same->speaking = same->speaking || speaking;
        return;
    }
    to.push_back({name, speaking});
}

void walk(const Node& node, bool inheritedSpeaking, std::vector<Participant>& into)
{
    const bool isMarked = marked(node);
    if (const auto name = participantNameOf(node)) {
        const bool speaking =
            isMarked || inheritedSpeaking || subtreeSpeaks(node.children) || labelSaysSpeaking(node.label);
        add(*name, speaking, into);
        return;
    }
    const bool forChildren = inheritedSpeaking || (isMarked && participantCount(node) == 1);
    for (const Node& child : node.children)
        walk(child, forChildren, into);
}

std::vector<Participant> participants(const std::vector<Node>& roots)
{
    std::vector<Participant> found;
    for (const Node& root : roots)
        walk(root, false, found);
    return found;
}

} // namespace SlackHuddleParser
