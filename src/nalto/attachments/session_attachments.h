#pragma once
// File operations on a meeting's attachments: examining and reading a file offered for attaching,
// storing it sealed beside the meeting, and the housekeeping of the stored files. Stateless functions.

#include "nalto/attachments/attachment_kind.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/files_error.h"
#include "base/result.h"
#include "nalto/attachments/image_files.h"
#include "platform/types/uniform_type.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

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

// --- storage ---------------------------------------------------------------------------------------
//
// A meeting's attachments live in {attachments}/{meeting} (0700), each as up to four sealed files named
// after its identifier: {id}.nlta (the stored copy), {id}.thumb.nlta (a PNG thumbnail),
// {id}.mcp.nlta (the image for AI apps) and {id}.record.nlta (the on-screen reading's text), each
// written through a ".partial" working file.

enum class FileRole { Copy, Thumb, Mcp, Record };
inline constexpr FileRole allFileRoles[] = {FileRole::Copy, FileRole::Thumb, FileRole::Mcp, FileRole::Record};

// "{ID}.nlta", "{ID}.thumb.nlta", "{ID}.mcp.nlta", "{ID}.record.nlta".
QString fileName(const QUuid& attachment, FileRole role);
// {attachments}/{meeting}
QString meetingFolder(const QUuid& session, const QString& attachmentsFolder);
QString fileURL(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder, FileRole role);

// The facts recorded about a stored attachment.
struct Stored {
    QUuid id;
    QString fileName;
    QString typeIdentifier;
    AttachmentKind kind = AttachmentKind::Text;
    int64_t byteCount = 0;
    QString sha256; // of the bytes read at intake, never of a reduced copy
    bool wasDownscaled = false;
    bool hasMCPImage = false;
    std::optional<int> pageCount;
    std::optional<int> pixelWidth;
    std::optional<int> pixelHeight;

    friend bool operator==(const Stored&, const Stored&) = default;
};

// Image limits of storage.
inline constexpr int64_t largestUnchangedImage = 25'000'000;
inline constexpr int reducedImagePixels = 40'000'000;
inline constexpr int aiImageEdge = 2576;
inline constexpr int aiImagePixels = 3'750'000;
inline constexpr int aiImageBytes = 700'000;

// Seals and stores the bytes read at intake with its thumbnail and, for images that need one, the
// image for AI apps; images over 25,000,000 bytes are kept as a smaller re-encoded copy. Runs off the
// main thread. A failure after the meeting folder exists removes every file of the attachment.
brisko::Result<Stored, AttachmentFailure> store(const Candidate& candidate, const QByteArray& data, const QUuid& id,
                                                const QUuid& session, const QString& attachmentsFolder,
                                                const AudioSeal::Key& key);

// Writes sealed bytes through destination + ".partial" (0600), flushed, renamed into place in one
// step. Without folder creation, a destination whose folder is gone fails and creates nothing.
brisko::Status<FilesError> writeSealed(const QByteArray& sealed, const QString& destination, bool createFolder);

// An image re-encoded within an edge, a pixel budget and a byte limit: lossless first when a type is
// given, then the lossy type at 0.85, 0.7 and 0.6, halving down to a 64-pixel edge.
struct FittedImage {
    QByteArray bytes;
    platform::UniformType type = platform::UniformType::data();
    int width = 0;
    int height = 0;
};
std::optional<FittedImage> fitImage(const ImageFiles::ImageSource& source, double maxEdge, double maxPixels,
                                    int64_t maxBytes, const std::optional<platform::UniformType>& lossless,
                                    const platform::UniformType& lossy);

// The name with its extension replaced by the type's preferred one (unchanged when it has none).
QString nameWithExtension(const QString& name, const platform::UniformType& type);

// --- attaching a batch -------------------------------------------------------------------------------

// A file handed in for attaching, with the name the user interface offers for it. A temporary one
// is the app's private copy of a dropped item (its name is the dropped item's), alone in a folder of
// its own directly inside dropCopiesFolder(); that folder goes once the batch is done.
struct Offered {
    QString path;
    QString name;
    bool isTemporary = false;
};
using KeyProvider = std::function<brisko::Result<AudioSeal::Key, KeyError>()>;
using StoreStep = std::function<brisko::Result<Stored, AttachmentFailure>(
    const Candidate&, const QByteArray&, const QUuid&, const QUuid&, const QString&, const AudioSeal::Key&)>;
using Outcome = std::variant<Stored, AttachmentRejection>;

// Examines, reads, de-duplicates and stores the files offered for one meeting, one after another and
// in order; one outcome per file. `freePlaces` is what the meeting can still take; `knownHashes` holds
// the SHA-256 of its stored attachments. A file's hash joins them only once it has been stored, so a
// failed store never makes an identical later file look like a duplicate. Whatever the outcomes, the
// folders of temporary files are removed at the end (removeTemporarySources).
std::vector<Outcome> attachBatch(const std::vector<Offered>& files, const QUuid& session, int freePlaces,
                                 QSet<QString> knownHashes, const QString& attachmentsFolder,
                                 const KeyProvider& keyOrCreate, const StoreStep& storeStep = store);

// {root}/Scratch/Dropped: where the private copies of dropped items live, one folder each.
QString dropCopiesFolder();
// Removes the folder holding each temporary file, but only a real folder (no symbolic link) whose
// resolved path lies directly inside `dropCopies`: a wrong flag or a linked path must never cost the
// user a folder of their own. Any other folder is logged and kept; failures are ignored. Files that
// are not temporary are never touched.
void removeTemporarySources(const std::vector<Offered>& files, const QString& dropCopies = dropCopiesFolder());

// --- housekeeping ------------------------------------------------------------------------------------

// Whether the stored copy {id}.nlta is there; side files do not count.
bool fileExists(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder);
// Removes every file of the attachment and its working files; failures are ignored.
void deleteFiles(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder);
// Removes the meeting's attachment folder when it holds nothing at all (hidden files count).
void removeFolderIfEmpty(const QUuid& session, const QString& attachmentsFolder);
// At start-up: in the folders of known meetings, removes working files and every file that belongs
// to no known attachment; folders of unknown meetings are left alone.
void removeLeftovers(const QHash<QUuid, QSet<QUuid>>& known, const QString& attachmentsFolder);

// A plain, read-only copy of a stored attachment in Scratch/Attachments/{copy}/{safe name} for
// readers that need a file; removed with removeTemporaryCopy or at the next start.
brisko::Result<QString, FilesError> openCopy(const QUuid& attachment, const QUuid& session, const QString& fileName,
                                             const KeyProvider& key);
// "/" and ":" become "-", leading full stops go; never empty.
QString safeFileName(const QString& name);
// Removes the folder of a copy made by openCopy. Any other path is refused (left alone).
void removeTemporaryCopy(const QString& copyPath);
// Removes every copy openCopy made (Scratch/Attachments), as the app quits.
void removeTemporaryCopies();

// The text of the attachment's on-screen reading; none when no record file exists (the key is then
// not asked for).
brisko::Result<std::optional<QString>, FilesError> readRecord(const QUuid& attachment, const QUuid& session,
                                                              const QString& attachmentsFolder,
                                                              const KeyProvider& key);
// The plain bytes of the attachment's sealed thumbnail; none when it is missing or cannot be read,
// with no key or does not open (a tile then keeps its placeholder without a word).
std::optional<QByteArray> readThumbnail(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder,
                                        const KeyProvider& key);

} // namespace SessionAttachments
