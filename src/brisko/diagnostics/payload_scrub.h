#pragma once
// What of a crash or hang report may leave the machine: the diagnostic's metadata under a fixed list
// of keys, and its call-stack tree with a fixed list of keys per frame, at most 64 frames deep.
// Everything else is dropped, and home folders in metadata texts are rewritten, so that no user name
// travels: "/Users/<name>" becomes "/Users/~"; "/home/<name>", "/var/home/<name>", "/root" and the
// running user's own home folder become "~". Scrubbing a scrubbed diagnostic changes nothing.
// Pure functions, safe on any thread.

#include "brisko/diagnostics/json_value.h"

#include <QJsonObject>
#include <QString>

namespace brisko::diagnostics {

// The deepest frame that survives; a frame at this depth loses its "subFrames".
constexpr int maxFrameDepth = 64;

// One diagnostic (the object cut out of a payload) in, always an object out.
JSONValue scrubPayload(const QJsonObject& diagnostic);
// One frame at `depth` (root frames are 1): an object of the kept keys, or null for anything that
// is not an object.
JSONValue scrubFrame(const JSONValue& frame, int depth);

// The home-folder rewrite of one metadata text, given the running user's home folder (empty, or "/",
// for none).
QString scrubHomePaths(const QString& text, const QString& home);
// The running user's home folder from the password database; empty when there is none.
QString runningUserHome();

} // namespace brisko::diagnostics
