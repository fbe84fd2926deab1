#pragma once
// The texts of the meeting list's rows and group headers: a row's status indicator with its tooltip
// and spoken state, its detail line (time, length, people or meeting app), its search and counts
// lines, the reason a searched meeting matched, its tooltip and accessibility label; a header's
// accessibility label and state. They read the stored meeting and the work after a call; main thread.

#include "nalto/model/meeting_platform.h"
#include "nalto/search/meeting_groups.h"
#include "nalto/search/meeting_search.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>

class MeetingSession;

namespace nalto::ui {

// What the rows read of the work after a call, as the recording coordinator has it now.
struct MeetingWork {
    bool recording = false; // a recording is under way
    std::optional<QUuid> summarizingID;
    std::optional<QUuid> readingID;
    std::vector<QUuid> summaryQueue;  // from the head
    std::vector<QUuid> onScreenQueue; // from the head
    bool summaryModelInUse = false;   // a summary model is chosen and present
    // The queued meetings whose summary or On screen reading waits for mains power.
    QSet<QUuid> summaryHeldOnBattery;
    QSet<QUuid> onScreenHeldOnBattery;
    bool operator==(const MeetingWork&) const = default;
};

// The mark at the end of a row's first line.
enum class RowIndicator { none, recording, spinner, hourglass, summaryFailed, failed };

struct RowStatus {
    RowIndicator indicator = RowIndicator::none;
    std::optional<QString> tooltip; // "Finishing transcript"
    std::optional<QString> spoken;  // "finishing transcript"
    bool operator==(const RowStatus&) const = default;
};

// A label and its value, shown as "<label>: <value>" with the label in medium weight.
struct LabeledText {
    QString label;
    QString value;
    bool operator==(const LabeledText&) const = default;
};

// What the row texts need besides the meeting.
struct RowContext {
    const icu::Calendar& calendar;
    const icu::Locale& locale;
    QStringList userNames; // the user's own names, never listed among the people
    qint64 storeChanges = 0; // the store's count of saved changes, which renews the heard speakers
};

RowStatus rowStatus(const MeetingSession& meeting, const MeetingWork& work);


// The distinct labels heard on the meeting app's side, sorted; empty until the meeting is done. Kept
// per meeting while its state text and the store's count of changes stay as they were.
QStringList remoteSpeakerLabels(const MeetingSession& meeting, qint64 storeChanges);
// "with Anna", "with Anna and Jan", "with 4 people", "with 1 person"; none with nobody.
std::optional<QString> peopleLabel(const MeetingSession& meeting, const RowContext& context);

// Time · length · people (or the app), for a row in a group of the kind.
QString detailLine(const MeetingSession& meeting, MeetingGroups::Kind kind, const RowContext& context);
// Where the search found the meeting's content: the transcript, else the summary, else On screen.
std::optional<LabeledText> searchLine(const MeetingSearch::Hit& hit);
// Why a meeting the query found by its details matched, unless its title shows it already.
std::optional<LabeledText> matchReason(const MeetingSession& meeting, const QString& query);
// The app's name ("Meeting" for an unknown one) and, on a second line, "With " and the people.
QString helpText(const MeetingSession& meeting, const RowContext& context);
QString accessibilityText(const MeetingSession& meeting, const std::optional<MeetingSearch::Hit>& hit,
                          const QString& query, const MeetingWork& work, const RowContext& context);

// "<title>, 1 meeting", "<title>, 3 meetings".
QString headerAccessibilityText(const QString& title, int count);
// "expanded", "collapsed", or empty for a group that cannot fold.
QString headerAccessibilityValue(std::optional<bool> expanded);

} // namespace nalto::ui
