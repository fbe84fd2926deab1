#pragma once
// What the live preview has heard so far in one language: the finished lines (final results, repaired
// with the meeting's dictionary, in arrival order), at most one provisional line per track (the latest
// unfinished text, shown as it is until its final result comes), and one note for the user, such as
// why the live preview is off. Main thread only; every change notifies only when something changed,
// except that a final result always notifies `provisionalChanged`.

#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/model/audio_track.h"
#include "nalto/model/raw_segment.h"
#include "nalto/model/transcription_locale.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The names and terms the live lines are repaired with. One is shared by every transcript of a
// recording; the recording side keeps `attendees` and `participants` current on the main thread, and
// `userTerms` reads the user's dictionary lines afresh at every call.
class LiveDictionary {
public:
    explicit LiveDictionary(std::function<QStringList()> userTerms) : m_userTerms(std::move(userTerms)) {}

    QStringList attendees;
    QStringList participants;

    QStringList userTerms() const { return m_userTerms ? m_userTerms() : QStringList(); }

private:
    std::function<QStringList()> m_userTerms;
};

class LiveTranscript : public QObject {
    Q_OBJECT

public:
    struct Line {
        QUuid id;
        AudioTrack track = AudioTrack::Mic;
        double start = 0; // seconds from the start of the recording
        double end = 0;
        QString text;
        std::vector<GlossaryMatcher::Repair> repairs; // empty for provisional lines

        friend bool operator==(const Line&, const Line&) = default;
    };
    using Provisional = std::map<AudioTrack, Line>;

    LiveTranscript(TranscriptionLocale locale, std::shared_ptr<LiveDictionary> dictionary, QObject* parent = nullptr);

    TranscriptionLocale locale() const { return m_locale; }
    LiveDictionary& dictionary() const { return *m_dictionary; }

    const std::vector<Line>& finished() const { return m_finished; }
    void setFinished(std::vector<Line> lines);
    const Provisional& provisional() const { return m_provisional; }
    void setProvisional(Provisional lines);
    const std::optional<QString>& note() const { return m_note; }
    void setNote(std::optional<QString> note);

    // A final result of one track: its provisional line goes (observers of `provisional` are told even
    // when there was none), and each segment whose trimmed text is not blank becomes a finished line
    // with a new id, repaired with the dictionary's lines as they are now (read once per call).
    void append(AudioTrack track, const std::vector<RawSegment>& segments);

    // An unfinished result of one track: the trimmed text becomes the track's provisional line, keeping
    // the id of the line it replaces (a new id when there is none); a blank text removes the line.
    void updateProvisional(AudioTrack track, double start, double end, const QString& text);

    // Every line to show, finished lines first, then provisional ones, stably sorted by start.
    std::vector<Line> lines() const;
    // True when the line is its track's current provisional line.
    bool isProvisional(const Line& line) const;

    // Runs `change` on the transcript's thread, from any thread, and waits until it has run; false when
    // the transcript is gone. A caller on another thread must not hold up the transcript's thread.
    static bool apply(const QPointer<LiveTranscript>& transcript, const std::function<void(LiveTranscript&)>& change);

signals:
    void finishedChanged();
    void provisionalChanged();
    void noteChanged();

private:
    TranscriptionLocale m_locale;
    std::shared_ptr<LiveDictionary> m_dictionary;
    std::vector<Line> m_finished;
    Provisional m_provisional;
    std::optional<QString> m_note;
};
