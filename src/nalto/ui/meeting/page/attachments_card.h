#pragma once
// The Attachments card of a meeting's page: the notes attaching and saving left for the meeting, the
// previewer's last error, how many files are still being attached, and a grid of tiles (thumbnail or
// kind symbol, the time into the call, name, size or "Can't be opened"). From it files are attached,
// opened, saved as a plain copy, shown in the transcript and removed. Thumbnails and whether the
// stored copy is there are read on a worker when a tile is first painted, once per attachment. The
// card shows only while there is something to show. Main thread.

#include "nalto/attachments/session_attachments.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/session_store.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MeetingAttachment;
class QLabel;
class QListView;
class QToolButton;

namespace nalto::ui {
class CardNotice;
class Dialogs;
}

namespace nalto::ui {

class AttachmentPreviewer;
class Card;
class AttachmentTileModel;
class AttachmentTileGrid;

// A tile's texts: the time badge ("01:15", "1:02:05") with its help text, and the status line.
QString attachmentBadgeText(double offset);
QString attachmentBadgeHelp(double offset);
QString attachingText(int count);

class AttachmentsCard : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The coordinator's revision, after which the card reads the meeting again.
        SessionOrchestrator& orchestrator;
        MeetingEdits& edits;
        AttachmentPreviewer& previewer;
        // Where "Attach", "Save As…" and "Remove…" ask; none: they do nothing.
        ui::Dialogs* dialogs = nullptr;
        // Shows the attachment's row in the transcript.
        std::function<void(const std::shared_ptr<MeetingAttachment>&)> showInTranscript;
        // The recordings key for thumbnails and saved copies; none: no key is found.
        SessionAttachments::KeyProvider key = {};
    };

    // What a tile knows of its stored files once read.
    struct TileState {
        bool requested = false;
        bool read = false;
        bool unavailable = false;
        QImage thumbnail;
    };

    explicit AttachmentsCard(Environment environment, QWidget* parent = nullptr);
    ~AttachmentsCard() override;

    void setMeeting(const SessionStore::MeetingPtr& meeting);
    const SessionStore::MeetingPtr& meeting() const { return m_meeting; }
    // Follows the meeting, the coordinator's notes and counts and the previewer.
    void refresh();
    // Whether there is anything to show (the card hides itself otherwise).
    bool hasContent() const;

    // The actions of a tile.
    void open(const std::shared_ptr<MeetingAttachment>& attachment);
    void saveCopy(const std::shared_ptr<MeetingAttachment>& attachment);
    void confirmAndRemove(const std::shared_ptr<MeetingAttachment>& attachment);
    void chooseAttachmentFiles();

    const std::optional<QUuid>& selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid>& id);
    // -1 or +1 over the sorted attachments, clamped; with no selection +1 takes the first, -1 the last.
    bool moveSelection(int by);
    // Runs the action on the selected attachment; false when there is none (the key then passes on).
    bool withSelectedAttachment(const std::function<void(const std::shared_ptr<MeetingAttachment>&)>& action);

    // The tile's state, asking for it to be read when it has not been yet.
    const TileState& tileState(const QUuid& attachment);
    // Whether the tile was read and its stored copy is missing (asks for nothing).
    bool isUnavailable(const QUuid& attachment) const
    {
        const auto found = m_tiles.find(attachment);
        return found != m_tiles.end() && found->unavailable;
    }
    const std::vector<std::shared_ptr<MeetingAttachment>>& attachments() const { return m_attachments; }
    // Saves and tile reads still running.
    int pending() const { return m_pending; }

    // The parts, for tests.
    Card* card() const { return m_card; }
    QToolButton* attachButton() const { return m_attach; }
    ui::CardNotice* notesNotice() const { return m_notesNotice; }
    ui::CardNotice* errorNotice() const { return m_errorNotice; }
    QWidget* progressRow() const { return m_progress; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QListView* grid() const;
    // The context menu of a tile, built as it would show.
    std::unique_ptr<class QMenu> contextMenu(const std::shared_ptr<MeetingAttachment>& attachment);

signals:
    // A tile read or a save finished.
    void workFinished();

private:
    friend class AttachmentTileGrid;
    void rebuildNotices();
    void startTileRead(const QUuid& attachment);
    void tileRead(const QUuid& attachment, bool exists, const QImage& thumbnail);
    std::shared_ptr<MeetingAttachment> attachment(const QUuid& id) const;

    Environment m_env;
    SessionStore::MeetingPtr m_meeting;
    std::vector<std::shared_ptr<MeetingAttachment>> m_attachments;
    std::optional<QUuid> m_selection;
    QHash<QUuid, TileState> m_tiles;
    int m_pending = 0;
    QStringList m_shownNotes;
    std::optional<QString> m_shownError;

    Card* m_card = nullptr;
    QToolButton* m_attach = nullptr;
    QWidget* m_noticeBox = nullptr;
    ui::CardNotice* m_notesNotice = nullptr;
    ui::CardNotice* m_errorNotice = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
    AttachmentTileModel* m_model = nullptr;
    AttachmentTileGrid* m_grid = nullptr;
};

} // namespace nalto::ui
