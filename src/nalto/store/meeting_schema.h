#pragma once
// The meeting store's schema: the five record types in their order, their fields in declaration
// order, the unique identifiers, and the four cascading lists of a meeting. Version 1.0.0.

#include "platform/objectstore/schema.h"

#include <memory>

// Record types in schema order.
enum class MeetingEntity : int { session = 0, segment = 1, speakerEvent = 2, revision = 3, attachment = 4 };

inline constexpr int entityIndex(MeetingEntity e)
{
    return static_cast<int>(e);
}

// Marks the constructor that builds an empty record for reading one back from the store.
struct StoredRecordTag {};

// One schema for the process; records point into it, so it lives as long as the process.
std::shared_ptr<const objectstore::Schema> makeMeetingSchema();
const objectstore::EntityDescription& meetingEntity(MeetingEntity e);
