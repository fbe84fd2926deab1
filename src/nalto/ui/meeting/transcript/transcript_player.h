#pragma once
// Plays one short piece of audio at a time from memory (a speaker's voice sample) and tells the views
// which piece plays: `toggle` with the piece's id and a loader starts it, stopping whatever played;
// toggling the id that plays stops it. The end of playback is noticed by a 100 ms poll. Nothing is
// written to disk: the loader hands over the audio file's bytes and the output decodes them in memory.
// Failures are logged in the "Storage" category, nothing is shown. Main thread.

#include "base/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace nalto::ui {

// One piece as it sounds: destroying it stops it at once.
class Playback {
public:
    virtual ~Playback() = default;
    // False once every frame has been played out.
    virtual bool isPlaying() const = 0;
};

// Starts the bytes of an audio file (WAV and the other formats the decoder reads) playing; the
// decoder's message when they are not audio it can play, or the output's when it cannot start.
using SoundOutput = std::function<brisko::Result<std::unique_ptr<Playback>, QString>(const QByteArray& audio)>;

class TranscriptPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int finishPollMs = 100;

    // The audio file's bytes; none: nothing to play (the loader logs its own failures); an error:
    // its sentence, logged as a playback failure.
    using Loader = std::function<brisko::Result<std::optional<QByteArray>, QString>()>;

    explicit TranscriptPlayer(SoundOutput output, QObject* parent = nullptr);
    ~TranscriptPlayer() override;

    // The id of the piece playing now; empty when nothing plays.
    const QString& playingID() const { return m_playingID; }
    bool isPlaying() const { return !m_playingID.isEmpty(); }

    // The id that plays stops; any other stops what plays, then loads and plays the new piece.
    void toggle(const QString& id, const Loader& loader);
    // Stops whatever plays; nothing when idle.
    void stop();

signals:
    // playingID() changed.
    void playingChanged();

private:
    void checkFinished();
    void fail(const QString& why);

    SoundOutput m_output;
    QString m_playingID;
    std::unique_ptr<Playback> m_playback;
    QTimer* m_finishWatcher = nullptr;
};

} // namespace nalto::ui
