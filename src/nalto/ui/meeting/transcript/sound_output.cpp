#include "nalto/ui/meeting/transcript/sound_output.h"

#include "nalto/files/sound_file.h"
#include "platform/audio/pipewire_connection.h"
#include "platform/audio/playback_stream.h"

namespace nalto::ui {

namespace {

using platform::audio::PipeWireConnection;
using platform::audio::PlaybackStream;

struct Connection {
    std::unique_ptr<PipeWireConnection> connection;
};

class StreamPlayback final : public Playback {
public:
    StreamPlayback(std::shared_ptr<Connection> connection, std::unique_ptr<PlaybackStream> stream)
        : m_connection(std::move(connection)), m_stream(std::move(stream))
    {
    }
    ~StreamPlayback() override { m_stream.reset(); }
    bool isPlaying() const override { return !m_stream->finished(); }

private:
    std::shared_ptr<Connection> m_connection; // outlives the stream
    std::unique_ptr<PlaybackStream> m_stream;
};

} // namespace

SoundOutput pipeWireSoundOutput(const QString& target)
{
    auto shared = std::make_shared<Connection>();
    return [shared, target](const QByteArray& audio) -> brisko::Result<std::unique_ptr<Playback>, QString> {
        QString decoderMessage;
        auto file = SoundFile::openData(audio, QStringLiteral("audio"), &decoderMessage);
        if (!file)
            return brisko::fail(decoderMessage.isEmpty() ? file.error().description() : decoderMessage);
        auto samples = (*file)->read(0, (*file)->frames());
        if (!samples)
            return brisko::fail(samples.error().description());
        if (!shared->connection) {
            auto connected = PipeWireConnection::connect(QStringLiteral("app.nalto.player"));
            if (!connected)
                return brisko::fail(connected.error().text);
            shared->connection = std::move(*connected);
        }
        auto stream = std::make_unique<PlaybackStream>(
            *shared->connection,
            platform::audio::PlaybackStreamOptions{QStringLiteral("app.nalto.player"), target, (*file)->sampleRate(),
                                                   uint32_t((*file)->channels())},
            std::move(*samples));
        if (auto started = stream->start(); !started)
            return brisko::fail(started.error().text);
        return std::unique_ptr<Playback>(new StreamPlayback(shared, std::move(stream)));
    };
}

} // namespace nalto::ui
