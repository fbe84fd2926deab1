#include "nalto/attachments/attachment_kind.h"

#include <gtest/gtest.h>

using platform::UniformType;

TEST(AttachmentKind, RawValuesRoundTripAndAreCaseSensitive)
{
    ASSERT_EQ(AttachmentKinds::allCases().size(), 7u);
    for (AttachmentKind k : AttachmentKinds::allCases())
        EXPECT_EQ(AttachmentKinds::fromRaw(AttachmentKinds::rawValue(k)), k);
    EXPECT_EQ(AttachmentKinds::rawValue(AttachmentKind::Presentation), "presentation");
    EXPECT_FALSE(AttachmentKinds::fromRaw("Image"));
    EXPECT_FALSE(AttachmentKinds::fromRaw(""));
}

TEST(AttachmentKind, ExtensionTableHasUniqueLowerCaseEntries)
{
    const auto& table = AttachmentKinds::extensionTable();
    EXPECT_EQ(table.size(), 40u);
    QSet<QString> seen;
    for (const auto& [ext, kind] : table) {
        EXPECT_EQ(ext, ext.toLower());
        EXPECT_FALSE(seen.contains(ext)) << qPrintable(ext);
        seen.insert(ext);
    }
}

TEST(AttachmentKind, ExtensionDecidesBeforeType)
{
    const auto pdf = UniformType::pdf();
    struct Case {
        const char* ext;
        std::optional<UniformType> type;
        std::optional<AttachmentKind> kind;
    } cases[] = {
        {"JPG", pdf, AttachmentKind::Image},
        {"MD", std::nullopt, AttachmentKind::Text},
        {"key", UniformType::forExtension("zip"), AttachmentKind::Presentation},
        {"pages", std::nullopt, AttachmentKind::Document},
        {"numbers", std::nullopt, AttachmentKind::Spreadsheet},
        // Not in the table: the type decides, in its fixed order.
        {"conf", UniformType::plainText(), AttachmentKind::Text},
        {"c", UniformType::forExtension("c"), AttachmentKind::Text},
        {"svg", UniformType::forExtension("svg"), AttachmentKind::Image},
        {"webm", UniformType::forExtension("webm"), AttachmentKind::Video},
        {"fods", UniformType::forExtension("fods"), AttachmentKind::Spreadsheet},
        {"xlsm", UniformType::forExtension("xlsm"), AttachmentKind::Spreadsheet},
        {"fodp", UniformType::forExtension("fodp"), AttachmentKind::Presentation},
        {"mp3", UniformType::forExtension("mp3"), std::nullopt},
        {"ogg", UniformType::forExtension("oga"), std::nullopt},
        {"zip", UniformType::forExtension("zip"), std::nullopt},
        {"tgz", UniformType::forExtension("tgz"), std::nullopt},
        {"bin", UniformType::data(), std::nullopt},
        {"weird", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentKinds::fromFile(c.ext, c.type), c.kind) << c.ext;
}

TEST(AttachmentKind, TypesKeepTheirEstablishedIdentifiers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"jpg", "public.jpeg"},        {"pdf", "com.adobe.pdf"},
        {"png", "public.png"},         {"docx", "org.openxmlformats.wordprocessingml.document"},
        {"mov", "com.apple.quicktime-movie"}, {"txt", "public.plain-text"},
    };
    for (const auto& [ext, id] : cases) {
        auto t = UniformType::forExtension(ext);
        ASSERT_TRUE(t) << ext;
        EXPECT_EQ(t->identifier(), id);
        EXPECT_EQ(UniformType::forIdentifier(id), t);
    }
    EXPECT_EQ(UniformType::jpeg().preferredExtension(), "jpeg");
    EXPECT_EQ(UniformType::heic().preferredExtension(), "heic");
}

TEST(AttachmentKind, AcceptedContentTypesCoverTableAndGeneralTypes)
{
    const auto types = AttachmentKinds::acceptedContentTypes();
    QSet<QString> ids;
    for (const auto& t : types) {
        EXPECT_FALSE(ids.contains(t.identifier())) << qPrintable(t.identifier());
        ids.insert(t.identifier());
    }
    for (const char* id : {"public.image", "public.movie", "com.adobe.pdf", "public.text", "public.spreadsheet",
                           "public.presentation", "public.jpeg", "com.apple.iwork.keynote.sffkey"})
        EXPECT_TRUE(ids.contains(id)) << id;
}

TEST(AttachmentRejection, Messages)
{
    using R = AttachmentRejection;
    const std::pair<R, const char*> cases[] = {
        {R::unsupported("a.zip"), "Nalto can't attach “a.zip”: it attaches images, videos, PDFs, text and office documents."},
        {R::folder("Photos"), "“Photos” is a folder. Nalto attaches files only."},
        {R::package("Budget.numbers", "Numbers"),
         "“Budget.numbers” is saved as a package. In Numbers choose File › Advanced › Change File Type › Single File, "
         "or export it as PDF, then attach it again."},
        {R::tooLarge("clip.mov", 31'500'000, 25'000'000), "“clip.mov” is 31.5 MB. Attachments can be up to 25 MB."},
        {R::tooLarge("big.png", 120'000'000, 100'000'000),
         "“big.png” is 120 MB. Images can be up to 100 MB; Nalto keeps a smaller copy of those over 25 MB."},
        {R::tooManyPixels("p.jpg"), "“p.jpg” is too large an image to attach: over 100 megapixels."},
        {R::duplicate("p.jpg"), "“p.jpg” is already attached to this meeting."},
        {R::unreadable("fifo"), "Nalto couldn't read “fifo”."},
        {R::failed("x.pdf", "the disk is full"), "Nalto couldn't attach “x.pdf”: the disk is full"},
        {R::full(), "This meeting already has 50 attachments, the most it can keep."},
        // A name that looks like a placeholder is inserted as it is.
        {R::tooLarge("%2 %1.pdf", 25'000'001, 25'000'000), "“%2 %1.pdf” is 25 MB. Attachments can be up to 25 MB."},
    };
    for (const auto& [r, text] : cases)
        EXPECT_EQ(r.message(), QString::fromUtf8(text));
    EXPECT_EQ(R::tooLarge("a", 1, 2), R::tooLarge("a", 1, 2));
    EXPECT_NE(R::tooLarge("a", 1, 2), R::tooLarge("a", 1, 3));
}

TEST(AttachmentRejection, FileSizesInDecimalUnits)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},       {1, "1 byte"},          {999, "999 bytes"},   {1000, "1 KB"},
        {1'499, "1 KB"},      {999'999, "1 MB"},      {25'000'000, "25 MB"}, {25'000'001, "25 MB"},
        {31'500'000, "31.5 MB"}, {100'000'001, "100 MB"}, {1'234'000'000, "1.23 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatFileSize(bytes), text) << bytes;
    EXPECT_EQ(packageAppName("KEY"), "Keynote");
    EXPECT_EQ(packageAppName("Pages"), "Pages");
    EXPECT_FALSE(packageAppName("app"));
}

TEST(AttachmentNames, DisplayNameCleaning)
{
    const std::pair<QString, QString> cases[] = {
        {"a\nb\tc.txt", "a b c.txt"},
        {QString::fromUtf8("\u202Eevil.txt"), "evil.txt"},
        {"   spaced    out  ", "spaced out"},
        {"\x01 \x02\r\n ", "Attachment"},
        {QString::fromUtf8("no\u00A0break"), QString::fromUtf8("no\u00A0break")},
        {QString::fromUtf8("line\u2028sep\u200Bzero"), "line sep zero"},
    };
    for (const auto& [raw, clean] : cases)
        EXPECT_EQ(attachmentDisplayName(raw), clean) << qPrintable(raw);
}

TEST(AttachmentNames, UniqueNames)
{
    struct Case {
        QString wanted;
        QSet<QString> taken;
        QString result;
    } cases[] = {
        {"notes.txt", {"notes.txt", "notes (2).txt"}, "notes (3).txt"},
        {"README", {"README"}, "README (2)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {"new.txt", {"new (2).txt"}, "new.txt"},
        {"%1.txt", {"%1.txt"}, "%1 (2).txt"},
        // Canonically equivalent spellings are one name.
        {QString::fromUtf8("Cafe\u0301.txt"), {QString::fromUtf8("Caf\u00E9.txt")}, QString::fromUtf8("Cafe\u0301 (2).txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uniqueAttachmentName(c.wanted, c.taken), c.result) << qPrintable(c.wanted);
}
