#include "nalto/files/audio_seal.h"

#include "file_test_util.h"
#include "test_env.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace filetest;

namespace {

AudioSeal::Key keyOf(unsigned char first)
{
    AudioSeal::Key key;
    for (int i = 0; i < 32; ++i)
        key.bytes[i] = static_cast<unsigned char>(first + i);
    return key;
}

const AudioSeal::Key kKey = keyOf(0);

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A source over the bytes that hands them out as asked, and a sink that collects what it is given.
AudioSeal::Source sourceOf(const QByteArray& bytes)
{
    return [&bytes, position = qsizetype(0)](qsizetype n) mutable -> brisko::Result<QByteArray, FilesError> {
        const QByteArray piece = bytes.mid(position, n);
        position += piece.size();
        return piece;
    };
}

AudioSeal::Sink sinkInto(QByteArray& out)
{
    return [&out](const QByteArray& bytes) -> AudioSeal::Status {
        out += bytes;
        return {};
    };
}

// Record i's nonce is 12 × (first + i), counted afresh for each sealing.
AudioSeal::NonceSource countingNonces(unsigned char first)
{
    return [next = first](unsigned char* nonce) mutable { std::memset(nonce, next++, 12); };
}

// Seals in memory and through the streaming writer: with the same nonces, the same bytes.
brisko::Result<QByteArray, FilesError> sealBoth(const QByteArray& plain, const AudioSeal::Key& key, uint32_t chunkSize,
                                                unsigned char firstNonce)
{
    const auto whole = AudioSeal::seal(plain, key, chunkSize, countingNonces(firstNonce));
    QByteArray streamed;
    const AudioSeal::Status written =
        AudioSeal::writeChunks(key, chunkSize, sourceOf(plain), sinkInto(streamed), countingNonces(firstNonce));
    EXPECT_EQ(written.ok(), whole.ok());
    if (whole.ok() && written.ok()) {
        EXPECT_EQ(streamed, *whole);
    }
    return whole;
}

// Opens in memory and through the streaming reader: both give the same plaintext or the same error.
brisko::Result<QByteArray, FilesError> openBoth(const QByteArray& bytes, const AudioSeal::Key& key)
{
    const auto whole = AudioSeal::open(bytes, key);
    QByteArray streamed;
    const AudioSeal::Status read = AudioSeal::readChunks(key, sourceOf(bytes), sinkInto(streamed));
    EXPECT_EQ(read.ok(), whole.ok());
    if (whole.ok() && read.ok()) {
        EXPECT_EQ(streamed, *whole);
    } else if (!whole.ok() && !read.ok()) {
        EXPECT_EQ(read.error(), whole.error());
    }
    return whole;
}

QByteArray sealed(const QByteArray& plain, uint32_t chunkSize, const AudioSeal::Key& key = kKey)
{
    const auto result = AudioSeal::seal(plain, key, chunkSize);
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : QByteArray();
}

std::optional<SealError> sealErrorOf(const QByteArray& bytes, const AudioSeal::Key& key = kKey)
{
    const auto opened = openBoth(bytes, key);
    if (opened.ok())
        return std::nullopt;
    const SealError* error = opened.error().as<SealError>();
    return error ? std::optional(*error) : std::nullopt;
}

QByteArray header(unsigned char version, uint32_t chunkSize)
{
    QByteArray h = AudioSeal::header(chunkSize);
    h[4] = static_cast<char>(version);
    return h;
}

} // namespace

TEST(AudioSeal, WritesTheKnownByteLayout)
{
    // Computed independently from the format's description (Python, AES-GCM of the
    // "cryptography" package): key 00…1f, nonce of record i = 12 × (0xa0 + i).
    const auto twoRecords = sealBoth("Nalto!", kKey, 4, 0xa0);
    ASSERT_TRUE(twoRecords.ok());
    EXPECT_EQ(twoRecords->toHex(),
              "4e4c54410100000004"
              "a0a0a0a0a0a0a0a0a0a0a0a0" "6bd00e97" "69f514b0cf9ff6c2a137bc37536d64a8"
              "a1a1a1a1a1a1a1a1a1a1a1a1" "cae1" "f83d1ba5398ed927a9338cc47ffd8830");
    EXPECT_EQ(*openBoth(*twoRecords, kKey), "Nalto!");

    const auto empty = sealBoth({}, kKey, AudioSeal::standardChunkSize, 0xa0);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->toHex(), "4e4c54410100100000" "a0a0a0a0a0a0a0a0a0a0a0a0" "53860b7495ca94f73507ecdd6e7f229f");
}

TEST(AudioSeal, RoundTripsEverySizeAroundTheChunkBoundaries)
{
    constexpr uint32_t chunk = 16;
    // size, records expected
    const std::pair<qsizetype, qsizetype> cases[] = {{0, 1}, {1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {53, 4}};
    for (const auto& [size, records] : cases) {
        SCOPED_TRACE(size);
        const QByteArray plain = randomBytes(size);
        const QByteArray box = sealed(plain, chunk);
        EXPECT_EQ(box.size(), AudioSeal::headerSize + records * 28 + size);
        const auto opened = openBoth(box, kKey);
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(*opened, plain);
    }
    // Nonces are fresh: the same plaintext never seals to the same bytes.
    EXPECT_NE(sealed("same", chunk), sealed("same", chunk));
    // The standard chunk size with several records.
    const QByteArray big = randomBytes(2 * AudioSeal::standardChunkSize + 7);
    EXPECT_EQ(*AudioSeal::open(sealed(big, AudioSeal::standardChunkSize), kKey), big);
}

TEST(AudioSeal, RefusesEveryFlippedBit)
{
    const QByteArray box = sealed("meeting audio", 4); // four records, the last one short
    for (qsizetype byte = 0; byte < box.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = box;
            damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
            const auto error = sealErrorOf(damaged);
            ASSERT_TRUE(error.has_value()) << "byte " << byte << " bit " << bit;
            // A flip in the chunk size is refused either way: as damage or by the authentication.
            if (byte < 4) {
                EXPECT_EQ(*error, SealError::malformed) << byte;
            } else if (byte == 4) {
                EXPECT_EQ(*error, SealError::unsupportedVersion);
            } else if (byte >= AudioSeal::headerSize) {
                EXPECT_EQ(*error, SealError::undecryptable) << byte;
            }
        }
    }
}

TEST(AudioSeal, RefusesCutExtendedAndReorderedFiles)
{
    const QByteArray box = sealed("0123456789ab", 4); // three full records, the last marked last
    for (qsizetype length = 0; length < box.size(); ++length) {
        const auto error = sealErrorOf(box.left(length));
        ASSERT_TRUE(error.has_value()) << length;
        // A cut inside the header, or one that leaves less than a record's 28 fixed bytes, is
        // damage; a cut after a full record leaves a record sealed as not-last in the last place.
        const qsizetype rest = (length - 9) % 32;
        const bool damaged = length <= 9 || (rest > 0 && rest < 28);
        EXPECT_EQ(*error, damaged ? SealError::malformed : SealError::undecryptable) << length;
    }
    EXPECT_EQ(sealErrorOf(box + QByteArray(1, '\0')), SealError::undecryptable);
    EXPECT_EQ(sealErrorOf(box + box.mid(9, 32)), SealError::undecryptable);
    const QByteArray swapped = box.left(9) + box.mid(41, 32) + box.mid(9, 32) + box.mid(73);
    EXPECT_EQ(sealErrorOf(swapped), SealError::undecryptable);

    // A short last record followed by junk: the junk is read as part of that record.
    const QByteArray shortLast = sealed("0123456", 4);
    EXPECT_EQ(sealErrorOf(shortLast + "x"), SealError::undecryptable);
}

TEST(AudioSeal, ManyRecordsSealAndOpenInRunsAsOnePassWould)
{
    // 65 records of 4 bytes: large enough that seal() and open() share the records out among
    // threads, each run with its own cipher.
    const QByteArray plain = randomBytes(64 * 4 + 3);
    const auto box = sealBoth(plain, kKey, 4, 0x10); // nonces drawn in record order, as streamed
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(*openBoth(*box, kKey), plain);

    constexpr qsizetype record = 4 + 28;
    const auto recordStart = [](qsizetype index) { return AudioSeal::headerSize + index * record; };
    // A flipped bit in any record, early or late, is the same error as in a single pass.
    for (const qsizetype index : {qsizetype(0), qsizetype(31), qsizetype(63), qsizetype(64)}) {
        QByteArray damaged = *box;
        damaged[recordStart(index) + 14] = static_cast<char>(damaged[recordStart(index) + 14] ^ 0x01);
        EXPECT_EQ(sealErrorOf(damaged), SealError::undecryptable) << index;
    }
    // A remainder too short for a record is damage, once the records before it opened; a failing
    // record before it wins; a cut after a full record leaves a record not marked last.
    const QByteArray cutShort = box->left(recordStart(64) + 5);
    EXPECT_EQ(sealErrorOf(cutShort), SealError::malformed);
    QByteArray cutAndFlipped = cutShort;
    cutAndFlipped[recordStart(40) + 14] = static_cast<char>(cutAndFlipped[recordStart(40) + 14] ^ 0x01);
    EXPECT_EQ(sealErrorOf(cutAndFlipped), SealError::undecryptable);
    EXPECT_EQ(sealErrorOf(box->left(recordStart(50))), SealError::undecryptable);
}

TEST(AudioSeal, ChecksTheHeaderInOrder)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<SealError> error;
    };
    const QByteArray record = sealed("", 1).mid(9); // 28 bytes, any record will do for the header checks
    const Case cases[] = {
        {"empty", {}, SealError::malformed},
        {"five bytes", QByteArray("NLTA\x01", 5), SealError::malformed},
        {"wrong magic", "NLTB" + sealed("", 1).mid(4), SealError::malformed},
        {"version 2 before the chunk size", header(2, 0) + record, SealError::unsupportedVersion},
        {"version 0", header(0, 16) + record, SealError::unsupportedVersion},
        {"chunk size 0", header(1, 0) + record, SealError::malformed},
        {"chunk size 16 MiB + 1", header(1, 16777217) + record, SealError::malformed},
        {"header only", header(1, 16), SealError::malformed},
        {"record shorter than 28 bytes", header(1, 16) + record.left(27), SealError::malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sealErrorOf(c.bytes), c.error) << c.name;

    // The largest chunk size a reader accepts.
    const QByteArray large = sealed("fits", AudioSeal::maxReadableChunkSize);
    EXPECT_EQ(*AudioSeal::open(large, kKey), "fits");
}

TEST(AudioSeal, RefusesAnotherKeyWithTheDecryptSentence)
{
    const auto opened = AudioSeal::open(sealed("secret", 1024), keyOf(1));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), FilesError(SealError::undecryptable));
    EXPECT_EQ(opened.error().description(), "The recording's audio can't be decrypted.");
    EXPECT_EQ(FilesError(SealError::malformed).description(), "The recording's audio file is damaged.");
    EXPECT_EQ(FilesError(SealError::unsupportedVersion).description(),
              "The recording's audio was saved by a newer version of Nalto.");
}

class SealedFiles : public testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::freshDir();
        plain = dir + "/mic.caf";
        dest = dir + "/mic.nlta";
        content = randomBytes(3 * 1000 + 11);
        writeFile(plain, content);
    }
    QString dir, plain, dest;
    QByteArray content;
};

TEST_F(SealedFiles, SealsPrivatelyThroughAWorkingFileAndOpensBack)
{
    writeFile(dest + ".partial", "left over by a crash");
    const mode_t previous = ::umask(0);
    const auto result = AudioSeal::sealFile(plain, dest, kKey, 1000);
    ::umask(previous);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
    EXPECT_EQ(modeOf(dest), 0600);
    EXPECT_EQ(entries(dir), QStringList({"mic.caf", "mic.nlta"}));
    EXPECT_EQ(*AudioSeal::open(readFile(dest), kKey), content);

    const QString scratch = testsupport::freshDir();
    const QString copy = scratch + "/ID-mic.caf";
    writeFile(copy, "an older copy");
    ASSERT_TRUE(AudioSeal::unsealFile(dest, copy, kKey).ok());
    EXPECT_EQ(readFile(copy), content);
    EXPECT_EQ(modeOf(copy), 0600);
    EXPECT_EQ(entries(scratch), QStringList({"ID-mic.caf"}));
}

TEST_F(SealedFiles, AFailedSealingOrOpeningLeavesTheDestinationAsItWas)
{
    writeFile(dest, "the earlier sealed file");
    // The plain file is gone: the file system's error, unchanged.
    const auto missing = AudioSeal::sealFile(dir + "/gone.caf", dest, kKey, 1000);
    ASSERT_FALSE(missing.ok());
    ASSERT_NE(missing.error().as<FileError>(), nullptr);
    EXPECT_EQ(missing.error().as<FileError>()->code, ENOENT);
    // No room for the working file: the write error names the working file.
    const auto noFolder = AudioSeal::sealFile(plain, dir + "/missing/mic.nlta", kKey, 1000);
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().as<FileError>()->path, dir + "/missing/mic.nlta.partial");
    EXPECT_EQ(readFile(dest), "the earlier sealed file");

    // Opening with another key: the destination keeps its old content and no working file stays.
    ASSERT_TRUE(AudioSeal::sealFile(plain, dir + "/remote.nlta", kKey, 1000).ok());
    const QString copy = dir + "/copy.caf";
    writeFile(copy, "older copy");
    const auto wrongKey = AudioSeal::unsealFile(dir + "/remote.nlta", copy, keyOf(7));
    ASSERT_FALSE(wrongKey.ok());
    EXPECT_EQ(wrongKey.error(), FilesError(SealError::undecryptable));
    EXPECT_EQ(readFile(copy), "older copy");
    EXPECT_EQ(entries(dir), QStringList({"copy.caf", "mic.caf", "mic.nlta", "remote.nlta"}));
}

TEST_F(SealedFiles, ReplacesTheDestinationOnlyAfterTheReadBackAndInOneRename)
{
    // The destination holds an earlier sealed track; each case makes one late step fail.
    const QByteArray earlier = sealed(randomBytes(2500), 1000);
    struct Case {
        const char* name;
        bool failVerify;
        bool failRename;
        FilesError error;
    };
    const Case cases[] = {
        {"the read-back fails", true, false, FilesError(SealError::undecryptable)},
        {"the rename fails", false, true, FilesError(FileError{"moved", dest, EIO})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dest, earlier);
        int verifies = 0, renames = 0;
        AudioSeal::FileSteps steps;
        steps.verify = [&](const AudioSeal::Key& key, int fd) -> AudioSeal::Status {
            ++verifies;
            // The whole working file is written and the destination not yet touched.
            EXPECT_EQ(readFile(dest), earlier);
            const AudioSeal::Status real = AudioSeal::verify(key, fd);
            EXPECT_TRUE(real.ok());
            if (c.failVerify)
                return brisko::fail(SealError::undecryptable);
            return real;
        };
        steps.rename = [&](const char* from, const char* to) {
            ++renames;
            EXPECT_EQ(QFile::decodeName(from), dest + ".partial");
            EXPECT_EQ(readFile(dest), earlier);
            if (c.failRename) {
                errno = EIO;
                return -1;
            }
            return ::rename(from, to);
        };
        const auto result = AudioSeal::sealFile(plain, dest, kKey, 1000, steps);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(verifies, 1);
        EXPECT_EQ(renames, c.failVerify ? 0 : 1);
        EXPECT_EQ(readFile(dest), earlier);
        EXPECT_EQ(entries(dir), QStringList({"mic.caf", "mic.nlta"}));
    }
}

TEST_F(SealedFiles, VerifiesAnOpenHandle)
{
    ASSERT_TRUE(AudioSeal::sealFile(plain, dest, kKey, 1000).ok());
    for (const auto& [key, ok] : {std::pair{kKey, true}, std::pair{keyOf(3), false}}) {
        QFile file(dest);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(AudioSeal::verify(key, file.handle()).ok(), ok);
    }
}

TEST_F(SealedFiles, SealsAFileInTheLayoutTheReadersOpenAcrossEveryBatchBoundary)
{
    // A file is sealed in batches of at most 1,024 records, three batches in use at a time: small
    // chunks cross batch boundaries within a few kilobytes.
    const struct {
        uint32_t chunk;
        qsizetype size;
    } cases[] = {{4, 0},        {4, 3},        {4, 4096},         {4, 4097},          {4, 3 * 4096},
                 {4, 4 * 4096 + 5}, {4, 7 * 4096 + 1}, {1000, 3011}, {1000, 2 * 1024 * 1000 + 999},
                 {AudioSeal::standardChunkSize, 3 * qsizetype(AudioSeal::standardChunkSize) + 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunk << " × " << c.size);
        const QByteArray plainBytes = randomBytes(c.size);
        writeFile(plain, plainBytes);
        ASSERT_TRUE(AudioSeal::sealFile(plain, dest, kKey, c.chunk).ok());
        const QByteArray box = readFile(dest);
        const qsizetype records = std::max<qsizetype>(1, (c.size + c.chunk - 1) / c.chunk);
        EXPECT_EQ(box.size(), AudioSeal::headerSize + c.size + records * 28);
        EXPECT_EQ(box.left(AudioSeal::headerSize), AudioSeal::header(c.chunk));
        // Every record numbered in order and only the last one marked last, or these fail.
        const auto opened = openBoth(box, kKey);
        ASSERT_TRUE(opened.ok()) << qPrintable(opened.error().description());
        EXPECT_EQ(*opened, plainBytes);
    }
    EXPECT_EQ(entries(dir), QStringList({"mic.caf", "mic.nlta"}));
}

TEST_F(SealedFiles, VerifyingAFileGivesTheErrorsOfReadingItAsAStream)
{
    // 26 records of 4 bytes, enough for the records to be shared out among threads.
    const QByteArray box = sealed(randomBytes(101), 4);
    std::vector<std::pair<std::string, QByteArray>> variants;
    // Cuts inside the header and the first record, and around the ends of a middle and the last records.
    std::vector<qsizetype> cuts;
    for (qsizetype length = 0; length <= 9 + 32 + 1; ++length)
        cuts.push_back(length);
    for (const qsizetype record : {13, 24, 25}) {
        for (const qsizetype within : {0, 1, 27, 28, 31})
            cuts.push_back(9 + record * 32 + within);
    }
    for (const qsizetype length : cuts) {
        if (length < box.size())
            variants.emplace_back("cut to " + std::to_string(length), box.left(length));
    }
    for (const qsizetype at : {qsizetype(3), qsizetype(4), qsizetype(8), qsizetype(9 + 5 * 32 + 20),
                               qsizetype(9 + 20 * 32), box.size() - 1}) {
        QByteArray flipped = box;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        variants.emplace_back("flipped at " + std::to_string(at), flipped);
    }
    for (const qsizetype extra : {1, 27, 28, 40})
        variants.emplace_back("extended by " + std::to_string(extra), box + QByteArray(extra, 'x'));
    variants.emplace_back("whole", box);
    for (const auto& [key, keyName] : {std::pair{kKey, "its key"}, std::pair{keyOf(9), "another key"}}) {
        for (const auto& [name, bytes] : variants) {
            if (key != kKey && name != "whole" && name != "cut to 41")
                continue;
            SCOPED_TRACE(name + " with " + keyName);
            writeFile(dest, bytes);
            QFile file(dest);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const AudioSeal::Status verified = AudioSeal::verify(key, file.handle());
            const AudioSeal::Status streamed =
                AudioSeal::readChunks(key, sourceOf(bytes), [](const QByteArray&) -> AudioSeal::Status { return {}; });
            ASSERT_EQ(verified.ok(), streamed.ok());
            if (!streamed.ok())
                EXPECT_EQ(verified.error(), streamed.error());
        }
    }
}

TEST_F(SealedFiles, AReaderReadsAnyRangeInPlace)
{
    ASSERT_TRUE(AudioSeal::sealFile(plain, dest, kKey, 1000).ok()); // records of 1000, 1000, 1000, 11
    const auto reader = AudioSeal::Reader::open(dest, kKey);
    ASSERT_TRUE(reader.ok()) << qPrintable(reader.error().description());
    EXPECT_EQ((*reader)->size(), content.size());

    // In no particular order: within a record, across records, into the short last one, past the end.
    const struct {
        qint64 offset, count;
    } cases[] = {{2500, 600}, {0, 3011}, {999, 2}, {1000, 1000}, {3000, 11}, {0, 1}, {2999, 50},
                 {3011, 10}, {5000, 1}, {10, 0}, {1, 3009}};
    for (const auto& c : cases) {
        QByteArray out(c.count, '\0');
        const auto got = (*reader)->read(c.offset, out.data(), c.count);
        ASSERT_TRUE(got.ok()) << c.offset;
        EXPECT_EQ(out.left(*got), content.mid(c.offset, c.count)) << c.offset << "+" << c.count;
    }
    EXPECT_EQ(entries(dir), QStringList({"mic.caf", "mic.nlta"}));

    writeFile(plain, {});
    ASSERT_TRUE(AudioSeal::sealFile(plain, dest, kKey, 1000).ok());
    const auto empty = AudioSeal::Reader::open(dest, kKey);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ((*empty)->size(), 0);
}

TEST_F(SealedFiles, AReaderRefusesCutForeignAndAlteredFiles)
{
    const QByteArray box = sealed("0123456789ab", 4); // three full records, the last marked last
    // A cut is found when the reader opens, with the errors a whole opening gives.
    for (qsizetype length = 0; length <= box.size(); ++length) {
        writeFile(dest, box.left(length));
        const auto reader = AudioSeal::Reader::open(dest, kKey);
        if (length == box.size()) {
            EXPECT_TRUE(reader.ok());
            continue;
        }
        ASSERT_FALSE(reader.ok()) << length;
        const qsizetype rest = (length - 9) % 32;
        const bool damaged = length <= 9 || (rest > 0 && rest < 28);
        EXPECT_EQ(reader.error(), FilesError(damaged ? SealError::malformed : SealError::undecryptable)) << length;
    }
    EXPECT_EQ(AudioSeal::Reader::open(dest, keyOf(3)).error(), FilesError(SealError::undecryptable));
    EXPECT_EQ(AudioSeal::Reader::open(dir + "/gone.nlta", kKey).error(),
              FilesError(FileError{"opened", dir + "/gone.nlta", ENOENT}));

    // An altered record in the middle fails when a read reaches it, and only then.
    QByteArray altered = box;
    altered[9 + 32 + 14] = char(altered[9 + 32 + 14] ^ 1);
    writeFile(dest, altered);
    const auto reader = AudioSeal::Reader::open(dest, kKey);
    ASSERT_TRUE(reader.ok());
    char out[12];
    ASSERT_TRUE((*reader)->read(0, out, 4).ok());
    EXPECT_EQ(QByteArray(out, 4), "0123");
    ASSERT_TRUE((*reader)->read(8, out, 4).ok());
    EXPECT_EQ(QByteArray(out, 4), "89ab");
    EXPECT_EQ((*reader)->read(2, out, 8).error(), FilesError(SealError::undecryptable));
}
