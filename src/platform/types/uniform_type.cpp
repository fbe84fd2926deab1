#include "platform/types/uniform_type.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

#include <array>
#include <mutex>

namespace platform {
namespace {

enum Tag : unsigned {
    None = 0,
    Image = 1u << 0,
    Movie = 1u << 1,
    Audio = 1u << 2,
    Archive = 1u << 3,
    Pdf = 1u << 4,
    Text = 1u << 5,
    PlainText = 1u << 6,
    Spreadsheet = 1u << 7,
    Presentation = 1u << 8,
};

struct Known {
    const char* identifier;
    const char* mime;
    std::array<const char*, 3> extensions; // the first is the preferred one
    unsigned tags;
};

// Identifiers the stored records and AI apps already know, with the MIME type shared-mime-info uses.
const Known knownTypes[] = {
    {"public.png", "image/png", {"png"}, Image},
    {"public.jpeg", "image/jpeg", {"jpeg", "jpg", "jpe"}, Image},
    {"com.compuserve.gif", "image/gif", {"gif"}, Image},
    {"public.heic", "image/heic", {"heic"}, Image},
    {"public.heif", "image/heif", {"heif"}, Image},
    {"public.tiff", "image/tiff", {"tiff", "tif"}, Image},
    {"org.webmproject.webp", "image/webp", {"webp"}, Image},
    {"com.microsoft.bmp", "image/bmp", {"bmp"}, Image},
    {"com.apple.quicktime-movie", "video/quicktime", {"mov", "qt"}, Movie},
    {"public.mpeg-4", "video/mp4", {"mp4"}, Movie},
    {"com.apple.m4v-video", "video/x-m4v", {"m4v"}, Movie},
    {"com.adobe.pdf", "application/pdf", {"pdf"}, Pdf},
    {"public.plain-text", "text/plain", {"txt", "text"}, Text | PlainText},
    {"net.daringfireball.markdown", "text/markdown", {"md", "markdown"}, Text | PlainText},
    {"public.comma-separated-values-text", "text/csv", {"csv"}, Text | PlainText},
    {"public.tab-separated-values-text", "text/tab-separated-values", {"tsv"}, Text | PlainText},
    {"public.json", "application/json", {"json"}, Text},
    {"public.rtf", "application/rtf", {"rtf"}, Text},
    {"com.apple.log", "text/x-log", {"log"}, Text | PlainText},
    {"public.xml", "application/xml", {"xml"}, Text},
    {"public.yaml", "application/yaml", {"yaml", "yml"}, Text},
    {"public.html", "text/html", {"html", "htm"}, Text},
    {"com.microsoft.word.doc", "application/msword", {"doc"}, None},
    {"org.openxmlformats.wordprocessingml.document",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", {"docx"}, None},
    {"org.oasis-open.opendocument.text", "application/vnd.oasis.opendocument.text", {"odt"}, None},
    {"com.apple.iwork.pages.sffpages", "application/vnd.apple.pages", {"pages"}, None},
    {"com.microsoft.excel.xls", "application/vnd.ms-excel", {"xls"}, Spreadsheet},
    {"org.openxmlformats.spreadsheetml.sheet",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {"xlsx"}, Spreadsheet},
    {"org.oasis-open.opendocument.spreadsheet", "application/vnd.oasis.opendocument.spreadsheet", {"ods"},
     Spreadsheet},
    {"com.apple.iwork.numbers.sffnumbers", "application/vnd.apple.numbers", {"numbers"}, Spreadsheet},
    {"com.microsoft.powerpoint.ppt", "application/vnd.ms-powerpoint", {"ppt"}, Presentation},
    {"org.openxmlformats.presentationml.presentation",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation", {"pptx"}, Presentation},
    {"org.oasis-open.opendocument.presentation", "application/vnd.oasis.opendocument.presentation", {"odp"},
     Presentation},
    {"com.apple.iwork.keynote.sffkey", "application/vnd.apple.keynote", {"key"}, Presentation},
    {"public.zip-archive", "application/zip", {"zip"}, Archive},
    {"public.mp3", "audio/mpeg", {"mp3"}, Audio},
};

// The general types: no MIME name of their own, conformance by tag.
struct General {
    const char* identifier;
    unsigned tag;
};
const General generalTypes[] = {
    {"public.data", None},         {"public.image", Image},          {"public.movie", Movie},
    {"public.audio", Audio},       {"public.archive", Archive},      {"public.text", Text},
    {"public.spreadsheet", Spreadsheet}, {"public.presentation", Presentation},
};

// MIME families whose names do not tell what they are.
const char* const archiveMimes[] = {
    "application/zip", "application/x-tar", "application/gzip", "application/x-bzip2", "application/x-bzip",
    "application/x-xz", "application/zstd", "application/x-7z-compressed", "application/vnd.rar",
    "application/x-rar", "application/x-compressed-tar", "application/x-bzip-compressed-tar",
    "application/x-xz-compressed-tar", "application/x-lzma", "application/x-lzip", "application/x-cpio",
    "application/x-archive", "application/x-apple-diskimage", "application/java-archive",
    "application/x-iso9660-image", "application/x-zstd-compressed-tar", "application/x-lha",
};
const char* const spreadsheetMimes[] = {
    "application/vnd.ms-excel", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.oasis.opendocument.spreadsheet", "application/vnd.apple.numbers",
    "application/vnd.ms-excel.sheet.macroenabled.12", "application/x-gnumeric",
    "application/vnd.oasis.opendocument.spreadsheet-template", "application/vnd.oasis.opendocument.spreadsheet-flat-xml",
};
const char* const presentationMimes[] = {
    "application/vnd.ms-powerpoint", "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.oasis.opendocument.presentation", "application/vnd.apple.keynote",
    "application/vnd.ms-powerpoint.presentation.macroenabled.12",
    "application/vnd.oasis.opendocument.presentation-template", "application/vnd.oasis.opendocument.presentation-flat-xml",
};

QMimeDatabase& mimeDatabase()
{
    // QMimeDatabase may be used from any thread; one instance saves reloading the database.
    static QMimeDatabase db;
    return db;
}

const Known* knownByMime(const QString& name)
{
    for (const Known& k : knownTypes)
        if (name == QLatin1String(k.mime))
            return &k;
    return nullptr;
}

const Known* knownByIdentifier(const QString& identifier)
{
    for (const Known& k : knownTypes)
        if (identifier == QLatin1String(k.identifier))
            return &k;
    return nullptr;
}

template <size_t N>
bool listed(const char* const (&list)[N], const QString& name)
{
    for (const char* m : list)
        if (name.compare(QLatin1String(m), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

unsigned tagsOfMime(const QString& mimeName)
{
    if (mimeName.isEmpty())
        return None;
    QMimeType mime = mimeDatabase().mimeTypeForName(mimeName);
    QStringList names{mimeName};
    if (mime.isValid()) {
        names << mime.name() << mime.aliases() << mime.allAncestors();
    }
    unsigned tags = None;
    for (const QString& n : names) {
        if (const Known* k = knownByMime(n))
            tags |= k->tags;
        if (n.startsWith(QLatin1String("image/")))
            tags |= Image;
        else if (n.startsWith(QLatin1String("video/")))
            tags |= Movie;
        else if (n.startsWith(QLatin1String("audio/")))
            tags |= Audio;
        else if (n.startsWith(QLatin1String("text/")))
            tags |= Text;
        if (n == QLatin1String("text/plain"))
            tags |= PlainText | Text;
        if (n == QLatin1String("application/pdf"))
            tags |= Pdf;
        if (listed(archiveMimes, n))
            tags |= Archive;
        if (listed(spreadsheetMimes, n))
            tags |= Spreadsheet;
        if (listed(presentationMimes, n))
            tags |= Presentation;
    }
    // Office containers are zip files underneath, but a document is not an archive to the user.
    if (tags & (Spreadsheet | Presentation))
        tags &= ~Archive;
    if (mimeName.contains(QLatin1String("opendocument")) || mimeName.contains(QLatin1String("officedocument")))
        tags &= ~Archive;
    return tags;
}

} // namespace

UniformType UniformType::data() { return {QStringLiteral("public.data"), {}}; }
UniformType UniformType::image() { return {QStringLiteral("public.image"), {}}; }
UniformType UniformType::movie() { return {QStringLiteral("public.movie"), {}}; }
UniformType UniformType::audio() { return {QStringLiteral("public.audio"), {}}; }
UniformType UniformType::archive() { return {QStringLiteral("public.archive"), {}}; }
UniformType UniformType::pdf() { return {QStringLiteral("com.adobe.pdf"), QStringLiteral("application/pdf")}; }
UniformType UniformType::text() { return {QStringLiteral("public.text"), {}}; }
UniformType UniformType::plainText() { return {QStringLiteral("public.plain-text"), QStringLiteral("text/plain")}; }
UniformType UniformType::spreadsheet() { return {QStringLiteral("public.spreadsheet"), {}}; }
UniformType UniformType::presentation() { return {QStringLiteral("public.presentation"), {}}; }
UniformType UniformType::png() { return {QStringLiteral("public.png"), QStringLiteral("image/png")}; }
UniformType UniformType::jpeg() { return {QStringLiteral("public.jpeg"), QStringLiteral("image/jpeg")}; }
UniformType UniformType::gif() { return {QStringLiteral("com.compuserve.gif"), QStringLiteral("image/gif")}; }
UniformType UniformType::webp() { return {QStringLiteral("org.webmproject.webp"), QStringLiteral("image/webp")}; }
UniformType UniformType::heic() { return {QStringLiteral("public.heic"), QStringLiteral("image/heic")}; }
UniformType UniformType::tiff() { return {QStringLiteral("public.tiff"), QStringLiteral("image/tiff")}; }

std::optional<UniformType> UniformType::forExtension(const QString& extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    const QString ext = extension.toLower();
    for (const Known& k : knownTypes)
        for (const char* e : k.extensions)
            if (e && ext == QLatin1String(e))
                return UniformType(QLatin1String(k.identifier), QLatin1String(k.mime));
    const QList<QMimeType> types = mimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + ext);
    if (types.isEmpty())
        return std::nullopt;
    return forMimeType(types.first().name());
}

std::optional<UniformType> UniformType::forMimeType(const QString& mimeName)
{
    QMimeType mime = mimeDatabase().mimeTypeForName(mimeName);
    if (!mime.isValid() || mime.isDefault())
        return std::nullopt;
    if (const Known* k = knownByMime(mime.name()))
        return UniformType(QLatin1String(k->identifier), QLatin1String(k->mime));
    for (const QString& alias : mime.aliases())
        if (const Known* k = knownByMime(alias))
            return UniformType(QLatin1String(k->identifier), QLatin1String(k->mime));
    return UniformType(mime.name(), mime.name());
}

std::optional<UniformType> UniformType::forIdentifier(const QString& identifier)
{
    if (const Known* k = knownByIdentifier(identifier))
        return UniformType(QLatin1String(k->identifier), QLatin1String(k->mime));
    for (const General& g : generalTypes)
        if (identifier == QLatin1String(g.identifier))
            return UniformType(identifier, {});
    if (identifier.contains(QLatin1Char('/')))
        return forMimeType(identifier);
    return std::nullopt;
}

QString UniformType::preferredExtension() const
{
    if (const Known* k = knownByIdentifier(m_identifier))
        return QLatin1String(k->extensions[0]);
    if (m_mime.isEmpty())
        return {};
    return mimeDatabase().mimeTypeForName(m_mime).preferredSuffix();
}

bool UniformType::conformsTo(const UniformType& other) const
{
    if (m_identifier == other.m_identifier || other.m_identifier == QLatin1String("public.data"))
        return true;
    for (const General& g : generalTypes)
        if (other.m_identifier == QLatin1String(g.identifier))
            return g.tag != None && (tagsOfMime(m_mime) & g.tag);
    if (other.m_identifier == QLatin1String("public.plain-text"))
        return tagsOfMime(m_mime) & PlainText;
    if (m_mime.isEmpty() || other.m_mime.isEmpty())
        return false;
    QMimeType mime = mimeDatabase().mimeTypeForName(m_mime);
    return mime.isValid() && mime.inherits(other.m_mime);
}

} // namespace platform
