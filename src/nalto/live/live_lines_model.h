#pragma once
// The lines of a meeting's live transcript as a list model, kept in step with its preview: who said
// each line, its words, whether it came from the call's side and whether its words may still change.
// The menu-bar panel and the meeting page both show it. Main thread.

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

#include <vector>

class LivePreviewState;
class LiveTranscript;

// One row per line of the live transcript, in its order, kept in step with the preview.
class LiveLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { speakerRole = Qt::UserRole + 1, textRole, remoteRole, provisionalRole };

    using QAbstractListModel::QAbstractListModel;

    // Follows `preview` (none: no rows).
    void setPreview(LivePreviewState* preview);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the speaker, a space, the words.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Reads the preview again: rows that were there keep their place and change in place, new ones are
    // appended; any other change rebuilds the list.
    void reload();

private:
    struct Row {
        QUuid id;
        QString speaker;
        QString text;
        bool remote = false;
        bool provisional = false;
        bool operator==(const Row&) const = default;
    };
    void follow(LiveTranscript* transcript);

    QPointer<LivePreviewState> m_preview;
    QPointer<LiveTranscript> m_transcript;
    std::vector<Row> m_rows;
    QList<QMetaObject::Connection> m_transcriptConnections;
    QList<QMetaObject::Connection> m_previewConnections;
};

