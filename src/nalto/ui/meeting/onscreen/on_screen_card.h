#pragma once
// A meeting's On screen card, drawn in the page's card frame: where the reading of the files shown
// during the call stands (not read, waiting and for what, being read, failed, current or out of
// date), the facts with their times, thumbnails and find highlights, the footer, and the user's
// actions on them (read, read now, copy, edit, and in development builds copy what the reader wrote).
// It keeps only the editor's open flag, draft and last error; everything else it reads from the
// meeting, the coordinator, the summary model, the dashboard and the user's name, and it draws again
// when one of them announces a change. Thumbnails and stored readings are read on workers.
//
// Each fact row is named "find-onscreen-<n>", numbered over the parsed lines, so the page can scroll
// to a find match. Main thread.

#include "nalto/attachments/session_attachments.h"
#include "nalto/ui/meeting/pass_card.h"
#include "nalto/ui/meeting/summary/marked_lines.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MeetingAttachment;
class QToolButton;

namespace nalto::ui {
class AttachmentPreviewer;
}

namespace nalto::ui {

class OnScreenThumbnail;

class OnScreenCard : public PassCard {
    Q_OBJECT
public:
    struct Environment {
        // Its settings and its view of the summary model.
        SessionOrchestrator& orchestrator;
        // Whether a recording runs; the passes' queues, status and requests; the edits of the text.
        MeetingRecorder& recording;
        MeetingPasses& passes;
        MeetingEdits& edits;
        ui::DashboardState& dashboard;
        SessionStore& store;
        // The user's name ("userName") that "@ME" stands for.
        platform::UserDefaults& defaults;
        // Opens a fact's attachment in the viewer.
        ui::AttachmentPreviewer& previewer;
        // Scrolls the transcript to the attachment's row.
        std::function<void(const std::shared_ptr<MeetingAttachment>&)> showInTranscript;
        // Where "Read Again…" on an edited text asks first; none: the app's message boxes.
        ui::Dialogs* dialogs = nullptr;
        // The model's download state and its changes; none: the coordinator's view of its state.
        const SummaryModel* model = nullptr;
        // The recordings key for thumbnails and stored readings; none: no key is found.
        SessionAttachments::KeyProvider key = {};
        // Whether "Copy what the reader wrote" shows; the build's own flag by default.
        std::optional<bool> developerCopy = {};
    };

    explicit OnScreenCard(Environment environment, QWidget* parent = nullptr);
    ~OnScreenCard() override;

    // Whether the card has anything to show (a meeting with On screen text or an attachment).
    bool hasContent() const;
    // The meeting's On screen text with the speakers' names; none without one.
    std::optional<QString> displayText() const;

    // The actions, as the card's controls call them (the editor's are the frame's).
    void readFiles() { runPass(); }
    void readNow() { runOnBattery(); }
    // Copies what the reader wrote for each attachment (read on a worker); `done` runs once the text
    // is on the clipboard.
    void copyReadings(std::function<void()> done = {});

private:
    bool shows() const override;
    QStringList drawnFrom() const override;
    QString editableText() const override;
    std::optional<QString> storeEdit(const QString& draft) override;
    std::optional<QString> runUnavailable() const override;
    void addResult(MeetingPasses::PassStatus::Kind kind) override;
    void meetingChanged() override;
    void drawHeader() override;
    bool keepsAside(const QWidget* widget) const override;
    bool remark() override;
    QStringList attachmentsShown() const;
    QWidget* factList();
    // The fact rows, made again only when what they show changed (a status change keeps them).
    QWidget* cachedFactList();
    void dropFactList();
    QWidget* footer(bool withReadAgain);

    ui::AttachmentPreviewer& m_previewer;
    std::function<void(const std::shared_ptr<MeetingAttachment>&)> m_showInTranscript;
    SessionAttachments::KeyProvider m_key;
    bool m_developerCopy = false;

    QPointer<QWidget> m_facts; // the fact rows last made, in the body or put aside
    QString m_factsShown;      // what they were made from, the find's marks aside
    MarkedLines m_marked{MarkedLines::Format::plainUnless};
    QToolButton* m_readings = nullptr;
};

} // namespace nalto::ui
