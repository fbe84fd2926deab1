#include "nalto/files/audio_seal.h"

#include "base/parallel_runs.h"
#include "base/uuid_text.h"
#include "nalto/files/file_ops.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/file_io.h"
#include "platform/posix/memory_advice.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Status = AudioSeal::Status;
using Bytes = brisko::Result<QByteArray, FilesError>;

constexpr char kMagic[4] = {'N', 'L', 'T', 'A'};
constexpr unsigned char kVersion = 1;
constexpr int kAadSize = AudioSeal::headerSize + 8 + 1;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

Cipher makeCipher(const AudioSeal::Key& key, bool encrypt)
{
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    const int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nullptr)
                           : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nullptr);
    if (ok != 1)
        return {};
    return ctx;
}

void associatedData(unsigned char* aad, const char* header, uint64_t index, bool last)
{
    std::memcpy(aad, header, AudioSeal::headerSize);
    for (int i = 0; i < 8; ++i)
        aad[AudioSeal::headerSize + i] = static_cast<unsigned char>(index >> (56 - 8 * i));
    aad[AudioSeal::headerSize + 8] = last ? 1 : 0;
}

// EVP takes int lengths; a chunk may be larger, so long runs go through in pieces.
bool cipherUpdate(EVP_CIPHER_CTX* ctx, bool encrypt, unsigned char* out, const unsigned char* in, qsizetype size)
{
    while (size > 0) {
        const int piece = static_cast<int>(std::min<qsizetype>(size, 1 << 30));
        int written = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, out, &written, in, piece)
                               : EVP_DecryptUpdate(ctx, out, &written, in, piece);
        if (ok != 1 || written != piece)
            return false;
        in += piece;
        out += piece;
        size -= piece;
    }
    return true;
}

// Draws a record's nonce into its place.
bool drawNonce(unsigned char* nonce, const AudioSeal::NonceSource& nonces)
{
    if (nonces) {
        nonces(nonce);
        return true;
    }
    return RAND_bytes(nonce, AudioSeal::nonceSize) == 1;
}

// Seals one record in place behind the nonce already at `record`: nonce | ciphertext of the `size`
// plaintext bytes | tag.
bool sealDrawnRecord(EVP_CIPHER_CTX* ctx, const unsigned char* aad, const unsigned char* plain, qsizetype size,
                     unsigned char* record)
{
    unsigned char* nonce = record;
    unsigned char* body = record + AudioSeal::nonceSize;
    unsigned char* tag = body + size;
    int len = 0;
    unsigned char finalBlock[16];
    return EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
           EVP_EncryptUpdate(ctx, nullptr, &len, aad, kAadSize) == 1 && cipherUpdate(ctx, true, body, plain, size) &&
           EVP_EncryptFinal_ex(ctx, finalBlock, &len) == 1 && len == 0 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, AudioSeal::tagSize, tag) == 1;
}

// Seals one record in place: a fresh nonce, then the record behind it.
bool sealRecord(EVP_CIPHER_CTX* ctx, const unsigned char* aad, const unsigned char* plain, qsizetype size,
                unsigned char* record, const AudioSeal::NonceSource& nonces)
{
    return drawNonce(record, nonces) && sealDrawnRecord(ctx, aad, plain, size, record);
}

// Opens one record of `size` bytes (at least nonce and tag) into `plain`, size - 28 bytes.
bool openRecord(EVP_CIPHER_CTX* ctx, const unsigned char* aad, const unsigned char* record, qsizetype size,
                unsigned char* plain)
{
    const qsizetype n = size - AudioSeal::nonceSize - AudioSeal::tagSize;
    int len = 0;
    unsigned char finalBlock[16];
    unsigned char tag[AudioSeal::tagSize];
    std::memcpy(tag, record + AudioSeal::nonceSize + n, AudioSeal::tagSize);
    return EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, record) == 1 &&
           EVP_DecryptUpdate(ctx, nullptr, &len, aad, kAadSize) == 1 &&
           cipherUpdate(ctx, false, plain, record + AudioSeal::nonceSize, n) &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, AudioSeal::tagSize, tag) == 1 &&
           EVP_DecryptFinal_ex(ctx, finalBlock, &len) == 1;
}

const unsigned char* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

unsigned char* bytesOf(QByteArray& bytes)
{
    return reinterpret_cast<unsigned char*>(bytes.data());
}

// The chunk size a header names, checked in the order the errors are reported.
brisko::Result<uint32_t, FilesError> chunkSizeOf(const QByteArray& head)
{
    if (head.size() < AudioSeal::headerSize || std::memcmp(head.constData(), kMagic, 4) != 0)
        return brisko::fail(SealError::malformed);
    if (static_cast<unsigned char>(head.at(4)) != kVersion)
        return brisko::fail(SealError::unsupportedVersion);
    uint32_t chunkSize = 0;
    for (int i = 5; i < 9; ++i)
        chunkSize = (chunkSize << 8) | static_cast<unsigned char>(head.at(i));
    if (chunkSize < 1 || chunkSize > AudioSeal::maxReadableChunkSize)
        return brisko::fail(SealError::malformed);
    return chunkSize;
}

// Reads `size` bytes at `offset`, fewer only at the end of the file; -1 with errno set on an error.
qint64 readAt(int fd, char* out, qint64 size, qint64 offset)
{
    return platform::posix::readUpToAt(fd, out, size, offset);
}

// A sealed file's header, read at `offset`, with the chunk size it gives.
struct Header {
    QByteArray bytes;
    uint32_t chunkSize = 0;
};
brisko::Result<Header, FilesError> readHeader(int fd, qint64 offset, const QString& path)
{
    QByteArray head(AudioSeal::headerSize, Qt::Uninitialized);
    const qint64 headBytes = readAt(fd, head.data(), AudioSeal::headerSize, offset);
    if (headBytes < 0)
        return brisko::fail(FileOps::lastError(QStringLiteral("read"), path));
    head.truncate(headBytes);
    const auto chunkSize = chunkSizeOf(head);
    if (!chunkSize)
        return brisko::fail(chunkSize.error());
    return Header{head, *chunkSize};
}

// How the records behind a header divide the `body` bytes that follow it. Every record but the last
// is full. The last is what remains after the full ones, or the last full one when nothing remains;
// a remainder too short for a nonce and a tag is damage, reported once the records before it have
// been opened.
struct RecordLayout {
    RecordLayout(qint64 body, qint64 chunk)
        : chunk(chunk), fullRecord(chunk + kOverhead), full(std::max<qint64>(body, 0) / fullRecord),
          tail(std::max<qint64>(body, 0) % fullRecord), damagedTail((tail > 0 && tail < kOverhead) || body < kOverhead),
          records(full + (tail >= kOverhead ? 1 : 0))
    {
    }
    qint64 sizeOf(qint64 index) const { return index < full ? fullRecord : tail; }
    // A full record followed by a damaged remainder is not the last one.
    bool isLast(qint64 index) const { return index == records - 1 && !damagedTail; }
    qint64 plainSize() const { return full * chunk + std::max<qint64>(0, tail - kOverhead); }

    static constexpr qint64 kOverhead = AudioSeal::nonceSize + AudioSeal::tagSize;
    qint64 chunk;
    qint64 fullRecord;
    qint64 full;
    qint64 tail;
    bool damagedTail;
    qint64 records;
};

} // namespace

QByteArray AudioSeal::header(uint32_t chunkSize)
{
    QByteArray bytes(kMagic, 4);
    bytes.append(static_cast<char>(kVersion));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((chunkSize >> shift) & 0xff));
    return bytes;
}

AudioSeal::Status AudioSeal::writeChunks(const Key& key, uint32_t chunkSize, const Source& read, const Sink& write,
                                         const NonceSource& nonces)
{
    if (chunkSize == 0)
        return brisko::fail(SealError::malformed);
    const QByteArray head = header(chunkSize);
    if (Status written = write(head); !written)
        return written;
    const Cipher ctx = makeCipher(key, true);
    if (!ctx)
        return brisko::fail(SealError::malformed);

    Bytes current = read(chunkSize);
    if (!current)
        return brisko::fail(current.error());
    unsigned char aad[kAadSize];
    QByteArray record;
    for (uint64_t index = 0;; ++index) {
        QByteArray ahead;
        if (current->size() == qsizetype(chunkSize)) {
            Bytes next = read(chunkSize);
            if (!next)
                return brisko::fail(next.error());
            ahead = std::move(*next);
        }
        const bool last = ahead.isEmpty();
        associatedData(aad, head.constData(), index, last);
        record.resize(nonceSize + current->size() + tagSize);
        // Read through a const view: a source may hand out views of its own bytes, which a
        // non-const access would copy whole first.
        if (!sealRecord(ctx.get(), aad, bytesOf(std::as_const(*current)), current->size(), bytesOf(record), nonces))
            return brisko::fail(SealError::malformed);
        if (Status written = write(record); !written)
            return written;
        if (last)
            return {};
        *current = std::move(ahead);
    }
}

AudioSeal::Status AudioSeal::readChunks(const Key& key, const Source& read, const Sink& write)
{
    Bytes head = read(headerSize);
    if (!head)
        return brisko::fail(head.error());
    const auto chunkSize = chunkSizeOf(*head);
    if (!chunkSize)
        return brisko::fail(chunkSize.error());
    // The header as read goes into every record's associated data; keep our own copy of it.
    const QByteArray headerBytes(head->constData(), headerSize);

    const Cipher ctx = makeCipher(key, false);
    if (!ctx)
        return brisko::fail(SealError::undecryptable);
    const qsizetype fullRecord = qsizetype(*chunkSize) + nonceSize + tagSize;
    Bytes current = read(fullRecord);
    if (!current)
        return brisko::fail(current.error());
    unsigned char aad[kAadSize];
    QByteArray plain;
    for (uint64_t index = 0;; ++index) {
        if (current->size() < nonceSize + tagSize)
            return brisko::fail(SealError::malformed);
        QByteArray ahead;
        if (current->size() == fullRecord) {
            Bytes next = read(fullRecord);
            if (!next)
                return brisko::fail(next.error());
            ahead = std::move(*next);
        }
        const bool last = ahead.isEmpty();
        associatedData(aad, headerBytes.constData(), index, last);
        plain.resize(current->size() - nonceSize - tagSize);
        // A const view, as in writeChunks: no copy of a source's own bytes.
        if (!openRecord(ctx.get(), aad, bytesOf(std::as_const(*current)), current->size(), bytesOf(plain)))
            return brisko::fail(SealError::undecryptable);
        if (Status written = write(plain); !written)
            return written;
        if (last)
            return {};
        *current = std::move(ahead);
    }
}

// Large buffers are sealed and opened by up to four threads at once, each over its own run of
// records with a cipher of its own: records are independent, and the first write to the output's
// fresh pages, which costs as much as the cipher on some machines, is shared out too. Runs of
// records return the first record (in order) that failed, so errors are the ones a single pass
// reports.
constexpr qsizetype kRecordsPerThread = 8;

int threadsFor(qsizetype records)
{
    const int ideal = std::max(1, QThread::idealThreadCount());
    return int(std::clamp<qsizetype>(records / kRecordsPerThread, 1, std::min(ideal, 4)));
}

// Runs `run(first, end)` over [0, records) split into contiguous runs, one per thread (`threads` of
// them, at most one a record); returns the smallest index any run reports (a run returns `records`
// when all its records went well).
qsizetype inRuns(qsizetype records, int threads, const std::function<qsizetype(qsizetype first, qsizetype end)>& run)
{
    std::vector<qsizetype> failed(std::size_t(std::max(threads, 1)), records);
    parallel::inRuns(records, threads, [&](int part, qsizetype first, qsizetype end) { failed[std::size_t(part)] = run(first, end); });
    return *std::min_element(failed.begin(), failed.end());
}

// seal() and open() work on the whole buffer in place: each record is sealed straight from the
// plaintext into its place in the output and opened straight into its place in the plaintext, with
// the same records, in the same order, with the same errors as writeChunks and readChunks.
brisko::Result<QByteArray, FilesError> AudioSeal::seal(const QByteArray& plaintext, const Key& key,
                                                       uint32_t chunkSize, const NonceSource& nonces)
{
    if (chunkSize == 0)
        return brisko::fail(SealError::malformed);
    const qsizetype chunk = chunkSize;
    const qsizetype size = plaintext.size();
    const qsizetype records = std::max<qsizetype>(1, (size + chunk - 1) / chunk);
    QByteArray out = outputBuffer(headerSize + size + records * (nonceSize + tagSize));
    const QByteArray head = header(chunkSize);
    std::memcpy(out.data(), head.constData(), headerSize);
    // Nonces are drawn first, one record after another, so a pinned nonce source sees the order a
    // single pass gives.
    const unsigned char* plain = bytesOf(plaintext);
    unsigned char* const records0 = bytesOf(out) + headerSize;
    const qsizetype fullRecord = nonceSize + chunk + tagSize;
    for (qsizetype index = 0; index < records; ++index) {
        if (!drawNonce(records0 + index * fullRecord, nonces))
            return brisko::fail(SealError::malformed);
    }
    const qsizetype failed = inRuns(records, threadsFor(records), [&](qsizetype first, qsizetype end) {
        const Cipher ctx = makeCipher(key, true);
        if (!ctx)
            return first;
        unsigned char aad[kAadSize];
        for (qsizetype index = first; index < end; ++index) {
            const qsizetype take = std::min(chunk, size - index * chunk);
            associatedData(aad, head.constData(), uint64_t(index), index == records - 1);
            if (!sealDrawnRecord(ctx.get(), aad, plain + index * chunk, take, records0 + index * fullRecord))
                return index;
        }
        return records;
    });
    if (failed < records)
        return brisko::fail(SealError::malformed);
    return out;
}

brisko::Result<QByteArray, FilesError> AudioSeal::open(const QByteArray& sealed, const Key& key)
{
    const QByteArray head = QByteArray::fromRawData(sealed.constData(), std::min<qsizetype>(sealed.size(), headerSize));
    const auto chunkSize = chunkSizeOf(head);
    if (!chunkSize)
        return brisko::fail(chunkSize.error());
    if (!makeCipher(key, false))
        return brisko::fail(SealError::undecryptable);

    const RecordLayout layout(sealed.size() - headerSize, *chunkSize);
    const qsizetype records = layout.records;
    QByteArray out = outputBuffer(layout.plainSize());

    const unsigned char* const sealedRecords = bytesOf(sealed) + headerSize;
    unsigned char* const plain = bytesOf(out);
    const qsizetype failed = inRuns(records, threadsFor(records), [&](qsizetype first, qsizetype end) {
        const Cipher ctx = makeCipher(key, false);
        if (!ctx)
            return first;
        unsigned char aad[kAadSize];
        for (qsizetype index = first; index < end; ++index) {
            associatedData(aad, head.constData(), uint64_t(index), layout.isLast(index));
            if (!openRecord(ctx.get(), aad, sealedRecords + index * layout.fullRecord, layout.sizeOf(index),
                            plain + index * qsizetype(*chunkSize)))
                return index;
        }
        return records;
    });
    if (failed < records)
        return brisko::fail(SealError::undecryptable);
    if (layout.damagedTail || records == 0)
        return brisko::fail(SealError::malformed);
    return out;
}

// The first write to fresh memory costs a page fault per 4 KiB page, and on a virtual machine that
// can cost more than sealing the page: a large buffer asks for transparent huge pages before it is
// touched, 512 times fewer faults. The request is advice; where it is refused, the buffer works as
// any other.
QByteArray AudioSeal::outputBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    if (size >= qsizetype(8) << 20)
        platform::posix::adviseHugePages(buffer.data(), size_t(size));
    return buffer;
}

// Reads until n bytes or the end of the file, whichever comes first.
AudioSeal::Source fileSource(int fd, const QString& path)
{
    return [fd, path](qsizetype n) -> Bytes {
        QByteArray buffer(n, Qt::Uninitialized);
        const qint64 got = platform::posix::readUpTo(fd, buffer.data(), n);
        if (got < 0)
            return brisko::fail(FileOps::lastError(QStringLiteral("read"), path));
        buffer.truncate(got);
        return buffer;
    };
}

AudioSeal::Sink fileSink(int fd, const QString& path)
{
    return [fd, path](const QByteArray& bytes) -> Status {
        if (!platform::posix::writeAll(fd, bytes.constData(), bytes.size()))
            return brisko::fail(FileOps::lastError(QStringLiteral("written"), path));
        return {};
    };
}

using Fd = platform::posix::FileHandle;

brisko::Result<int, FilesError> openForReading(const QString& path)
{
    const int fd = platform::posix::openForReading(path);
    if (fd < 0)
        return brisko::fail(FileOps::lastError(QStringLiteral("opened"), path));
    return fd;
}

Status toStatus(const FileOps::Status& status)
{
    if (!status)
        return brisko::fail(status.error());
    return {};
}

brisko::Result<int, FilesError> AudioSeal::createPrivateFile(const QString& path)
{
    const int fd = platform::posix::createForWriting(path, 0600, platform::posix::Creation::exclusive, true);
    if (fd < 0)
        return brisko::fail(FileOps::lastError(QStringLiteral("saved"), path));
    return fd;
}

namespace {

// A file is sealed in batches of whole records. Each batch is read from the plain file with one call
// straight into its places in the sealed layout (behind room for each record's nonce), sealed there
// in place by up to four threads, and written with one call on a thread of its own while the next
// batch is read and sealed; the disk is asked to start on each batch at once, so that it writes
// while the cipher works and the fsync after the last batch finds little left to do. Three batches
// are in use at a time: one being written, one being sealed and the one read ahead, which tells
// whether the sealed one holds the file's last record. The bytes are those writeChunks writes. The
// threads started here inherit the caller's nice value and disk priority, so sealing on a lowered
// background thread stays in the background.
constexpr qint64 kBatchBytes = qint64(16) << 20;
constexpr qint64 kMaxBatchRecords = platform::posix::maxReadPieces; // the most pieces one read takes
constexpr int kBatchSlots = 3;
constexpr int kBatchThreads = 4;

// Reads up to `records` chunks into their places in a batch (chunk i at i × full record + nonce),
// until they are full or the file ends: the bytes read, or -1 with errno set.
qint64 readIntoRecords(int fd, unsigned char* batch, qint64 chunk, qint64 records)
{
    const qint64 fullRecord = chunk + RecordLayout::kOverhead;
    std::vector<platform::posix::ReadPiece> pieces(static_cast<size_t>(records));
    for (qint64 i = 0; i < records; ++i)
        pieces[size_t(i)] = {batch + i * fullRecord + AudioSeal::nonceSize, chunk};
    return platform::posix::readIntoPieces(fd, pieces);
}

Status sealRecords(const AudioSeal::Key& key, uint32_t chunkSize, int plainFd, const QString& plainPath, int outFd,
                   const QString& outPath)
{
    if (chunkSize == 0)
        return brisko::fail(SealError::malformed);
    const QByteArray head = AudioSeal::header(chunkSize);
    if (!platform::posix::writeAllAt(outFd, head.constData(), head.size(), 0))
        return brisko::fail(FileOps::lastError(QStringLiteral("written"), outPath));
    if (!makeCipher(key, true))
        return brisko::fail(SealError::malformed);

    const qint64 chunk = chunkSize;
    const qint64 fullRecord = chunk + RecordLayout::kOverhead;
    // A batch no larger than the file needs: the size is only a guide, as the records end where
    // reading ends.
    const std::optional<platform::posix::EntryStatus> info = platform::posix::statusOf(plainFd);
    const qint64 plainSize = info ? info->size : 0;
    const qint64 perBatch = std::clamp<qint64>(
        std::min(kBatchBytes / chunk, plainSize / chunk + 1), 1, kMaxBatchRecords);
    const int threads = std::min(kBatchThreads, std::max(1, QThread::idealThreadCount()));
    platform::posix::adviseSequentialReading(plainFd);

    std::array<QByteArray, kBatchSlots> buffers;
    auto slot = [&](qint64 batch) {
        QByteArray& bytes = buffers[size_t(batch % kBatchSlots)];
        if (bytes.isEmpty())
            bytes = AudioSeal::outputBuffer(perBatch * fullRecord);
        return bytesOf(bytes);
    };
    // Writes in flight, the oldest first. A failure waits for the writes before it and reports the
    // first of their errors, as one write after another would have.
    std::deque<std::future<Status>> writes;
    auto settle = [&](size_t inFlight) -> Status {
        Status result;
        while (writes.size() > inFlight) {
            Status written = writes.front().get();
            writes.pop_front();
            if (result.ok() && !written.ok())
                result = std::move(written);
        }
        return result;
    };
    auto failAfterWrites = [&](FilesError error) -> Status {
        if (Status written = settle(0); !written)
            return written;
        return brisko::fail(std::move(error));
    };

    qint64 got = readIntoRecords(plainFd, slot(0), chunk, perBatch);
    if (got < 0)
        return brisko::fail(FileOps::lastError(QStringLiteral("read"), plainPath));
    uint64_t firstRecord = 0;
    for (qint64 batch = 0;; ++batch) {
        unsigned char* const records0 = slot(batch);
        qint64 ahead = 0;
        if (got == perBatch * chunk) {
            // The next batch's slot last held the batch written two before this one.
            if (Status written = settle(1); !written)
                return written;
            ahead = readIntoRecords(plainFd, slot(batch + 1), chunk, perBatch);
            if (ahead < 0)
                return failAfterWrites(FileOps::lastError(QStringLiteral("read"), plainPath));
        }
        const bool endsFile = ahead == 0;
        // An empty file is one empty record.
        const qint64 count = std::max<qint64>(1, (got + chunk - 1) / chunk);
        const qint64 finalSize = got - (count - 1) * chunk;
        for (qint64 index = 0; index < count; ++index) {
            if (!drawNonce(records0 + index * fullRecord, {}))
                return failAfterWrites(SealError::malformed);
        }
        const qint64 failed = inRuns(count, threads, [&](qint64 first, qint64 end) {
            const Cipher ctx = makeCipher(key, true);
            if (!ctx)
                return first;
            unsigned char aad[kAadSize];
            for (qint64 index = first; index < end; ++index) {
                unsigned char* record = records0 + index * fullRecord;
                const bool final = index == count - 1;
                associatedData(aad, head.constData(), firstRecord + uint64_t(index), final && endsFile);
                if (!sealDrawnRecord(ctx.get(), aad, record + AudioSeal::nonceSize, final ? finalSize : chunk,
                                     record))
                    return index;
            }
            return count;
        });
        if (failed < count)
            return failAfterWrites(SealError::malformed);

        const off_t offset = off_t(AudioSeal::headerSize + qint64(firstRecord) * fullRecord);
        const qint64 bytes = (count - 1) * fullRecord + RecordLayout::kOverhead + finalSize;
        writes.push_back(std::async(std::launch::async, [=]() -> Status {
            if (!platform::posix::writeAllAt(outFd, reinterpret_cast<const char*>(records0), bytes, offset))
                return brisko::fail(FileOps::lastError(QStringLiteral("written"), outPath));
            platform::posix::startWriteback(outFd, offset, off_t(bytes));
            return {};
        }));
        if (endsFile)
            return settle(0);
        firstRecord += uint64_t(count);
        got = ahead;
    }
}

// Reads every record of an open sealed file from its current position, each thread over its own run
// of records into a buffer of its own, and opens each in place; the errors are the ones readChunks
// reports. Anything but a regular file is read as a stream.
Status verifyRecords(const AudioSeal::Key& key, int fd, const QString& path)
{
    const qint64 start = platform::posix::positionOf(fd);
    const std::optional<platform::posix::EntryStatus> info = platform::posix::statusOf(fd);
    if (start < 0 || !info || info->kind != platform::posix::EntryKind::regular)
        return AudioSeal::readChunks(key, fileSource(fd, path), [](const QByteArray&) -> Status { return {}; });

    const auto header = readHeader(fd, start, path);
    if (!header)
        return brisko::fail(header.error());
    const QByteArray& head = header->bytes;
    if (!makeCipher(key, false))
        return brisko::fail(SealError::undecryptable);

    const RecordLayout layout(info->size - start - AudioSeal::headerSize, header->chunkSize);
    const qint64 recordsStart = start + AudioSeal::headerSize;
    std::mutex errorsLock;
    std::map<qint64, FilesError> errors; // by record, for the runs that failed
    const qint64 failed = inRuns(layout.records, threadsFor(layout.records), [&](qint64 first, qint64 end) {
        auto failAt = [&](qint64 index, FilesError error) {
            const std::lock_guard lock(errorsLock);
            errors.emplace(index, std::move(error));
            return index;
        };
        const Cipher ctx = makeCipher(key, false);
        if (!ctx)
            return failAt(first, SealError::undecryptable);
        QByteArray record(layout.sizeOf(first), Qt::Uninitialized); // the run's largest record
        unsigned char aad[kAadSize];
        for (qint64 index = first; index < end; ++index) {
            const qint64 size = layout.sizeOf(index);
            const qint64 got = readAt(fd, record.data(), size, recordsStart + index * layout.fullRecord);
            if (got < 0)
                return failAt(index, FileOps::lastError(QStringLiteral("read"), path));
            if (got < size) // the file was cut while it was read
                return failAt(index, SealError::malformed);
            associatedData(aad, head.constData(), uint64_t(index), layout.isLast(index));
            if (!openRecord(ctx.get(), aad, bytesOf(record), size, bytesOf(record) + AudioSeal::nonceSize))
                return failAt(index, SealError::undecryptable);
        }
        return layout.records;
    });
    if (failed < layout.records)
        return brisko::fail(errors.at(failed));
    if (layout.damagedTail || layout.records == 0)
        return brisko::fail(SealError::malformed);
    platform::posix::seekToEnd(fd); // where reading every record leaves a stream
    return {};
}

} // namespace

AudioSeal::Status AudioSeal::verify(const Key& key, int fd)
{
    return verifyRecords(key, fd, QStringLiteral("/proc/self/fd/%1").arg(fd));
}

AudioSeal::Status AudioSeal::sealFile(const QString& plainPath, const QString& destination, const Key& key,
                                      uint32_t chunkSize, const FileSteps& steps)
{
    const QString working = platform::posix::partialPath(destination);
    const QByteArray workingName = QFile::encodeName(working);
    platform::posix::removeFile(working);

    auto step = [&]() -> Status {
        const auto plainFd = openForReading(plainPath);
        if (!plainFd)
            return brisko::fail(plainFd.error());
        Fd plain(*plainFd);
        const auto outFd = createPrivateFile(working);
        if (!outFd)
            return brisko::fail(outFd.error());
        Fd out(*outFd);
        if (Status written = sealRecords(key, chunkSize, plain.get(), plainPath, out.get(), working); !written)
            return written;
        if (!platform::posix::syncFile(out.get()))
            return brisko::fail(FileOps::lastError(QStringLiteral("saved"), working));
        if (!out.close())
            return brisko::fail(FileOps::lastError(QStringLiteral("saved"), working));

        const auto checkFd = openForReading(working);
        if (!checkFd)
            return brisko::fail(checkFd.error());
        Fd check(*checkFd);
        const Status verified =
            steps.verify ? steps.verify(key, check.get()) : verifyRecords(key, check.get(), working);
        if (!verified)
            return verified;
        // rename(2) replaces the destination in one step: a reader sees the old file or the new one.
        // The destination is never removed first, so a failed rename leaves it as it was.
        const QByteArray destinationName = QFile::encodeName(destination);
        const int renamed = steps.rename ? steps.rename(workingName.constData(), destinationName.constData())
                                         : (platform::posix::renameEntry(working, destination) ? 0 : -1);
        if (renamed != 0)
            return brisko::fail(FileOps::lastError(QStringLiteral("moved"), destination));
        return toStatus(FileOps::syncFolder(QFileInfo(destination).absolutePath()));
    };
    const Status result = step();
    if (!result)
        platform::posix::removeFile(working);
    return result;
}

AudioSeal::Status AudioSeal::unsealFile(const QString& sealedPath, const QString& destination, const Key& key)
{
    const QFileInfo target(destination);
    const QString working = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
                            brisko::uuidText(QUuid::createUuid()) + QStringLiteral(".partial");
    bool created = false;
    auto step = [&]() -> Status {
        const auto inFd = openForReading(sealedPath);
        if (!inFd)
            return brisko::fail(inFd.error());
        Fd in(*inFd);
        const auto outFd = createPrivateFile(working);
        if (!outFd)
            return brisko::fail(outFd.error());
        created = true;
        Fd out(*outFd);
        if (Status opened = readChunks(key, fileSource(in.get(), sealedPath), fileSink(out.get(), working)); !opened)
            return opened;
        if (!out.close())
            return brisko::fail(FileOps::lastError(QStringLiteral("written"), working));
        if (!platform::posix::renameEntry(working, destination))
            return brisko::fail(FileOps::lastError(QStringLiteral("moved"), destination));
        return {};
    };
    const Status result = step();
    if (!result && created)
        platform::posix::removeFile(working);
    return result;
}

struct AudioSeal::Reader::State {
    QString path;
    platform::posix::FileHandle file;
    int fd = -1;
    QByteArray header;
    qint64 chunk = 0;
    qint64 records = 0;
    qint64 lastRecordSize = 0; // sealed bytes of the last record
    qint64 plainSize = 0;
    Cipher cipher;
    QByteArray record;
    QByteArray plain;     // the plaintext of record `loaded`
    qint64 loaded = -1;

    // Reads and opens record `index` into `plain`.
    Status load(qint64 index)
    {
        if (index == loaded)
            return {};
        const qint64 fullRecord = chunk + nonceSize + tagSize;
        const qint64 size = index == records - 1 ? lastRecordSize : fullRecord;
        record.resize(size);
        const qint64 got = readAt(fd, record.data(), size, headerSize + index * fullRecord);
        if (got < 0)
            return brisko::fail(FileOps::lastError(QStringLiteral("read"), path));
        if (got < size) // the file was cut since it was opened
            return brisko::fail(SealError::malformed);
        plain.resize(size - nonceSize - tagSize);
        unsigned char aad[kAadSize];
        associatedData(aad, header.constData(), uint64_t(index), index == records - 1);
        loaded = -1;
        if (!openRecord(cipher.get(), aad, bytesOf(record), size, bytesOf(plain)))
            return brisko::fail(SealError::undecryptable);
        loaded = index;
        return {};
    }

};

AudioSeal::Reader::~Reader() = default;

brisko::Result<std::unique_ptr<AudioSeal::Reader>, FilesError> AudioSeal::Reader::open(const QString& path,
                                                                                         const Key& key)
{
    auto state = std::make_unique<State>();
    state->path = path;
    const auto fd = openForReading(path);
    if (!fd)
        return brisko::fail(fd.error());
    state->file = platform::posix::FileHandle(*fd);
    state->fd = *fd;
    const std::optional<platform::posix::EntryStatus> info = platform::posix::statusOf(state->fd);
    if (!info)
        return brisko::fail(FileOps::lastError(QStringLiteral("read"), path));
    const auto header = readHeader(state->fd, 0, path);
    if (!header)
        return brisko::fail(header.error());
    state->header = header->bytes;
    state->cipher = makeCipher(key, false);
    if (!state->cipher)
        return brisko::fail(SealError::undecryptable);

    // The same layout open() reads: every record but the last is full, and a remainder too short
    // for a nonce and a tag is damage.
    constexpr qint64 overhead = nonceSize + tagSize;
    state->chunk = header->chunkSize;
    const qint64 fullRecord = state->chunk + overhead;
    const qint64 body = info->size - headerSize;
    const qint64 full = body / fullRecord;
    const qint64 tail = body % fullRecord;
    if ((tail > 0 && tail < overhead) || body < overhead)
        return brisko::fail(SealError::malformed);
    state->records = full + (tail > 0 ? 1 : 0);
    state->lastRecordSize = tail > 0 ? tail : fullRecord;
    state->plainSize = (state->records - 1) * state->chunk + state->lastRecordSize - overhead;
    if (Status last = state->load(state->records - 1); !last)
        return brisko::fail(last.error());

    std::unique_ptr<Reader> reader(new Reader);
    reader->m_state = std::move(state);
    return reader;
}

qint64 AudioSeal::Reader::size() const
{
    return m_state->plainSize;
}

brisko::Result<qint64, FilesError> AudioSeal::Reader::read(qint64 offset, char* out, qint64 count)
{
    State& s = *m_state;
    qint64 done = 0;
    while (done < count && offset + done < s.plainSize) {
        const qint64 at = offset + done;
        if (Status loaded = s.load(at / s.chunk); !loaded)
            return brisko::fail(loaded.error());
        const qint64 within = at % s.chunk;
        const qint64 take = std::min(count - done, qint64(s.plain.size()) - within);
        std::memcpy(out + done, s.plain.constData() + within, size_t(take));
        done += take;
    }
    return done;
}
