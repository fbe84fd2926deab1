#include "nalto/attachments/attachment_kind.h"

#include <QFileInfo>
#include <QHash>

#include <cmath>

namespace AttachmentKinds {
namespace {

struct KindRow {
    AttachmentKind kind;
    const char* raw;
    QStringList extensions;
};

const std::vector<KindRow>& kindRows()
{
    static const std::vector<KindRow> rows = {
        {AttachmentKind::Image, "image", {"png", "jpg", "jpeg", "gif", "heic", "heif", "tif", "tiff", "webp", "bmp"}},
        {AttachmentKind::Video, "video", {"mov", "mp4", "m4v"}},
        {AttachmentKind::Pdf, "pdf", {"pdf"}},
        {AttachmentKind::Text, "text",
         {"txt", "text", "md", "markdown", "csv", "tsv", "json", "rtf", "log", "xml", "yaml", "yml", "html", "htm"}},
        {AttachmentKind::Document, "document", {"doc", "docx", "odt", "pages"}},
        {AttachmentKind::Spreadsheet, "spreadsheet", {"xls", "xlsx", "ods", "numbers"}},
        {AttachmentKind::Presentation, "presentation", {"ppt", "pptx", "odp", "key"}},
    };
    return rows;
}

// Built once, under the thread-safe initialisation of function statics, and only read afterwards.
const QHash<QString, AttachmentKind>& byExtension()
{
    static const QHash<QString, AttachmentKind> map = [] {
        QHash<QString, AttachmentKind> m;
        for (const auto& [ext, kind] : extensionTable())
            m.insert(ext, kind);
        return m;
    }();
    return map;
}

} // namespace

const std::vector<AttachmentKind>& allCases()
{
    static const std::vector<AttachmentKind> cases = [] {
        std::vector<AttachmentKind> v;
        for (const KindRow& r : kindRows())
            v.push_back(r.kind);
        return v;
    }();
    return cases;
}

QString rawValue(AttachmentKind kind)
{
    for (const KindRow& r : kindRows())
        if (r.kind == kind)
            return QString::fromLatin1(r.raw);
    return {};
}

std::optional<AttachmentKind> fromRaw(const QString& raw)
{
    for (const KindRow& r : kindRows())
        if (raw == QLatin1String(r.raw))
            return r.kind;
    return std::nullopt;
}

const std::vector<std::pair<QString, AttachmentKind>>& extensionTable()
{
    static const std::vector<std::pair<QString, AttachmentKind>> table = [] {
        std::vector<std::pair<QString, AttachmentKind>> t;
        for (const KindRow& r : kindRows())
            for (const QString& e : r.extensions)
                t.emplace_back(e, r.kind);
        return t;
    }();
    return table;
}

std::optional<AttachmentKind> fromFile(const QString& fileExtension, const std::optional<platform::UniformType>& type)
{
    const auto& map = byExtension();
    if (auto it = map.constFind(fileExtension.toLower()); it != map.constEnd())
        return it.value();
    if (!type)
        return std::nullopt;
    using platform::UniformType;
    // Audio and archives are refused even where they would also pass a later test.
    if (type->conformsTo(UniformType::audio()) || type->conformsTo(UniformType::archive()))
        return std::nullopt;
    if (type->conformsTo(UniformType::pdf()))
        return AttachmentKind::Pdf;
    if (type->conformsTo(UniformType::image()))
        return AttachmentKind::Image;
    if (type->conformsTo(UniformType::movie()))
        return AttachmentKind::Video;
    if (type->conformsTo(UniformType::spreadsheet()))
        return AttachmentKind::Spreadsheet;
    if (type->conformsTo(UniformType::presentation()))
        return AttachmentKind::Presentation;
    if (type->conformsTo(UniformType::text()))
        return AttachmentKind::Text;
    return std::nullopt;
}

std::vector<platform::UniformType> acceptedContentTypes()
{
    using platform::UniformType;
    std::vector<UniformType> types;
    auto add = [&types](const UniformType& t) {
        for (const UniformType& have : types)
            if (have == t)
                return;
        types.push_back(t);
    };
    for (const auto& [ext, kind] : extensionTable())
        if (auto t = UniformType::forExtension(ext))
            add(*t);
    for (const UniformType& t : {UniformType::image(), UniformType::movie(), UniformType::pdf(), UniformType::text(),
                                 UniformType::spreadsheet(), UniformType::presentation()})
        add(t);
    return types;
}

} // namespace AttachmentKinds

std::optional<QString> packageAppName(const QString& folderExtension)
{
    const QString ext = folderExtension.toLower();
    if (ext == QLatin1String("pages"))
        return QStringLiteral("Pages");
    if (ext == QLatin1String("numbers"))
        return QStringLiteral("Numbers");
    if (ext == QLatin1String("key"))
        return QStringLiteral("Keynote");
    return std::nullopt;
}

QString formatFileSize(int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const struct {
        const char* unit;
        double size;
        int decimals;
    } units[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    for (size_t i = 0; i < std::size(units); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        const double value = std::round(double(bytes) / units[i].size * scale) / scale;
        // 999,999 bytes round to 1,000 KB: that is written as the next unit up.
        if (value >= 1000.0 && i + 1 < std::size(units))
            continue;
        QString number = QString::number(value, 'f', units[i].decimals);
        if (number.contains(QLatin1Char('.'))) {
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(QLatin1Char('.')))
                number.chop(1);
        }
        return number + QLatin1Char(' ') + QLatin1String(units[i].unit);
    }
    return {};
}

QString AttachmentRejection::message() const
{
    const QString q = name;
    switch (kind) {
    case Case::Unsupported:
        return QStringLiteral("Nalto can't attach “%1”: it attaches images, videos, PDFs, text and office documents.")
            .arg(q);
    case Case::Folder:
        return QStringLiteral("“%1” is a folder. Nalto attaches files only.").arg(q);
    case Case::Package:
        return QStringLiteral("“%1” is saved as a package. In %2 choose File › Advanced › Change File Type › Single "
                              "File, or export it as PDF, then attach it again.")
            .arg(q, app);
    case Case::TooLarge:
        if (limit == attachmentByteLimit)
            return QStringLiteral("“%1” is %2. Attachments can be up to %3.")
                .arg(q, formatFileSize(bytes), formatFileSize(attachmentByteLimit));
        return QStringLiteral("“%1” is %2. Images can be up to %3; Nalto keeps a smaller copy of those over %4.")
            .arg(q, formatFileSize(bytes), formatFileSize(limit), formatFileSize(attachmentByteLimit));
    case Case::TooManyPixels:
        return QStringLiteral("“%1” is too large an image to attach: over 100 megapixels.").arg(q);
    case Case::Duplicate:
        return QStringLiteral("“%1” is already attached to this meeting.").arg(q);
    case Case::Unreadable:
        return QStringLiteral("Nalto couldn't read “%1”.").arg(q);
    case Case::Failed:
        return QStringLiteral("Nalto couldn't attach “") + q + QStringLiteral("”: ") + reason;
    case Case::Full:
        return QStringLiteral("This meeting already has 50 attachments, the most it can keep.");
    }
    return {};
}

namespace {

bool unwantedInName(char32_t c)
{
    switch (c) {
    case 0x200E: case 0x200F: case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
    case 0x2066: case 0x2067: case 0x2068: case 0x2069:
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        break;
    }
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

// The extension a file URL made from the name reports: the text after the last full stop, unless that
// full stop starts the name or ends it.
QString pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

} // namespace

QString attachmentDisplayName(const QString& rawName)
{
    QString replaced;
    replaced.reserve(rawName.size());
    for (const char32_t c : rawName.toUcs4()) {
        if (unwantedInName(c))
            replaced += QLatin1Char(' ');
        else
            replaced += QString::fromUcs4(&c, 1);
    }
    const QString joined = replaced.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    return joined.isEmpty() ? QStringLiteral("Attachment") : joined;
}

QString uniqueAttachmentName(const QString& wanted, const QSet<QString>& taken)
{
    // Canonically equivalent spellings of a name are the same name.
    QSet<QString> normalised;
    for (const QString& t : taken)
        normalised.insert(t.normalized(QString::NormalizationForm_C));
    auto isTaken = [&normalised](const QString& n) {
        return normalised.contains(n.normalized(QString::NormalizationForm_C));
    };
    if (!isTaken(wanted))
        return wanted;
    const QString ext = pathExtension(wanted);
    const QString stem = ext.isEmpty() ? wanted : wanted.left(wanted.size() - ext.size() - 1);
    for (int n = 2;; ++n) {
        // Concatenated, not formatted: a name may itself hold "%1".
        QString candidate = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!ext.isEmpty())
            candidate += QLatin1Char('.') + ext;
        if (!isTaken(candidate))
            return candidate;
    }
}

