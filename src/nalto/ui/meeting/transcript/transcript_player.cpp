#include "nalto/ui/meeting/transcript/transcript_player.h"

#include "base/log.h"

#include <QTimer>

namespace nalto::ui {

TranscriptPlayer::TranscriptPlayer(SoundOutput output, QObject* parent) : QObject(parent), m_output(std::move(output))
{
    m_finishWatcher = new QTimer(this);
    m_finishWatcher->setInterval(finishPollMs);
    connect(m_finishWatcher, &QTimer::timeout, this, &TranscriptPlayer::checkFinished);
}

TranscriptPlayer::~TranscriptPlayer()
{
    m_finishWatcher->stop();
    m_playback.reset();
}

void TranscriptPlayer::toggle(const QString& id, const Loader& loader)
{
    if (!m_playingID.isEmpty() && m_playingID == id) {
        stop();
        return;
    }
    stop();
    auto audio = loader ? loader() : brisko::Result<std::optional<QByteArray>, QString>(std::nullopt);
    if (!audio) {
        fail(audio.error());
        return;
    }
    if (!audio->has_value())
        return;
    if (!m_output) {
        fail(QStringLiteral("There is no sound output."));
        return;
    }
    auto playback = m_output(**audio);
    if (!playback) {
        fail(playback.error());
        return;
    }
    m_playback = std::move(*playback);
    m_playingID = id;
    m_finishWatcher->start();
    emit playingChanged();
}

void TranscriptPlayer::stop()
{
    m_finishWatcher->stop();
    m_playback.reset();
    if (m_playingID.isEmpty())
        return;
    m_playingID.clear();
    emit playingChanged();
}

void TranscriptPlayer::checkFinished()
{
    if (m_playback && !m_playback->isPlaying())
        stop();
}

void TranscriptPlayer::fail(const QString& why)
{
    qCCritical(Log::storage(), "Playback failed: %s", qUtf8Printable(why));
    stop();
}

} // namespace nalto::ui
