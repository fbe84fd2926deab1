#pragma once
// The vocabulary every part of the attachment feature shares: what kind of file an attachment is,
// which files are refused and with which sentence, and how attachment names are cleaned and made
// unique within a meeting. Everything here is a pure function over values.

#include "platform/types/uniform_type.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>


enum class AttachmentKind { Image, Video, Pdf, Text, Document, Spreadsheet, Presentation };

namespace AttachmentKinds {

// The seven kinds in their fixed order.
const std::vector<AttachmentKind>& allCases();

// The stored and wire text: "image", "video", "pdf", "text", "document", "spreadsheet", "presentation".
QString rawValue(AttachmentKind kind);
// Exactly the seven raw values (case-sensitive); anything else is no kind.
std::optional<AttachmentKind> fromRaw(const QString& raw);

// The kind of a file: its extension (any case, without the dot) decides first; failing that, its type.
// None means the file is not supported.
std::optional<AttachmentKind> fromFile(const QString& fileExtension,
                                       const std::optional<platform::UniformType>& type);

// The fixed extension table (39 lower-case extensions), in table order, with their kinds.
const std::vector<std::pair<QString, AttachmentKind>>& extensionTable();

// Types that open dialogs and drop targets accept, without duplicates, in no defined order.
std::vector<platform::UniformType> acceptedContentTypes();

} // namespace AttachmentKinds

// The app that saved a document package (a folder on disk): "Pages", "Numbers", "Keynote", or none.
std::optional<QString> packageAppName(const QString& folderExtension);

// Every reason a file is refused. `name` is the file's name as the user should see it.
struct AttachmentRejection {
    enum class Case { Unsupported, Folder, Package, TooLarge, TooManyPixels, Duplicate, Unreadable, Failed, Full };

    Case kind = Case::Unreadable;
    QString name;
    QString app;        // Package: the app that saved it
    int64_t bytes = 0;  // TooLarge: the file's size
    int64_t limit = 0;  // TooLarge: the limit it broke
    QString reason;     // Failed: a sentence or clause explaining the failure

    static AttachmentRejection unsupported(QString name) { return make(Case::Unsupported, std::move(name)); }
    static AttachmentRejection folder(QString name) { return make(Case::Folder, std::move(name)); }
    static AttachmentRejection package(QString name, QString app)
    {
        AttachmentRejection r = make(Case::Package, std::move(name));
        r.app = std::move(app);
        return r;
    }
    static AttachmentRejection tooLarge(QString name, int64_t bytes, int64_t limit)
    {
        AttachmentRejection r = make(Case::TooLarge, std::move(name));
        r.bytes = bytes;
        r.limit = limit;
        return r;
    }
    static AttachmentRejection tooManyPixels(QString name) { return make(Case::TooManyPixels, std::move(name)); }
    static AttachmentRejection duplicate(QString name) { return make(Case::Duplicate, std::move(name)); }
    static AttachmentRejection unreadable(QString name) { return make(Case::Unreadable, std::move(name)); }
    static AttachmentRejection failed(QString name, QString reason)
    {
        AttachmentRejection r = make(Case::Failed, std::move(name));
        r.reason = std::move(reason);
        return r;
    }
    static AttachmentRejection full() { return make(Case::Full, {}); }

    // The sentence shown to the user.
    QString message() const;

    friend bool operator==(const AttachmentRejection&, const AttachmentRejection&) = default;

private:
    static AttachmentRejection make(Case c, QString name)
    {
        AttachmentRejection r;
        r.kind = c;
        r.name = std::move(name);
        return r;
    }
};

// Size limits of attachments, in decimal bytes.
inline constexpr int64_t attachmentByteLimit = 25'000'000;
inline constexpr int64_t imageByteLimit = 100'000'000;
inline constexpr int attachmentsPerMeeting = 50;
inline constexpr int64_t imagePixelLimit = 100'000'000;

// A byte count the way the desktop's file-size style writes it: decimal units ("25 MB", "31.5 MB").
QString formatFileSize(int64_t bytes);

// A file name cleaned for messages, exports and lists: control characters, bidirectional marks and
// line breaks become spaces, runs of spaces collapse, the ends are trimmed; never empty.
QString attachmentDisplayName(const QString& rawName);

// The wanted name, or the first "stem (n).ext" (n = 2, 3, …) that the meeting does not use yet.
QString uniqueAttachmentName(const QString& wanted, const QSet<QString>& taken);

