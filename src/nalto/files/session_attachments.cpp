#include "nalto/files/session_attachments.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SessionAttachments {
namespace {

constexpr qsizetype readChunk = 1'048'576;

QString errnoDescription(const QString& name, int error)
{
    return QStringLiteral("The file “%1” couldn't be read: %2.").arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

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
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return AttachmentRejection::unreadable(name);
    const QString extension = info.suffix();
    if (S_ISDIR(st.st_mode)) {
        if (auto app = packageAppName(extension))
            return AttachmentRejection::package(name, *app);
        return AttachmentRejection::folder(name);
    }
    if (!S_ISREG(st.st_mode))
        return AttachmentRejection::unreadable(name);

    // The content type comes from the name alone, so nothing is read before the size is tested.
    const std::optional<platform::UniformType> type = platform::UniformType::forExtension(extension);
    const std::optional<AttachmentKind> kind = AttachmentKinds::fromFile(extension, type);
    if (!kind)
        return AttachmentRejection::unsupported(name);
    const int64_t size = st.st_size;
    if (size > byteLimit(*kind))
        return AttachmentRejection::tooLarge(name, size, byteLimit(*kind));
    return Candidate{path, name, *kind, type, size};
}

brisko::Result<QByteArray, AttachmentFailure> read(const Candidate& candidate)
{
    const int64_t limit = byteLimit(candidate.kind);
    FileDescriptor file;
    // Non-blocking, so a FIFO swapped in after the examination cannot hang the open.
    file.fd = ::open(QFile::encodeName(candidate.url).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0)
        return brisko::fail(AttachmentFailure(AttachmentRejection::unreadable(candidate.name)));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return brisko::fail(AttachmentFailure(AttachmentRejection::unreadable(candidate.name)));
    if (int64_t(st.st_size) > limit)
        return brisko::fail(AttachmentFailure(AttachmentRejection::tooLarge(candidate.name, st.st_size, limit)));

    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<int64_t>(st.st_size, limit)));
    QByteArray chunk(readChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk.data(), size_t(readChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return brisko::fail(AttachmentFailure::other(errnoDescription(candidate.name, errno)));
        }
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

} // namespace SessionAttachments
