#pragma once
// File operations on a meeting's attachments: examining and reading a file offered for attaching,
// storing it sealed beside the meeting, and the housekeeping of the stored files. Stateless functions.

#include "nalto/files/attachment_kind.h"
#include "brisko/core/result.h"
#include "platform/types/uniform_type.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <variant>


// Why an attachment step failed: a refusal with its own sentence, or another error (a file-system,
// key or sealing failure) carried by its user-facing description.
struct AttachmentFailure {
    std::optional<AttachmentRejection> rejection;
    QString description;

    AttachmentFailure(AttachmentRejection r) : rejection(std::move(r)) {}
    static AttachmentFailure other(QString description)
    {
        AttachmentFailure f(AttachmentRejection::unreadable({}));
        f.rejection.reset();
        f.description = std::move(description);
        return f;
    }
    // The sentence for the user: the refusal's message, or the error's description.
    QString message() const { return rejection ? rejection->message() : description; }
    // The refusal itself, or "couldn't attach" with the error's description for the named file.
    AttachmentRejection asRejection(const QString& name) const
    {
        return rejection ? *rejection : AttachmentRejection::failed(name, description);
    }
};

namespace SessionAttachments {

// A file offered for attaching, as examined on disk.
struct Candidate {
    QString url;   // the offered file's path, exactly as handed in
    QString name;  // the name used in every message about it and, later, as the stored file name
    AttachmentKind kind = AttachmentKind::Text;
    std::optional<platform::UniformType> type;
    int64_t bytes = 0; // the size the file system reported when the candidate was made
};

// The size limit of a kind: images may be larger, since a smaller copy is kept of big ones.
int64_t byteLimit(AttachmentKind kind);

// Examines a file without reading it; a refusal comes back as a value.
std::variant<Candidate, AttachmentRejection> candidate(const QString& path,
                                                       const std::optional<QString>& name = std::nullopt);

// Reads a candidate whole through a guarded open (no symbolic link, regular file only, its size
// limit checked again on the opened file and on every chunk read).
brisko::Result<QByteArray, AttachmentFailure> read(const Candidate& candidate);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray& bytes);

} // namespace SessionAttachments
