#pragma once
// Meeting links of the app's own scheme: "nalto://meeting/" followed by a meeting's UUID. The meeting
// page copies them; the shell hands back every link it is asked to open.

#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

// "nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF"
QString meetingLink(const QUuid& id);

// The meeting a link names, or none. Scheme and host compare without case; the path must be exactly
// one part (empty parts ignored) that reads as a UUID as written: nothing is percent-decoded.
std::optional<QUuid> meetingID(QStringView link);
