#pragma once
// The speaker-activity sources that read a meeting app's accessibility tree once a second:
//   ZoomSpeakerReader  – Zoom's tiles: the roster and who is the active speaker
//   SlackHuddleReader  – the huddle in Slack's window: the roster and who is speaking
//   TileRosterSource   – a platform profile's tiles (Meet's): the roster only
// Each runs on a worker thread of its own (see PolledSource); the callbacks run there.

#include "nalto/speakers/meeting_platform_profile.h"
#include "nalto/speakers/polled_source.h"
#include "nalto/speakers/slack_huddle_parser.h"

#include <chrono>
#include <vector>

class ZoomSpeakerReader final : public PolledSource {
public:
    ZoomSpeakerReader(std::shared_ptr<AccessibilityTree> tree, AccessibilityInspector::App zoom,
                      std::shared_ptr<ReaderClock> clock = systemReaderClock());

protected:
    Work makeWork() override;

private:
    AccessibilityInspector::App m_zoom;
};

class SlackHuddleReader final : public PolledSource {
public:
    // Elements searched at most for huddle elements, and how deep.
    static constexpr int searchLimit = 20000;
    static constexpr int searchDepth = 59;
    // Elements copied per huddle element, and how deep.
    static constexpr int copyLimit = 1500;
    static constexpr int copyDepth = 20;
    // A search runs at most this long after the last one ended, and only while no huddle is known.
    static constexpr std::chrono::milliseconds searchPause{5000};

    SlackHuddleReader(std::shared_ptr<AccessibilityTree> tree, AccessibilityInspector::App slack,
                      std::shared_ptr<ReaderClock> clock = systemReaderClock());

    // The huddle elements of the app's windows: elements one of whose classes holds "huddle" (any
    // case), not looked into; at most `limit` elements and 60 levels, each element once.
    static std::vector<AccessibilityInspector::Element> findHuddleRoots(AccessibilityTree& tree,
                                                                       const AccessibilityInspector::App& slack,
                                                                       int limit = searchLimit);
    // A copy of an element and its subtree; `count` is shared with the caller.
    static SlackHuddleParser::Node snapshot(AccessibilityTree& tree, const AccessibilityInspector::Element& element,
                                            int depth, int& count);

protected:
    Work makeWork() override;

private:
    AccessibilityInspector::App m_slack;
};

class TileRosterSource final : public PolledSource {
public:
    TileRosterSource(std::shared_ptr<AccessibilityTree> tree, MeetingPlatformProfile profile,
                     std::shared_ptr<ReaderClock> clock = systemReaderClock());

protected:
    Work makeWork() override;

private:
    MeetingPlatformProfile m_profile;
};
