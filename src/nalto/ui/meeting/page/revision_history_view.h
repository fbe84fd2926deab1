#pragma once
// A meeting's edit history: what each stored revision says (its icon, sentence, time and the texts
// before and after), newest first, and the "History" sheet that lists them in one read-only document
// whose texts select and copy. It only reads the meeting. Main thread.

#include "nalto/store/session_store.h"
#include "nalto/store/transcript_revision.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QTextBrowser;
class QTextDocument;

namespace nalto::ui {
class SheetLayout;
}

namespace nalto::ui {

// What one history row shows.
struct RevisionRowText {
    QString symbol;      // "person", "sparkles" or "arrow.clockwise"
    bool byAIApp = false; // the icon is purple
    QString sentence;
    std::optional<QString> note;   // the caption under the sentence ("This edit was replaced:", …)
    std::optional<QString> before; // struck through
    std::optional<QString> after;

    bool operator==(const RevisionRowText&) const = default;
};

// Who made a change, as the sentences name them: "You"; an AI app by its name on one clean line
// (one that calls itself "You" reads AI app “You”); "An AI app" without a name.
QString authorWord(const RevisionAuthor& author);
RevisionRowText revisionRowText(const TranscriptRevision& revision);
// The revisions newest first; of equal times the later stored first.
std::vector<std::shared_ptr<TranscriptRevision>> newestFirst(std::vector<std::shared_ptr<TranscriptRevision>> revisions);

// The list itself: "No changes yet", or the rows in one read-only document.
class RevisionHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit RevisionHistoryView(QWidget* parent = nullptr);
    void setMeeting(const SessionStore::MeetingPtr& meeting);
    // Shows the meeting's revisions as stored now.
    void refresh();

    bool showsEmptyState() const;
    QTextBrowser* document() const { return m_browser; }

private:
    SessionStore::MeetingPtr m_meeting;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QTextBrowser* m_browser = nullptr;
    QTextDocument* m_document = nullptr;
};

// The "History" sheet, 560 × 480, with the meeting's title under it.
ui::SheetLayout* makeHistorySheet(const SessionStore::MeetingPtr& meeting, QWidget* parent);

} // namespace nalto::ui
