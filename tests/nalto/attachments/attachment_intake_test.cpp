#include "nalto/attachments/session_attachments.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace SA = SessionAttachments;

namespace {

QString makeFile(const QString& dir, const QString& name, int64_t size, const QByteArray& content = {})
{
    const QString path = dir + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    if (size > content.size()) {
        EXPECT_TRUE(f.resize(size)); // sparse: sizes are what matter here
    }
    return path;
}

AttachmentRejection rejectionOf(const std::variant<SA::Candidate, AttachmentRejection>& r)
{
    EXPECT_TRUE(std::holds_alternative<AttachmentRejection>(r));
    return std::holds_alternative<AttachmentRejection>(r) ? std::get<AttachmentRejection>(r)
                                                          : AttachmentRejection::full();
}

} // namespace

TEST(AttachmentIntake, RefusesWhatItCannotAttachWithTheirSentences)
{
    const QString dir = testsupport::freshDir();
    QDir(dir).mkdir("Budget.numbers");
    QDir(dir).mkdir("Slides.key");
    QDir(dir).mkdir("Photos");
    QDir(dir).mkdir("Archive.zip");
    makeFile(dir, "big.pdf", 25'000'001);
    makeFile(dir, "big.zip", 30'000'000);
    makeFile(dir, "huge.png", 100'000'001);
    makeFile(dir, "real.txt", 10, "0123456789");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.txt").constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/real.txt").constData(),
                        QFile::encodeName(dir + "/link.txt").constData()), 0);

    const std::pair<const char*, const char*> cases[] = {
        {"Budget.numbers",
         "“Budget.numbers” is saved as a package. In Numbers choose File › Advanced › Change File Type › Single File, "
         "or export it as PDF, then attach it again."},
        {"Slides.key", "“Slides.key” is saved as a package. In Keynote choose File › Advanced › Change File Type › "
                       "Single File, or export it as PDF, then attach it again."},
        {"Photos", "“Photos” is a folder. Nalto attaches files only."},
        {"Archive.zip", "“Archive.zip” is a folder. Nalto attaches files only."},
        {"big.pdf", "“big.pdf” is 25 MB. Attachments can be up to 25 MB."},
        {"big.zip", "Nalto can't attach “big.zip”: it attaches images, videos, PDFs, text and office documents."},
        {"huge.png", "“huge.png” is 100 MB. Images can be up to 100 MB; Nalto keeps a smaller copy of those over 25 MB."},
        {"pipe.txt", "Nalto couldn't read “pipe.txt”."},
        {"link.txt", "Nalto couldn't read “link.txt”."},
        {"missing.txt", "Nalto couldn't read “missing.txt”."},
    };
    for (const auto& [name, sentence] : cases)
        EXPECT_EQ(rejectionOf(SA::candidate(dir + "/" + name)).message(), QString::fromUtf8(sentence)) << name;

    EXPECT_EQ(rejectionOf(SA::candidate(dir + "/big.pdf")), AttachmentRejection::tooLarge("big.pdf", 25'000'001, 25'000'000));
    EXPECT_EQ(rejectionOf(SA::candidate("/dev/null", QString("null.txt"))), AttachmentRejection::unreadable("null.txt"));
}

TEST(AttachmentIntake, LimitsAreInclusiveAndPerKind)
{
    const QString dir = testsupport::freshDir();
    const QString pdf = makeFile(dir, "exact.pdf", 25'000'000, "%PDF-1.4");
    const QString png = makeFile(dir, "exact.png", 100'000'000);
    const QString empty = makeFile(dir, "empty.txt", 0);

    auto c = SA::candidate(pdf, QString("Shown Name.pdf"));
    ASSERT_TRUE(std::holds_alternative<SA::Candidate>(c));
    const SA::Candidate candidate = std::get<SA::Candidate>(c);
    EXPECT_EQ(candidate.name, "Shown Name.pdf");
    EXPECT_EQ(candidate.kind, AttachmentKind::Pdf);
    EXPECT_EQ(candidate.type->identifier(), "com.adobe.pdf");
    EXPECT_EQ(candidate.bytes, 25'000'000);
    auto bytes = SA::read(candidate);
    ASSERT_TRUE(bytes.ok()) << qPrintable(bytes.error().message());
    EXPECT_EQ(bytes->size(), 25'000'000);
    EXPECT_TRUE(bytes->startsWith("%PDF-1.4"));

    auto image = SA::candidate(png);
    ASSERT_TRUE(std::holds_alternative<SA::Candidate>(image));
    EXPECT_EQ(std::get<SA::Candidate>(image).kind, AttachmentKind::Image);

    auto e = SA::candidate(empty);
    ASSERT_TRUE(std::holds_alternative<SA::Candidate>(e));
    auto emptyBytes = SA::read(std::get<SA::Candidate>(e));
    ASSERT_TRUE(emptyBytes.ok());
    EXPECT_TRUE(emptyBytes->isEmpty());
}

TEST(AttachmentIntake, ReadHoldsTheFileToItsLimitAfterExamination)
{
    const QString dir = testsupport::freshDir();
    const QString path = makeFile(dir, "notes.txt", 100, QByteArray(100, 'a'));
    auto c = SA::candidate(path);
    ASSERT_TRUE(std::holds_alternative<SA::Candidate>(c));
    const SA::Candidate candidate = std::get<SA::Candidate>(c);

    // The file grows past its limit after it was examined.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 25'000'002), 0);
    auto grown = SA::read(candidate);
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error().rejection, AttachmentRejection::tooLarge("notes.txt", 25'000'002, 25'000'000));

    // … or is swapped for a link or a pipe: the guarded open refuses both without blocking.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto fifo = SA::read(candidate);
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error().rejection, AttachmentRejection::unreadable("notes.txt"));
    ASSERT_TRUE(QFile::remove(path));
    makeFile(dir, "target.txt", 3, "abc");
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/target.txt").constData(), QFile::encodeName(path).constData()), 0);
    auto link = SA::read(candidate);
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().rejection, AttachmentRejection::unreadable("notes.txt"));
}

TEST(AttachmentIntake, HashIsLowerCaseHex)
{
    EXPECT_EQ(SA::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
