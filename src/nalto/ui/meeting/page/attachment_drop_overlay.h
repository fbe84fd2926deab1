#pragma once
// Files dropped on a meeting's page. A drop hands over local files where they lie, and makes a private
// copy of dropped image, video or PDF data that came without a file (Scratch/Dropped/<UUID>/<name>,
// folder 0700, file 0600), which the coordinator removes once it has stored it. Anything else (text,
// links of other schemes) is not taken. Whatever is lost on the way leaves a note for the meeting.
// While a drag that would be taken hovers over the page, an overlay says what a drop does. Main
// thread, except writeDroppedData.

#include "nalto/attachments/session_attachments.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "platform/types/uniform_type.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QMimeData;

namespace nalto::ui {

// The name a dropped item's copy gets: the suggested name, else the provided file's name without its
// extension; made safe; then the provided file's extension, else the type's, appended unless the name
// already ends in it (in any case).
QString droppedFileName(const std::optional<QString>& suggestedName, const QString& providedPath,
                        const std::optional<platform::UniformType>& type);

// One dropped item as taken from the drag's data: a local file, or data of a type.
struct DroppedData {
    QByteArray bytes;
    platform::UniformType type = platform::UniformType::data();
    std::optional<QString> suggestedName;
};
using DroppedItem = std::variant<SessionAttachments::Offered, DroppedData>;

// Whether the drag carries something a drop would take: a local file, or image, video or PDF data.
bool takesDrop(const QMimeData& data);
// The items of a drop in its order: each local file, else the first format that is data and not text
// (image, video or PDF). Plain text and links of other schemes give nothing.
std::vector<DroppedItem> droppedItems(const QMimeData& data);

// Writes one data item to its private copy (off the main thread): the source to attach, or the note
// that says why it is lost ("Nalto couldn't read a dropped item." for no bytes, the kind's size refusal
// before anything is written, "Nalto couldn't copy “<name>”: <description>" for a failed copy).
std::variant<SessionAttachments::Offered, QString> writeDroppedData(const DroppedData& item,
                                                                    const QString& dropCopies);

// What the page shows over itself while a drag that would be taken hovers over it.
class AttachmentDropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentDropOverlay(QWidget* parent = nullptr);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    // The texts shown, for tests and accessibility.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_recording = false;
};

// Watches the page's drag events; on a drop hands the sources to the edits for the meeting the
// page shows. The page must accept drops.
class AttachmentDropTarget : public QObject {
    Q_OBJECT
public:
    AttachmentDropTarget(QWidget* page, MeetingEdits* edits,
                         std::function<SessionStore::MeetingPtr()> meeting);
    AttachmentDropOverlay* overlay() const { return m_overlay; }
    // Drops whose data is still being copied.
    int pending() const { return m_pending; }

signals:
    // A drop's sources went to the edits (possibly none).
    void dropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void take(const QMimeData& data);

    QWidget* m_page;
    QPointer<MeetingEdits> m_edits;
    std::function<SessionStore::MeetingPtr()> m_meeting;
    AttachmentDropOverlay* m_overlay;
    int m_pending = 0;
};

} // namespace nalto::ui
