#pragma once
// Who said each line of the live transcript. Fed while the meeting records with who the meeting window
// shows speaking and with its participant roster: a mic line is the user's; a remote line goes to the
// participant who spoke during clearly most of it, else to the only other participant, else to "Them".
// Main thread only; `intervals` and `others` notify only when they really change.

#include "nalto/live/live_transcript.h"
#include "nalto/speakers/cluster_namer.h"
#include "nalto/speakers/speaker_activity.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class LiveSpeakers : public QObject {
    Q_OBJECT

public:
    // `ownNames`: the user's own names; reports about them are never a remote speaker.
    explicit LiveSpeakers(const QStringList& ownNames, QObject* parent = nullptr);

    // When each participant spoke, from every accepted report; one still speaking runs on past every line.
    const ClusterNamer::SpeakingIntervals& intervals() const { return m_intervals; }
    // The participants other than the user seen in the roster: name key → display name. Never shrinks.
    const QMap<QString, QString>& others() const { return m_others; }
    const std::vector<SpeakerActivity>& events() const { return m_events; }

    // A participant started (`speaking`) or stopped speaking `at` seconds into the recording.
    void record(const QString& name, bool speaking, double at);
    // The names the meeting window lists now.
    void roster(const QStringList& names);
    // "Me" for a mic line; for a remote line the dominant participant, the single other one, or "Them".
    QString speaker(const LiveTranscript::Line& line) const;

signals:
    void intervalsChanged();
    void othersChanged();

private:
    QSet<QString> m_local; // name keys of the user's own names
    ClusterNamer::SpeakingIntervals m_intervals;
    QMap<QString, QString> m_others;
    std::vector<SpeakerActivity> m_events;
};
