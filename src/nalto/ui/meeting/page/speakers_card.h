#pragma once
// The "Speakers" card beside the calendar: who spoke on the other side of the call, with talk time
// and turns; a speaker's rename menu (the meeting's other people, "Merge into" another speaker,
// "Other name…", and giving the labels back), and a button that plays the speaker's voice sample.
// While the list is empty it says why. Two notices: speakers cannot be named while the app lacks
// Accessibility access (on the page of the meeting being recorded), and the coordinator's note after
// the meeting was processed again. Every change goes to the coordinator; the card keeps no state of
// its own and draws from the meeting, the coordinator and the player, again only when what it shows
// changed. Main thread.

#include "nalto/ui/kit/card.h"
#include "nalto/files/session_audio.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/store/session_store.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;
class AfterCallWork;
class MeetingEdits;
class MeetingRecorder;
class SessionOrchestrator;

namespace platform {
class UserDefaults;
}
namespace nalto::ui {
class Dialogs;
class TranscriptPlayer;
} // namespace nalto::ui
namespace nalto::ui {

// "12 min · 8 turns", "45 s · 1 turn · was Speaker 2", "3 min · 5 turns · was Speaker 1 + Speaker 3".
QString speakerDetailLine(const SpeakerRenames::Speaker& speaker);
// The attendees and the roster, without the names already given to a speaker and the user's full
// name, in the file browser's order of names.
QStringList suggestedSpeakerNames(const MeetingSession& meeting, const QString& fullUserName);
// The player's id of a speaker's voice sample: "speaker:" and the labels joined with "+".
QString voiceSampleID(const QStringList& labels);
// The other speakers a speaker can be merged into, in the file browser's order of names.
QStringList mergeTargets(const std::vector<SpeakerRenames::Speaker>& speakers, const QString& displayName);
// The sealed voice sample of the meeting's label, opened with the key: none when there is no file, or
// when reading, the key or opening fails (logged).
std::optional<QByteArray> loadVoiceSample(const QUuid& meeting, const QString& label,
                                          const SessionAudio::KeyProvider& key);

class SpeakersCard : public Card {
    Q_OBJECT
public:
    struct Environment {
        // The coordinator's revision, after which the card reads the meeting again.
        SessionOrchestrator& orchestrator;
        MeetingRecorder& recording;
        AfterCallWork& work;
        MeetingEdits& edits;
        ui::TranscriptPlayer& player;
        platform::UserDefaults& defaults;
        // Where "Other name…" asks; none: the app's message boxes.
        ui::Dialogs* dialogs = nullptr;
        // The app's last answer to whether it may read the accessibility tree; none: it may.
        std::function<bool()> accessibilityTrusted = {};
        // Opens the desktop's Accessibility settings; none: the desktop's settings pane for it.
        std::function<void()> openAccessibilitySettings = {};
    };

    explicit SpeakersCard(Environment environment, QWidget* parent = nullptr);

    // The meeting shown (none, or a deleted one: the card hides).
    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // Reads the meeting, the coordinator and the player, and makes the card's body again when what it
    // shows changed; the turns are read again only when one of them or a speaker's name changed.
    void refresh();
    // How many times the body was made, for tests.
    int builds() const { return m_builds; }

    // --- For tests: what the card shows now.
    const std::vector<SpeakerRenames::Speaker>& speakers() const { return m_speakers; }
    QWidget* accessibilityNotice() const { return m_accessibilityNotice; }
    QWidget* reprocessNotice() const { return m_reprocessNotice; }
    // The empty-list texts (the "In the call: …" line and its caption, or the one line); empty when
    // the list has speakers.
    QStringList emptyTexts() const;
    // The row of the speaker's display name, and its parts.
    QWidget* row(const QString& displayName) const;
    QToolButton* playButton(const QString& displayName) const;
    QToolButton* renameButton(const QString& displayName) const;
    QLabel* detailLabel(const QString& displayName) const;

private:
    // `sample`: the label whose voice sample the row plays, none without a sample.
    QWidget* makeRow(const SpeakerRenames::Speaker& speaker, const std::optional<QString>& sample);
    void fillMenu(QToolButton* button, const SpeakerRenames::Speaker& speaker);
    void rename(const QStringList& labels, const std::optional<QString>& name);
    void askName(const SpeakerRenames::Speaker& speaker);
    bool trusted() const;

    // The speakers read from the meeting's turns, with what they were read from.
    struct Read {
        QUuid meeting;
        objectstore::ListRevision turns;
        QMap<QString, QString> names;
        std::vector<SpeakerRenames::Speaker> speakers;
        std::vector<std::optional<QString>> longest; // per speaker, the label of their longest turn
    };

    Environment m_env;
    SessionStore::MeetingPtr m_meeting;
    std::optional<Read> m_read;
    QString m_shown;         // what the body was drawn from
    QStringList m_suggested; // the names the rows' menus offer
    int m_builds = 0;
    std::vector<SpeakerRenames::Speaker> m_speakers;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_accessibilityNotice = nullptr;
    QWidget* m_reprocessNotice = nullptr;
};

} // namespace nalto::ui
