#include "nalto/attachments/attachment_reader.h"
#include "nalto/attachments/session_attachments.h"

#include "attachment_fixtures.h"
#include "test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace SA = SessionAttachments;

namespace {

AudioSeal::Key testKey()
{
    AudioSeal::Key key;
    key.bytes.fill(7);
    return key;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1, int compression = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (compression >= 0)
        writer.setCompression(compression);
    EXPECT_TRUE(writer.write(image));
    return out;
}

uint32_t crc32(const QByteArray& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG header claiming a size, with no pixel data: enough for the size to be read.
QByteArray pngClaiming(uint32_t w, uint32_t h)
{
    QByteArray ihdr("IHDR");
    QByteArray fields(13, 0);
    qToBigEndian(w, fields.data());
    qToBigEndian(h, fields.data() + 4);
    fields[8] = 8;
    fields[9] = 2;
    ihdr += fields;
    QByteArray len(4, 0), crc(4, 0);
    qToBigEndian(uint32_t(13), len.data());
    qToBigEndian(crc32(ihdr), crc.data());
    QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9c", 2);
    QByteArray idatLen(4, 0), idatCrc(4, 0);
    qToBigEndian(uint32_t(2), idatLen.data());
    qToBigEndian(crc32(idat), idatCrc.data());
    QByteArray iend("IEND");
    QByteArray iendCrc(4, 0);
    qToBigEndian(crc32(iend), iendCrc.data());
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + len + ihdr + crc + idatLen + idat + idatCrc + QByteArray(4, 0) + iend
        + iendCrc;
}

struct Stage {
    QString dir = testsupport::freshDir();
    QString attachments = dir + "/Attachments";
    QUuid session = QUuid::createUuid();

    SA::Candidate candidate(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        auto c = SA::candidate(path);
        EXPECT_TRUE(std::holds_alternative<SA::Candidate>(c)) << name.toStdString();
        return std::get<SA::Candidate>(c);
    }
    brisko::Result<SA::Stored, AttachmentFailure> store(const QString& name, const QByteArray& bytes,
                                                         QUuid id = QUuid::createUuid())
    {
        return SA::store(candidate(name, bytes), bytes, id, session, attachments, testKey());
    }
    QString file(const QUuid& id, SA::FileRole role) const { return SA::fileURL(id, session, attachments, role); }
    QByteArray opened(const QUuid& id, SA::FileRole role) const
    {
        QFile f(file(id, role));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file(id, role).toStdString();
        auto plain = AudioSeal::open(f.readAll(), testKey());
        EXPECT_TRUE(plain.ok());
        return plain.ok() ? *plain : QByteArray();
    }
    QStringList names() const
    {
        return QDir(SA::meetingFolder(session, attachments)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

QSize imageSize(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image.size();
}

int modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 07777);
}

} // namespace

TEST(AttachmentStorage, LargeJpegKeptWithAnAiImageAndThumbnail)
{
    Stage stage;
    const QByteArray jpeg = encoded(fixtures::smoothImage(4000, 3000), "jpeg", 95);
    const QUuid id = QUuid::createUuid();
    auto stored = stage.store("photo.jpg", jpeg, id);
    ASSERT_TRUE(stored.ok()) << stored.error().message().toStdString();
    EXPECT_EQ(stored->id, id);
    EXPECT_EQ(stored->fileName, "photo.jpg");
    EXPECT_EQ(stored->typeIdentifier, "public.jpeg");
    EXPECT_EQ(stored->kind, AttachmentKind::Image);
    EXPECT_EQ(stored->byteCount, jpeg.size());
    EXPECT_EQ(stored->sha256, SA::sha256Hex(jpeg));
    EXPECT_FALSE(stored->wasDownscaled);
    EXPECT_TRUE(stored->hasMCPImage);
    EXPECT_EQ(stored->pixelWidth, 4000);
    EXPECT_EQ(stored->pixelHeight, 3000);
    EXPECT_FALSE(stored->pageCount);

    EXPECT_EQ(stage.opened(id, SA::FileRole::Copy), jpeg);
    const QByteArray ai = stage.opened(id, SA::FileRole::Mcp);
    EXPECT_LE(ai.size(), SA::aiImageBytes);
    EXPECT_EQ(imageSize(ai), QSize(2236, 1677));
    EXPECT_EQ(imageSize(stage.opened(id, SA::FileRole::Thumb)), QSize(512, 384));

    const QStringList expected{SA::fileName(id, SA::FileRole::Copy), SA::fileName(id, SA::FileRole::Mcp),
                               SA::fileName(id, SA::FileRole::Thumb)};
    const QStringList names = stage.names();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(modeOf(SA::meetingFolder(stage.session, stage.attachments)), 0700);
    EXPECT_EQ(modeOf(stage.file(id, SA::FileRole::Copy)), 0600);
}

TEST(AttachmentStorage, WhenImagesGetAnAiImage)
{
    Stage stage;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ai;
        QSize aiSize;
    } cases[] = {
        {"small.png", encoded(fixtures::smoothImage(800, 600), "png"), false, {}},
        {"small.tiff", encoded(fixtures::smoothImage(800, 600), "tiff"), true, {800, 600}},
        {"wide.png", encoded(QImage(3000, 1000, QImage::Format_RGB32), "png"), true, {2576, 858}},
    };
    for (Case& c : cases) {
        const QUuid id = QUuid::createUuid();
        auto stored = stage.store(c.name, c.bytes, id);
        ASSERT_TRUE(stored.ok()) << c.name;
        EXPECT_EQ(stored->hasMCPImage, c.ai) << c.name;
        EXPECT_EQ(QFile::exists(stage.file(id, SA::FileRole::Mcp)), c.ai) << c.name;
        if (c.ai) {
            const QByteArray ai = stage.opened(id, SA::FileRole::Mcp);
            EXPECT_TRUE(ai.startsWith("\x89PNG")) << c.name;
            EXPECT_EQ(imageSize(ai), c.aiSize) << c.name;
        }
    }
}

TEST(AttachmentStorage, HugePngBecomesASmallerJpeg)
{
    Stage stage;
    // Stored without compression, a plain picture makes a PNG past the limit cheaply.
    const QByteArray png = encoded(fixtures::smoothImage(3000, 3000), "png", -1, 0);
    ASSERT_GT(png.size(), 25'000'000);
    const QUuid id = QUuid::createUuid();
    auto stored = stage.store("scan.png", png, id);
    ASSERT_TRUE(stored.ok()) << stored.error().message().toStdString();
    EXPECT_TRUE(stored->wasDownscaled);
    EXPECT_EQ(stored->fileName, "scan.jpeg");
    EXPECT_EQ(stored->typeIdentifier, "public.jpeg");
    EXPECT_EQ(stored->sha256, SA::sha256Hex(png));
    const QByteArray copy = stage.opened(id, SA::FileRole::Copy);
    EXPECT_TRUE(copy.startsWith("\xFF\xD8"));
    EXPECT_EQ(stored->byteCount, copy.size());
    EXPECT_LE(copy.size(), 25'000'000);
    EXPECT_EQ(stored->pixelWidth, 3000);
    EXPECT_TRUE(stored->hasMCPImage);
}

TEST(AttachmentStorage, RefusedImagesLeaveNothing)
{
    Stage stage;
    auto fake = stage.store("fake.png", "these bytes are no picture");
    ASSERT_FALSE(fake.ok());
    EXPECT_EQ(fake.error().rejection, AttachmentRejection::unreadable("fake.png"));

    Stage other;
    auto exact = other.store("exact.png", pngClaiming(10'000, 10'000));
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->pixelWidth, 10'000);
    auto over = stage.store("over.png", pngClaiming(10'001, 10'000));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().rejection, AttachmentRejection::tooManyPixels("over.png"));
    EXPECT_EQ(over.error().message(), "“over.png” is too large an image to attach: over 100 megapixels.");
    EXPECT_TRUE(stage.names().isEmpty()) << stage.names().join(",").toStdString();
}

TEST(AttachmentStorage, PdfsVideosAndOtherFiles)
{
    Stage stage;
    std::vector<fixtures::PdfPage> pages(12, fixtures::PdfPage{"page"});
    const QUuid pdfId = QUuid::createUuid();
    auto pdf = stage.store("deck.pdf", fixtures::makePdf(pages), pdfId);
    ASSERT_TRUE(pdf.ok());
    EXPECT_EQ(pdf->pageCount, 12);
    EXPECT_FALSE(pdf->pixelWidth);
    EXPECT_FALSE(pdf->hasMCPImage);
    EXPECT_TRUE(QFile::exists(stage.file(pdfId, SA::FileRole::Thumb)));

    auto broken = stage.store("broken.pdf", "%PDF-1.7 nothing more");
    ASSERT_TRUE(broken.ok());
    EXPECT_FALSE(broken->pageCount);

    const QByteArray video = fixtures::makeVideo(320, 180, 90, stage.dir + "/source.mp4");
    auto clip = stage.store("clip.mp4", video);
    ASSERT_TRUE(clip.ok());
    EXPECT_EQ(clip->pixelWidth, 180);
    EXPECT_EQ(clip->pixelHeight, 320);
    EXPECT_EQ(clip->typeIdentifier, "public.mpeg-4");

    auto sheet = stage.store("numbers.xlsx", "PK not really a spreadsheet");
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet->kind, AttachmentKind::Spreadsheet);
    EXPECT_FALSE(QFile::exists(stage.file(sheet->id, SA::FileRole::Thumb)));
}

TEST(AttachmentStorage, FailedWriteRollsBackAndSealedWritesAreAtomic)
{
    Stage stage;
    const QUuid id = QUuid::createUuid();
    // The thumbnail cannot be written: a folder holds its name.
    ASSERT_TRUE(QDir().mkpath(stage.file(id, SA::FileRole::Thumb) + "/blocker"));
    auto stored = stage.store("wide.png", encoded(fixtures::smoothImage(3000, 1000), "png"), id);
    ASSERT_FALSE(stored.ok());
    EXPECT_FALSE(stored.error().rejection);
    EXPECT_FALSE(QFile::exists(stage.file(id, SA::FileRole::Copy)));
    EXPECT_FALSE(QFile::exists(stage.file(id, SA::FileRole::Mcp)));

    // Without folder creation, a meeting folder that is gone stays gone.
    const QString gone = stage.dir + "/Attachments/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/x.record.nlta";
    auto refused = SA::writeSealed("sealed", gone, false);
    ASSERT_FALSE(refused.ok());
    ASSERT_TRUE(refused.error().as<FileError>());
    EXPECT_EQ(refused.error().as<FileError>()->code, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(gone).absolutePath()));

    // A stale working file is replaced, and an existing file is replaced whole.
    const QString target = stage.dir + "/Attachments/a.nlta";
    QDir().mkpath(stage.dir + "/Attachments");
    QFile stale(target + ".partial");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(1000, 'x'));
    stale.close();
    ASSERT_TRUE(SA::writeSealed("first version", target, false).ok());
    ASSERT_TRUE(SA::writeSealed("second", target, false).ok());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "second");
    EXPECT_FALSE(QFile::exists(target + ".partial"));
    EXPECT_EQ(modeOf(target), 0600);
}

TEST(AttachmentStorage, ReducedCopiesAndTheirNames)
{
    // A HEIC photo is reduced to a HEIC copy; the halving stops at a 64-pixel edge.
    auto source = ImageFiles::makeSource(encoded(fixtures::smoothImage(1200, 900), "png"));
    ASSERT_TRUE(source);
    auto heic = SA::fitImage(*source, std::numeric_limits<double>::infinity(), 40'000'000, 25'000'000, std::nullopt,
                             platform::UniformType::heic());
    ASSERT_TRUE(heic);
    EXPECT_EQ(heic->type, platform::UniformType::heic());
    EXPECT_EQ(QSize(heic->width, heic->height), QSize(1200, 900));
    EXPECT_EQ(ImageFiles::makeSource(heic->bytes)->type, platform::UniformType::heic());
    auto halved = SA::fitImage(*source, 2576, 3'750'000, 4'000, platform::UniformType::png(), platform::UniformType::jpeg());
    ASSERT_TRUE(halved);
    EXPECT_LT(halved->width, 1200);
    EXPECT_LE(halved->bytes.size(), 4'000);
    EXPECT_FALSE(SA::fitImage(*source, 2576, 3'750'000, 10, platform::UniformType::png(), platform::UniformType::jpeg()));

    EXPECT_EQ(SA::nameWithExtension("photo.png", platform::UniformType::jpeg()), "photo.jpeg");
    EXPECT_EQ(SA::nameWithExtension("IMG_1.HEIC", platform::UniformType::heic()), "IMG_1.heic");
    EXPECT_EQ(SA::nameWithExtension("noext", platform::UniformType::jpeg()), "noext.jpeg");
}

TEST(AttachmentBatch, OrderLimitsAndDuplicates)
{
    Stage stage;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(stage.dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return stage.dir + "/" + name;
    };
    const QByteArray photo = encoded(fixtures::smoothImage(64, 48), "png");
    const QString a = write("a.png", photo);
    const QString b = write("b.png", photo); // the same bytes under another name
    const QString c = write("c.txt", "notes");
    const QString d = write("d.txt", "more notes");
    const QString zip = write("e.zip", "PK");
    auto key = [] { return brisko::Result<AudioSeal::Key, KeyError>(testKey()); };

    // One free place left: the first accepted file takes it, later ones find the meeting full.
    auto full = SA::attachBatch({{c, "c.txt"}, {zip, "e.zip"}, {d, "d.txt"}, {a, "a.png"}}, stage.session, 1, {},
                                stage.attachments, key);
    ASSERT_EQ(full.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<SA::Stored>(full[0]));
    EXPECT_EQ(std::get<AttachmentRejection>(full[1]), AttachmentRejection::unsupported("e.zip"));
    EXPECT_EQ(std::get<AttachmentRejection>(full[2]), AttachmentRejection::full());
    EXPECT_EQ(std::get<AttachmentRejection>(full[3]).message(), "This meeting already has 50 attachments, the most it can keep.");

    // The same photo twice in one batch is stored once; one already stored is a duplicate too.
    auto twice = SA::attachBatch({{a, "Photo\n.png"}, {b, "b.png"}}, stage.session, 10, {}, stage.attachments, key);
    ASSERT_EQ(twice.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<SA::Stored>(twice[0]));
    EXPECT_EQ(std::get<SA::Stored>(twice[0]).fileName, "Photo .png");
    EXPECT_EQ(std::get<AttachmentRejection>(twice[1]).message(), "“b.png” is already attached to this meeting.");
    auto again = SA::attachBatch({{b, "b.png"}}, stage.session, 10, {SA::sha256Hex(photo)}, stage.attachments, key);
    EXPECT_EQ(std::get<AttachmentRejection>(again[0]), AttachmentRejection::duplicate("b.png"));

    // A store that fails does not make the identical next file a duplicate.
    int calls = 0;
    auto failingOnce = [&](const SA::Candidate& cand, const QByteArray& bytes, const QUuid& id, const QUuid& s,
                           const QString& folder, const AudioSeal::Key& k) -> brisko::Result<SA::Stored, AttachmentFailure> {
        if (calls++ == 0)
            return brisko::fail(AttachmentFailure::other("The disk is full."));
        return SA::store(cand, bytes, id, s, folder, k);
    };
    auto retried = SA::attachBatch({{a, "a.png"}, {b, "b.png"}}, stage.session, 10, {}, stage.attachments, key, failingOnce);
    EXPECT_EQ(std::get<AttachmentRejection>(retried[0]).message(), "Nalto couldn't attach “a.png”: The disk is full.");
    EXPECT_TRUE(std::holds_alternative<SA::Stored>(retried[1]));

    // Without a key nothing is attached.
    auto noKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(brisko::fail(KeyError::keychain(-25308))); };
    auto locked = SA::attachBatch({{a, "a.png"}, {zip, "e.zip"}}, stage.session, 10, {}, stage.attachments, noKey);
    EXPECT_EQ(std::get<AttachmentRejection>(locked[0]).message(),
              "Nalto couldn't attach “a.png”: The keyring couldn't be read (-25308).");
    EXPECT_EQ(std::get<AttachmentRejection>(locked[1]).kind, AttachmentRejection::Case::Failed);
}
