#include "nalto/live/live_lines_model.h"

#include "nalto/live/live_preview.h"
#include "nalto/live/live_speakers.h"
#include "nalto/live/live_transcript.h"

#include <algorithm>
#include <utility>

void LiveLinesModel::setPreview(LivePreviewState* preview)
{
    if (preview == m_preview)
        return;
    for (const auto& connection : std::as_const(m_previewConnections))
        disconnect(connection);
    m_previewConnections.clear();
    m_preview = preview;
    if (preview) {
        m_previewConnections << connect(preview, &LivePreviewState::transcriptChanged, this,
                                        [this] { follow(m_preview ? m_preview->transcript() : nullptr); });
        m_previewConnections << connect(&preview->speakers(), &LiveSpeakers::intervalsChanged, this,
                                        &LiveLinesModel::reload);
        m_previewConnections << connect(&preview->speakers(), &LiveSpeakers::othersChanged, this,
                                        &LiveLinesModel::reload);
        m_previewConnections << connect(preview, &QObject::destroyed, this, [this] { follow(nullptr); });
    }
    follow(preview ? preview->transcript() : nullptr);
}

void LiveLinesModel::follow(LiveTranscript* transcript)
{
    for (const auto& connection : std::as_const(m_transcriptConnections))
        disconnect(connection);
    m_transcriptConnections.clear();
    m_transcript = transcript;
    if (transcript) {
        m_transcriptConnections << connect(transcript, &LiveTranscript::finishedChanged, this, &LiveLinesModel::reload);
        m_transcriptConnections << connect(transcript, &LiveTranscript::provisionalChanged, this,
                                           &LiveLinesModel::reload);
    }
    reload();
}

void LiveLinesModel::reload()
{
    std::vector<Row> rows;
    if (m_preview && m_transcript) {
        const LiveSpeakers& speakers = m_preview->speakers();
        for (const LiveTranscript::Line& line : m_transcript->lines())
            rows.push_back({line.id, speakers.speaker(line), line.text, line.track == AudioTrack::Remote,
                            m_transcript->isProvisional(line)});
    }
    const bool keepsPlaces = rows.size() >= m_rows.size() &&
                             std::equal(m_rows.begin(), m_rows.end(), rows.begin(),
                                        [](const Row& a, const Row& b) { return a.id == b.id; });
    if (!keepsPlaces) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!(m_rows[i] == rows[i])) {
            m_rows[i] = rows[i];
            emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
        }
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(rows.size()) - 1);
        m_rows.insert(m_rows.end(), rows.begin() + static_cast<std::ptrdiff_t>(m_rows.size()), rows.end());
        endInsertRows();
    }
}

int LiveLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LiveLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.speaker + u' ' + row.text;
    case speakerRole:
        return row.speaker;
    case textRole:
        return row.text;
    case remoteRole:
        return row.remote;
    case provisionalRole:
        return row.provisional;
    default:
        return {};
    }
}

