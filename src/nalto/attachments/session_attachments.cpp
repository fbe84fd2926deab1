#include "nalto/attachments/session_attachments.h"

#include "base/uuid_text.h"
#include "nalto/attachments/attachment_preview.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/file_ops.h"
#include "base/log.h"
#include "platform/posix/file_io.h"
#include "platform/video/video_frames.h"

#include <QDir>
#include <QDirIterator>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <mutex>
#include <cstring>

namespace SessionAttachments {
namespace {

constexpr qsizetype readChunk = 1'048'576;

QString errnoDescription(const QString& name, int error)
{
    return QStringLiteral("The file “%1” couldn't be read: %2.").arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

int64_t byteLimit(AttachmentKind kind)
{
    return kind == AttachmentKind::Image ? imageByteLimit : attachmentByteLimit;
}

std::variant<Candidate, AttachmentRejection> candidate(const QString& path, const std::optional<QString>& givenName)
{
    const QFileInfo info(path);
    const QString name = givenName ? *givenName : info.fileName();

    // One look at the entry itself: a symbolic link is neither a folder nor a regular file here.
    const std::optional<platform::posix::EntryStatus> st = platform::posix::statusAt(path, false);
    if (!st)
        return AttachmentRejection::unreadable(name);
    const QString extension = info.suffix();
    if (st->kind == platform::posix::EntryKind::folder) {
        if (auto app = packageAppName(extension))
            return AttachmentRejection::package(name, *app);
        return AttachmentRejection::folder(name);
    }
    if (st->kind != platform::posix::EntryKind::regular)
        return AttachmentRejection::unreadable(name);

    // The content type comes from the name alone, so nothing is read before the size is tested.
    const std::optional<platform::UniformType> type = platform::UniformType::forExtension(extension);
    const std::optional<AttachmentKind> kind = AttachmentKinds::fromFile(extension, type);
    if (!kind)
        return AttachmentRejection::unsupported(name);
    const int64_t size = st->size;
    if (size > byteLimit(*kind))
        return AttachmentRejection::tooLarge(name, size, byteLimit(*kind));
    return Candidate{path, name, *kind, type, size};
}

brisko::Result<QByteArray, AttachmentFailure> read(const Candidate& candidate)
{
    const int64_t limit = byteLimit(candidate.kind);
    // Non-blocking, so a FIFO swapped in after the examination cannot hang the open.
    const platform::posix::FileHandle file(
        platform::posix::openForReading(candidate.url, {.followLinks = false, .nonBlocking = true}));
    if (!file.isOpen())
        return brisko::fail(AttachmentFailure(AttachmentRejection::unreadable(candidate.name)));
    const std::optional<platform::posix::EntryStatus> st = platform::posix::statusOf(file.get());
    if (!st || st->kind != platform::posix::EntryKind::regular)
        return brisko::fail(AttachmentFailure(AttachmentRejection::unreadable(candidate.name)));
    if (int64_t(st->size) > limit)
        return brisko::fail(AttachmentFailure(AttachmentRejection::tooLarge(candidate.name, st->size, limit)));

    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<int64_t>(st->size, limit)));
    QByteArray chunk(readChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = platform::posix::readSome(file.get(), chunk.data(), readChunk);
        if (n < 0)
            return brisko::fail(AttachmentFailure::other(errnoDescription(candidate.name, errno)));
        if (n == 0)
            break;
        bytes.append(chunk.constData(), n);
        // A file that grew after it was examined is still held to its limit.
        if (int64_t(bytes.size()) > limit)
            return brisko::fail(AttachmentFailure(AttachmentRejection::tooLarge(candidate.name, bytes.size(), limit)));
    }
    return bytes;
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// --- storage -----------------------------------------------------------------------------------------

namespace {

constexpr uint32_t sealChunk = AudioSeal::standardChunkSize;

QString roleSuffix(FileRole role)
{
    switch (role) {
    case FileRole::Copy:
        return QStringLiteral("nlta");
    case FileRole::Thumb:
        return QStringLiteral("thumb.nlta");
    case FileRole::Mcp:
        return QStringLiteral("mcp.nlta");
    case FileRole::Record:
        return QStringLiteral("record.nlta");
    }
    return {};
}

void quietPoppler(const std::string&, void*) {}

std::optional<int> pdfPageCount(const QByteArray& bytes)
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
    if (bytes.size() > INT32_MAX)
        return std::nullopt;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc || doc->is_locked())
        return std::nullopt;
    return doc->pages();
}

// The thumbnail: what the previewer draws at 512 pixels, else for images a plain decoded thumbnail.
std::optional<QByteArray> thumbnailPng(const Candidate& candidate, const QByteArray& data,
                                       const std::optional<ImageFiles::ImageSource>& source)
{
    if (auto preview = AttachmentPreview::draw(data, candidate.kind, candidate.name, 512))
        if (auto png = ImageFiles::encode(*preview, platform::UniformType::png()))
            return png;
    if (!source)
        return std::nullopt;
    auto image = ImageFiles::thumbnail(*source, 512);
    if (!image)
        return std::nullopt;
    return ImageFiles::encode(*image, platform::UniformType::png());
}

AttachmentFailure failureOf(const FilesError& error) { return AttachmentFailure::other(error.description()); }

} // namespace

QString fileName(const QUuid& attachment, FileRole role)
{
    return brisko::uuidText(attachment) + QLatin1Char('.') + roleSuffix(role);
}

QString meetingFolder(const QUuid& session, const QString& attachmentsFolder)
{
    return attachmentsFolder + QLatin1Char('/') + brisko::uuidText(session);
}

QString fileURL(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder, FileRole role)
{
    return meetingFolder(session, attachmentsFolder) + QLatin1Char('/') + fileName(attachment, role);
}

brisko::Status<FilesError> writeSealed(const QByteArray& sealed, const QString& destination, bool createFolder)
{
    const QString folder = QFileInfo(destination).absolutePath();
    if (!createFolder && !FileOps::isFolder(folder))
        return brisko::fail(FilesError(FileError{QStringLiteral("saved"), destination, ENOENT}));
    if (auto made = FileOps::makeFolders(folder, 0700); !made)
        return brisko::fail(FilesError(made.error()));
    // Written whole beside the destination, flushed, then renamed over it in one step: a crash
    // leaves the old file or the new one, never an empty copy that the store believes in.
    if (auto written = FileOps::writeAtomically(destination, sealed, 0600); !written)
        return brisko::fail(FilesError(written.error()));
    return {};
}

QString nameWithExtension(const QString& name, const platform::UniformType& type)
{
    const QString ext = type.preferredExtension();
    if (ext.isEmpty())
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = (dot > 0 && dot < name.size() - 1) ? name.left(dot) : name;
    return stem + QLatin1Char('.') + ext;
}

std::optional<FittedImage> fitImage(const ImageFiles::ImageSource& source, double maxEdge, double maxPixels,
                                    int64_t maxBytes, const std::optional<platform::UniformType>& lossless,
                                    const platform::UniformType& lossy)
{
    const auto size = ImageFiles::pixelSize(source);
    if (!size)
        return std::nullopt;
    QSize fitted = ImageFiles::fittedSize(*size, maxEdge, maxPixels);
    int longEdge = std::max(fitted.width(), fitted.height());
    while (longEdge >= 64) {
        const auto thumb = ImageFiles::thumbnail(source, longEdge);
        if (!thumb)
            return std::nullopt;
        if (lossless)
            if (auto bytes = ImageFiles::encode(*thumb, *lossless); bytes && bytes->size() <= maxBytes)
                return FittedImage{*bytes, *lossless, thumb->width(), thumb->height()};
        for (double quality : {0.85, 0.7, 0.6})
            if (auto bytes = ImageFiles::encode(*thumb, lossy, quality); bytes && bytes->size() <= maxBytes)
                return FittedImage{*bytes, lossy, thumb->width(), thumb->height()};
        fitted = QSize(fitted.width() / 2, fitted.height() / 2);
        longEdge = std::max(fitted.width(), fitted.height());
    }
    return std::nullopt;
}

brisko::Result<Stored, AttachmentFailure> store(const Candidate& candidate, const QByteArray& data, const QUuid& id,
                                                const QUuid& session, const QString& attachmentsFolder,
                                                const AudioSeal::Key& key)
{
    const QString hash = sha256Hex(data);
    if (auto made = FileOps::makeFolders(meetingFolder(session, attachmentsFolder), 0700); !made)
        return brisko::fail(failureOf(FilesError(made.error())));

    Stored stored;
    stored.id = id;
    stored.fileName = candidate.name;
    stored.typeIdentifier = candidate.type ? candidate.type->identifier() : platform::UniformType::data().identifier();
    stored.kind = candidate.kind;
    stored.byteCount = data.size();
    stored.sha256 = hash;

    auto rollBack = [&](AttachmentFailure failure) -> brisko::Result<Stored, AttachmentFailure> {
        for (FileRole role : allFileRoles)
            platform::posix::removeFile(fileURL(id, session, attachmentsFolder, role));
        return brisko::fail(std::move(failure));
    };
    auto sealAndWrite = [&](const QByteArray& plain, FileRole role) -> std::optional<AttachmentFailure> {
        auto sealed = AudioSeal::seal(plain, key, sealChunk);
        if (!sealed)
            return failureOf(sealed.error());
        if (auto written = writeSealed(*sealed, fileURL(id, session, attachmentsFolder, role), true); !written)
            return failureOf(written.error());
        return std::nullopt;
    };

    std::optional<ImageFiles::ImageSource> source;
    bool copyWritten = false;
    if (candidate.kind == AttachmentKind::Image) {
        source = ImageFiles::makeSource(data);
        if (!source)
            return rollBack(AttachmentRejection::unreadable(candidate.name));
        const auto size = ImageFiles::pixelSize(*source);
        if (!size)
            return rollBack(AttachmentRejection::unreadable(candidate.name));
        if (double(size->width()) * double(size->height()) > double(imagePixelLimit))
            return rollBack(AttachmentRejection::tooManyPixels(candidate.name));
        if (data.size() > largestUnchangedImage) {
            const bool heic = candidate.type && *candidate.type == platform::UniformType::heic();
            const platform::UniformType lossy = heic ? platform::UniformType::heic() : platform::UniformType::jpeg();
            const auto reduced =
                fitImage(*source, std::numeric_limits<double>::infinity(), reducedImagePixels, largestUnchangedImage,
                         std::nullopt, lossy);
            if (!reduced)
                return rollBack(AttachmentRejection::tooLarge(candidate.name, data.size(), largestUnchangedImage));
            if (auto failed = sealAndWrite(reduced->bytes, FileRole::Copy))
                return rollBack(*failed);
            copyWritten = true;
            stored.fileName = nameWithExtension(candidate.name, reduced->type);
            stored.typeIdentifier = reduced->type.identifier();
            stored.byteCount = reduced->bytes.size();
            stored.wasDownscaled = true;
            source = ImageFiles::makeSource(reduced->bytes);
        }
    }
    if (!copyWritten)
        if (auto failed = sealAndWrite(data, FileRole::Copy))
            return rollBack(*failed);

    if (source) {
        if (const auto size = ImageFiles::pixelSize(*source)) {
            stored.pixelWidth = size->width();
            stored.pixelHeight = size->height();
            const QSize fitted = ImageFiles::fittedSize(*size, aiImageEdge, aiImagePixels);
            const bool asItIs = fitted == *size && stored.byteCount <= aiImageBytes
                && ImageFiles::acceptedTypes().contains(stored.typeIdentifier);
            if (!asItIs) {
                if (const auto ai = fitImage(*source, aiImageEdge, aiImagePixels, aiImageBytes,
                                             platform::UniformType::png(), platform::UniformType::jpeg())) {
                    if (auto failed = sealAndWrite(ai->bytes, FileRole::Mcp))
                        return rollBack(*failed);
                    stored.hasMCPImage = true;
                }
            }
        }
    }
    if (candidate.kind == AttachmentKind::Video)
        if (const auto size = platform::VideoFrames::displaySize(data)) {
            stored.pixelWidth = size->width();
            stored.pixelHeight = size->height();
        }
    if (candidate.kind == AttachmentKind::Pdf)
        stored.pageCount = pdfPageCount(data);

    // The thumbnail is drawn from the stored copy's bytes, never from the offered path again.
    const QByteArray thumbSource = source ? source->bytes : data;
    if (const auto png = thumbnailPng(candidate, thumbSource, source))
        if (auto failed = sealAndWrite(*png, FileRole::Thumb))
            return rollBack(*failed);
    return stored;
}

std::vector<Outcome> attachBatch(const std::vector<Offered>& files, const QUuid& session, int freePlaces,
                                 QSet<QString> knownHashes, const QString& attachmentsFolder,
                                 const KeyProvider& keyOrCreate, const StoreStep& storeStep)
{
    std::vector<Outcome> outcomes;
    outcomes.reserve(files.size());
    struct RemoveTemporaries {
        const std::vector<Offered>& files;
        ~RemoveTemporaries() { removeTemporarySources(files); }
    } removeTemporaries{files};
    const auto key = keyOrCreate();
    if (!key) {
        for (const Offered& f : files)
            outcomes.emplace_back(AttachmentRejection::failed(attachmentDisplayName(f.name), key.error().description()));
        return outcomes;
    }
    for (const Offered& f : files) {
        const QString name = attachmentDisplayName(f.name);
        auto examined = candidate(f.path, name);
        if (auto* rejection = std::get_if<AttachmentRejection>(&examined)) {
            outcomes.emplace_back(*rejection);
            continue;
        }
        const Candidate& c = std::get<Candidate>(examined);
        if (freePlaces <= 0) {
            outcomes.emplace_back(AttachmentRejection::full());
            continue;
        }
        auto bytes = read(c);
        if (!bytes) {
            if (!bytes.error().rejection)
                qCWarning(Log::storage(), "Attaching a file failed: %s", qUtf8Printable(bytes.error().description));
            outcomes.emplace_back(bytes.error().asRejection(c.name));
            continue;
        }
        const QString hash = sha256Hex(*bytes);
        if (knownHashes.contains(hash)) {
            outcomes.emplace_back(AttachmentRejection::duplicate(c.name));
            continue;
        }
        auto stored = storeStep(c, *bytes, QUuid::createUuid(), session, attachmentsFolder, *key);
        if (!stored) {
            if (!stored.error().rejection)
                qCWarning(Log::storage(), "Attaching a file failed: %s", qUtf8Printable(stored.error().description));
            outcomes.emplace_back(stored.error().asRejection(c.name));
            continue;
        }
        knownHashes.insert(hash);
        --freePlaces;
        outcomes.emplace_back(*stored);
    }
    return outcomes;
}

QString dropCopiesFolder()
{
    return DataDirectory::scratchURL() + QStringLiteral("/Dropped");
}

void removeTemporarySources(const std::vector<Offered>& files, const QString& dropCopies)
{
    const QString copiesRoot = QFileInfo(dropCopies).canonicalFilePath();
    for (const Offered& f : files) {
        if (!f.isTemporary)
            continue;
        const QString folder = QFileInfo(f.path).absolutePath();
        const QFileInfo folderInfo(folder);
        const QString resolved = folderInfo.canonicalFilePath();
        const bool inside = !copiesRoot.isEmpty() && !resolved.isEmpty() && resolved != copiesRoot
                            && QFileInfo(resolved).absolutePath() == copiesRoot;
        if (!folderInfo.exists())
            continue;
        if (!inside || folderInfo.isSymLink() || !folderInfo.isDir()) {
            qCWarning(Log::storage(), "Keeping %s: it is not a folder of a dropped file's copy",
                      qUtf8Printable(folder));
            continue;
        }
        (void)FileOps::removeItem(resolved);
    }
}

// --- housekeeping --------------------------------------------------------------------------------------

bool fileExists(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder)
{
    return FileOps::exists(fileURL(attachment, session, attachmentsFolder, FileRole::Copy));
}

void deleteFiles(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder)
{
    for (FileRole role : allFileRoles) {
        const QString path = fileURL(attachment, session, attachmentsFolder, role);
        (void)FileOps::removeItem(path);
        (void)FileOps::removeItem(path + QStringLiteral(".partial"));
    }
}

void removeFolderIfEmpty(const QUuid& session, const QString& attachmentsFolder)
{
    const QString folder = meetingFolder(session, attachmentsFolder);
    QDir dir(folder);
    if (!dir.exists())
        return;
    if (dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        ::rmdir(QFile::encodeName(folder).constData());
}

void removeLeftovers(const QHash<QUuid, QSet<QUuid>>& known, const QString& attachmentsFolder)
{
    const QDir root(attachmentsFolder);
    const QStringList meetings = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : meetings) {
        const auto meeting = brisko::parseUuid(entry);
        if (!meeting || !known.contains(*meeting))
            continue; // not ours to judge
        const QSet<QUuid>& attachments = known[*meeting];
        const QString folder = root.filePath(entry);
        if (!FileOps::isFolder(folder))
            continue;
        const QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : files) {
            const QStringList pieces = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
            const auto id = pieces.isEmpty() ? std::nullopt : brisko::parseUuid(pieces.first());
            const bool keep = !name.endsWith(QLatin1String(".partial")) && id && attachments.contains(*id);
            if (!keep)
                (void)FileOps::removeItem(folder + QLatin1Char('/') + name);
        }
    }
}

QString safeFileName(const QString& name)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('-'));
    safe.replace(QLatin1Char(':'), QLatin1Char('-'));
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    return safe.isEmpty() ? QStringLiteral("Attachment") : safe;
}

brisko::Result<QString, FilesError> openCopy(const QUuid& attachment, const QUuid& session, const QString& fileName,
                                             const KeyProvider& key)
{
    const QString root = DataDirectory::root();
    if (auto prepared = DataDirectory::prepare(root); !prepared)
        return brisko::fail(FilesError(prepared.error()));
    const QString folder = root + QStringLiteral("/Scratch/Attachments/") + brisko::uuidText(QUuid::createUuid());
    if (auto made = FileOps::makePrivateFolder(folder); !made)
        return brisko::fail(FilesError(made.error()));
    const QString destination = folder + QLatin1Char('/') + safeFileName(fileName);
    const QString source = fileURL(attachment, session, root + QStringLiteral("/Attachments"), FileRole::Copy);
    auto k = key();
    if (!k) {
        (void)FileOps::removeItem(folder);
        return brisko::fail(FilesError(k.error()));
    }
    if (auto opened = AudioSeal::unsealFile(source, destination, *k); !opened) {
        (void)FileOps::removeItem(folder);
        return brisko::fail(opened.error());
    }
    if (auto protectedCopy = FileOps::setMode(destination, 0400); !protectedCopy)
        return brisko::fail(FilesError(protectedCopy.error()));
    return destination;
}

void removeTemporaryCopy(const QString& copyPath)
{
    // Only a folder laid out by openCopy is removed: {root}/Scratch/Attachments/{UUID}/{file}. Any
    // other path would delete a folder the caller never meant to lose.
    const QFileInfo file(copyPath);
    const QString folder = file.absolutePath();
    const QFileInfo folderInfo(folder);
    const QString expectedParent = QDir::cleanPath(DataDirectory::root() + QStringLiteral("/Scratch/Attachments"));
    if (!brisko::parseUuid(folderInfo.fileName()) || QDir::cleanPath(folderInfo.absolutePath()) != expectedParent
        || file.fileName().isEmpty() || folderInfo.isSymLink())
        return;
    (void)FileOps::removeItem(folder);
}

void removeTemporaryCopies()
{
    (void)FileOps::removeItem(DataDirectory::scratchURL() + QStringLiteral("/Attachments"));
}

std::optional<QByteArray> readThumbnail(const QUuid& attachment, const QUuid& session, const QString& attachmentsFolder,
                                        const KeyProvider& key)
{
    QFile file(fileURL(attachment, session, attachmentsFolder, FileRole::Thumb));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray sealed = file.readAll();
    auto k = key();
    if (!k)
        return std::nullopt;
    auto plain = AudioSeal::open(sealed, *k);
    if (!plain)
        return std::nullopt;
    return *plain;
}

brisko::Result<std::optional<QString>, FilesError> readRecord(const QUuid& attachment, const QUuid& session,
                                                              const QString& attachmentsFolder, const KeyProvider& key)
{
    const QString path = fileURL(attachment, session, attachmentsFolder, FileRole::Record);
    if (!FileOps::exists(path))
        return std::optional<QString>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return brisko::fail(FilesError(FileError{QStringLiteral("read"), path, errno ? errno : EIO}));
    const QByteArray sealed = file.readAll();
    auto k = key();
    if (!k)
        return brisko::fail(FilesError(k.error()));
    auto plain = AudioSeal::open(sealed, *k);
    if (!plain)
        return brisko::fail(plain.error());
    return std::optional<QString>(QString::fromUtf8(*plain));
}

} // namespace SessionAttachments
