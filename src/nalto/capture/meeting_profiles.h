#pragma once
// The meeting platform profiles of Zoom and Meet, their apps taken from the meeting-app table.

#include "nalto/speakers/meeting_platform_profile.h"

#include <memory>
#include <optional>

// The profile of Zoom or Meet, reading windows through `tree`; none for other platforms.
std::optional<MeetingPlatformProfile> meetingPlatformProfile(Platform platform,
                                                             std::shared_ptr<AccessibilityTree> tree);

// An app of the meeting-app table, known by its process identity.
AccessibilityInspector::App meetingAppNamed(const QString& rowName);
