#pragma once
// Looking at a stored attachment: attachments are kept sealed, so a plain, read-only copy is made on
// a worker (Scratch/Attachments/<UUID>/<name>) and its path published as `url` for the viewer. The
// copy on show is deleted as soon as `url` moves away from it (the viewer closed, another attachment
// opened, the page reset). A failed open keeps the sentence for the user in `error` and leaves `url`
// as it was. The meeting page owns one; its cards and the transcript open attachments through it.
// Main thread.

#include "nalto/attachments/session_attachments.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class MeetingAttachment;

namespace nalto::ui {

class AttachmentPreviewer : public QObject {
    Q_OBJECT
public:
    // `key` gives the recordings key to the worker; an empty one finds no key.
    AttachmentPreviewer(QObject* parent, SessionAttachments::KeyProvider key);
    // A copy still on show is deleted.
    ~AttachmentPreviewer() override;

    // Starts making a copy of the attachment and returns at once. An attachment that was deleted,
    // left its store or belongs to no meeting is ignored. Opens finish in the order they were asked.
    void open(std::shared_ptr<MeetingAttachment> attachment);

    // The plain copy on show; none while nothing is shown.
    const std::optional<QString>& url() const { return m_url; }
    // An equal value changes nothing; a different one deletes the copy that was on show.
    void setUrl(const std::optional<QString>& url);

    // "Nalto couldn't open “<name>”: <description>" after a failed open, until dismissed or replaced.
    const std::optional<QString>& error() const { return m_error; }
    void setError(const std::optional<QString>& error);

    // Opens asked for whose copy is still being made.
    int pending() const { return m_pending; }

signals:
    // `url`, `error` or `pending` changed.
    void changed();

private:
    void finish(const QString& fileName, const brisko::Result<QString, FilesError>& result);

    SessionAttachments::KeyProvider m_key;
    std::optional<QString> m_url;
    std::optional<QString> m_error;
    int m_pending = 0;
};

} // namespace nalto::ui
