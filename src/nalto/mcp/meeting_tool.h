#pragma once
// The twelve meeting tools as the MCP catalogue shows them: raw value = tool name, case order =
// catalogue order. The dispatch runs them by the same enumeration.

#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>

enum class MeetingTool {
    listMeetings,
    getMeeting,
    getTranscript,
    searchMeetings,
    listDictionary,
    addDictionaryTerms,
    removeDictionaryTerms,
    renameSpeaker,
    correctText,
    updateSummary,
    updateOnScreen,
    getAttachment,
};

namespace MeetingTools {

inline constexpr std::array<MeetingTool, 12> allTools{
    MeetingTool::listMeetings,       MeetingTool::getMeeting,     MeetingTool::getTranscript,
    MeetingTool::searchMeetings,     MeetingTool::listDictionary, MeetingTool::addDictionaryTerms,
    MeetingTool::removeDictionaryTerms, MeetingTool::renameSpeaker, MeetingTool::correctText,
    MeetingTool::updateSummary,      MeetingTool::updateOnScreen, MeetingTool::getAttachment,
};

QString rawValue(MeetingTool tool);
// Exact match of a tool name; none otherwise.
std::optional<MeetingTool> fromRaw(const QString& name);

QString title(MeetingTool tool);
QString toolDescription(MeetingTool tool);
QJsonObject inputSchema(MeetingTool tool);
// {"name","title","description","inputSchema","annotations"}
QJsonObject definition(MeetingTool tool);

// The sentences that recur word for word in the instructions, the tool descriptions and the prompts.
namespace Cautions {
QString transcript();
QString people();
QString dictionary();
QString correction();
QString attachment();
} // namespace Cautions

} // namespace MeetingTools
