#pragma once
// The one sealed format for everything the app keeps at rest (tracks, voice samples, attachment
// copies and their side files, on-screen readings):
//
//   header   "NLTA" | version 1 | chunk size (u32, big-endian)               9 bytes
//   record i nonce (12, random) | ciphertext (n) | AES-256-GCM tag (16)       n + 28 bytes
//
// Every record but the last seals exactly one chunk; the last seals 0…chunk bytes (an empty
// plaintext is one empty record, 37 bytes in all). Each record authenticates the header, its own
// number (u64, big-endian) and a last-record flag, so a reordered, cut, extended or foreign file
// fails to open instead of yielding wrong data. The format never chooses a key.

#include "base/result.h"
#include "nalto/files/files_error.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class AudioSeal {
public:
    AudioSeal() = delete;

    using SealError = ::SealError;
    using Status = brisko::Status<FilesError>;

    // A 256-bit AES key.
    struct Key {
        std::array<unsigned char, 32> bytes{};
        bool operator==(const Key&) const = default;
    };

    static constexpr int headerSize = 9;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;
    static constexpr uint32_t standardChunkSize = 1048576; // what every writer uses
    static constexpr uint32_t maxReadableChunkSize = 16777216;

    // Returns up to n next bytes; an empty result is the end.
    using Source = std::function<brisko::Result<QByteArray, FilesError>(qsizetype n)>;
    using Sink = std::function<Status(const QByteArray& bytes)>;
    // Fills a record's nonce. Sealing draws fresh random nonces; only tests pin them.
    using NonceSource = std::function<void(unsigned char* nonce)>;

    static QByteArray header(uint32_t chunkSize);

    // Writes the header and every record (chunk size 1…4,294,967,295).
    static Status writeChunks(const Key& key, uint32_t chunkSize, const Source& read, const Sink& write,
                              const NonceSource& nonces = {});
    // Checks the header and writes the plaintext of every record. Source and sink errors pass
    // through unchanged; any record that fails to open is SealError::undecryptable.
    static Status readChunks(const Key& key, const Source& read, const Sink& write);

    static brisko::Result<QByteArray, FilesError> seal(const QByteArray& plaintext, const Key& key,
                                                       uint32_t chunkSize, const NonceSource& nonces = {});
    static brisko::Result<QByteArray, FilesError> open(const QByteArray& sealed, const Key& key);

    // The two steps that decide whether a sealed working file replaces its destination. An empty
    // member takes the real step; only tests set one, to make that step fail.
    struct FileSteps {
        // Reads back the working file, open from its start (a full read with the key by default).
        std::function<Status(const Key& key, int fd)> verify;
        // Moves the working file over the destination; rename(2) by default: 0, or -1 with errno set.
        std::function<int(const char* from, const char* to)> rename;
    };

    // Seals a file through destination + ".partial" (0600): written, flushed to disk, read back and
    // verified with the key, then renamed over the destination in one step and the folder flushed.
    // A failure leaves the destination as it was and no working file behind.
    static Status sealFile(const QString& plainPath, const QString& destination, const Key& key,
                           uint32_t chunkSize, const FileSteps& steps = {});
    // Opens a sealed file into a hidden working file ".{name}.{UUID}.partial" (0600) beside the
    // destination, then renames it over the destination.
    static Status unsealFile(const QString& sealedPath, const QString& destination, const Key& key);

    // Reads every record of the open file (from its current position) and discards the plaintext.
    static Status verify(const Key& key, int fd);

    // A new buffer of `size` bytes, every one of which is about to be written, as seal() and open()
    // make their output (a large one is backed by huge pages where the system allows).
    static QByteArray outputBuffer(qsizetype size);

    // A new empty file with owner-only permissions, open for writing; the caller closes it.
    static brisko::Result<int, FilesError> createPrivateFile(const QString& path);

    // A sealed file read in place, any byte range at a time, for readers that seek (a sound
    // file's decoder): nothing clear is written anywhere. Opening checks the header and opens the
    // last record, so a cut or extended file fails at once; every other record is opened, and so
    // checked, when a read first reaches it. One record's plaintext is held at a time.
    class Reader {
    public:
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        static brisko::Result<std::unique_ptr<Reader>, FilesError> open(const QString& path, const Key& key);

        // The plaintext's size in bytes.
        qint64 size() const;
        // Copies up to `count` bytes from `offset` on into `out`; fewer only at the end.
        brisko::Result<qint64, FilesError> read(qint64 offset, char* out, qint64 count);

    private:
        Reader() = default;
        struct State;
        std::unique_ptr<State> m_state;
    };
};
