#pragma once
// The processes that use audio, as the audio server knows them, and the choice of what the
// `remote` track taps. A "process object" is a PipeWire client (one connection of a process) that
// has at least one audio stream; its pid is the one the server took from the socket
// (pipewire.sec.pid), never what the client claims, and its identity comes from /proc.

#include "base/result.h"
#include "nalto/capture/capture_error.h"
#include "nalto/capture/meeting_app.h"
#include "platform/audio/pipewire_connection.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct AudioProcess {
    uint32_t objectID = 0;
    int32_t pid = 0;
    QString identity; // processIdentity(pid); empty when it cannot be read
    bool isRunningInput = false;
    bool isRunningOutput = false;

    bool operator==(const AudioProcess&) const = default;

    // The audio server's processes in its own order; fails only when the list cannot be read.
    static brisko::Result<std::vector<AudioProcess>, CaptureError> all();
    // The processes of a registry snapshot; `identityOf` gives a pid's identity.
    static std::vector<AudioProcess> fromSnapshot(const platform::audio::RegistrySnapshot& snapshot,
                                                  const std::function<QString(int32_t pid)>& identityOf);
    // Object ids, ascending, of the processes that belong to the app.
    static std::vector<uint32_t> objectIDs(const MeetingApp& app, const std::vector<AudioProcess>& processes);
    // The objects of this process: those whose server-given pid is ours.
    static std::vector<uint32_t> ownObjectIDs(const std::vector<AudioProcess>& processes);
};

// A process's identity: its Flatpak or Snap application id, else its executable's file name; a
// WebKit helper is known by the app it works for. Empty when /proc tells nothing.
QString processIdentity(int32_t pid);
// The rule on what /proc tells of one process: the Flatpak or Snap id its control groups name, else
// the file name of its executable, without the " (deleted)" the kernel adds to a replaced file.
QString identityFrom(const QString& controlGroups, const QString& executablePath);

// Ties WebKit helper processes (WebKitWebProcess, WebKitNetworkProcess, WebKitGPUProcess) to the
// application they work for by walking up their parent processes, which only the system sets.
namespace WebKitOwner {
bool isWebKitHelper(const QString& identity);
// The owner's identity for a helper; any other identity unchanged.
QString ownerIdentity(int32_t pid, const QString& identity);
// The pure step: `parent` gives a pid's parent (0 when none), `identityOf` its own identity.
QString match(int32_t pid, const QString& identity, const std::function<int32_t(int32_t)>& parent,
              const std::function<QString(int32_t)>& identityOf);
// Logs an unmatched helper once per pid; true when it logged.
bool logUnmatched(int32_t pid, const QString& identity, const QString& processName);
} // namespace WebKitOwner

struct CaptureTarget {
    enum class Kind { Processes, SystemWide };
    Kind kind = Kind::SystemWide;
    std::vector<uint32_t> ids; // ascending for Processes; the excluded objects for SystemWide
    std::optional<MeetingApp> app;

    static CaptureTarget processes(std::vector<uint32_t> ids, MeetingApp app);
    static CaptureTarget systemWide(std::vector<uint32_t> excluding);
    bool operator==(const CaptureTarget&) const = default;

    // "processes([41, 42], app: Zoom)" or "systemWide(excluding: [7])".
    QString description() const;
    // For the log: "all system audio except 1 process(es)", or the app's name and, per object,
    // "<pid> <identity>" with " out" and " in" for running output and input.
    QString logDescription(const std::vector<AudioProcess>& list) const;

    // The first meeting app in table order with a process running input taps all of that app's
    // objects; with none, all system audio except our own objects.
    static CaptureTarget choose(const std::vector<AudioProcess>& list, const std::vector<uint32_t>& own);
    // Reads the processes and our own objects, chooses and logs. Never fails.
    static CaptureTarget current();
};
