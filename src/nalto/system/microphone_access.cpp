#include "nalto/system/microphone_access.h"

#include "base/log.h"
#include "platform/audio/capture_stream.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr int probeTimeoutMs = 3000;

} // namespace

QString PermissionsError::description() const
{
    return QStringLiteral("Nalto needs microphone access to record your side of the meeting. "
                          "Allow Nalto to use the microphone in your desktop's privacy settings.");
}

MicrophoneProbe pipeWireMicrophoneProbe()
{
    return []() -> brisko::Status<platform::audio::PipeWireError> {
        using namespace platform::audio;
        auto connection = PipeWireConnection::connect(QStringLiteral("Nalto microphone check"));
        if (!connection)
            return brisko::fail(connection.error());
        // With no input device at all the session manager may still hand the stream a format (from a
        // speaker's monitor): the check would pass and the recording would fail later for another reason.
        auto snapshot = (*connection)->snapshot();
        if (!snapshot)
            return brisko::fail(snapshot.error());
        const bool hasSource = std::ranges::any_of(snapshot->objects, [](const RegistryObject& o) {
            return o.type == u"Node" && o.prop("media.class").startsWith(u"Audio/Source");
        });
        if (!hasSource)
            return brisko::fail(PipeWireError{-ENODEV, QStringLiteral("no audio input device")});
        CaptureStreamOptions options;
        options.name = QStringLiteral("nalto-microphone-check");
        CaptureStream stream(**connection, options, {});
        const auto format = stream.start(probeTimeoutMs);
        stream.stop();
        if (!format)
            return brisko::fail(format.error());
        return {};
    };
}

brisko::Status<PermissionsError> requestMicrophoneAccess(const MicrophoneProbe& probe)
{
    const auto opened = probe();
    if (opened)
        return {};
    const auto& refusal = opened.error();
    qCWarning(Log::audio(), "Microphone refused: PipeWire error %d (%s)", refusal.number, qUtf8Printable(refusal.text));
    return brisko::fail(PermissionsError{PermissionsError::Kind::microphoneDenied, refusal});
}
