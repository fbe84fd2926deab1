#pragma once
// Links the playback streams of chosen clients into one of our capture streams, and keeps doing so
// for every playback stream and port of those clients that appears later, the way a tap over a
// process takes all of that process's sound. The links are ours: they go when the linker goes.
// Everything runs on the connection's loop thread.

#include "platform/audio/pipewire_connection.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform::audio {

struct StreamSelection {
    // true: every client's playback streams except those of `clients` and of `excludedPid`;
    // false: only those of `clients`.
    bool allExcept = false;
    std::vector<uint32_t> clients; // object serials of the clients

    int excludedPid = 0;
};

class StreamLinker {
public:
    using LinkFailed = std::function<void(const QString& what)>;
    StreamLinker(PipeWireConnection& connection, uint32_t inputNode, StreamSelection selection, LinkFailed failed);
    ~StreamLinker();
    StreamLinker(const StreamLinker&) = delete;
    StreamLinker& operator=(const StreamLinker&) = delete;

    // Starts watching the registry and links what is there; returns after the first round trip.
    void start();
    // Links made so far.
    int linkCount() const;

    struct Impl;

private:
    PipeWireConnection& m_connection;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::audio
