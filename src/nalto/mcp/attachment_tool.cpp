// get_attachment: the argument checks against the meeting, the shaping of what the reader returned,
// and the sentences of its failures. The read itself runs off the main thread (ToolDispatch).
#include "nalto/mcp/meeting_queries.h"

#include "base/uuid_text.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using ToolError = MeetingQueries::ToolError;
using AttachmentReader::ReadError;

const QString missingFileMessage = QStringLiteral("This attachment's file is missing on this computer.");
const QString noTextMessage = QStringLiteral("This file has no text Nalto can read; ask for format image.");
const QString regionMessage = QStringLiteral(
    "`region` must be {x, y, width, height}, each from 0 to 1 and inside the image, measured from its top left.");
constexpr double regionTolerance = 1.0001;
constexpr double smallestRegionSide = 0.01;

// A region's number: JSON numbers, and here also true and false as 1 and 0.
std::optional<double> regionNumber(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return value.toDouble();
    return std::nullopt;
}

std::optional<QRectF> region(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::array<double, 4> v{};
    const std::array<const char*, 4> keys{"x", "y", "width", "height"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto number = regionNumber(object.value(QLatin1String(keys[i])));
        if (!number)
            return std::nullopt;
        v[i] = *number;
    }
    const auto [x, y, width, height] = v;
    if (x < 0 || y < 0 || width <= smallestRegionSide || height <= smallestRegionSide || x + width > regionTolerance
        || y + height > regionTolerance)
        return std::nullopt;
    return QRectF(x, y, std::min(width, 1 - x), std::min(height, 1 - y));
}

// "t" and a base-10 integer of zero or more (a sign allowed), as handed out in nextCursor.
std::optional<int> textCursor(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (!text.startsWith(u't') || text.size() < 2)
        return std::nullopt;
    const QStringView number = QStringView(text).mid(1);
    for (qsizetype i = 0; i < number.size(); ++i)
        if (!(number[i] >= u'0' && number[i] <= u'9') && !(i == 0 && (number[i] == u'+' || number[i] == u'-')))
            return std::nullopt;
    bool ok = false;
    const int position = number.toInt(&ok, 10);
    if (!ok || position < 0)
        return std::nullopt;
    return position;
}

} // namespace

const QString MeetingQueries::attachmentsOffMessage = QStringLiteral(
    "Reading attachments is turned off. The user can turn on “Let AI apps read attachments” in Nalto Settings → MCP.");

MeetingQueries::Outcome<AttachmentReader::Request> MeetingQueries::attachmentRequest(const QJsonObject& arguments) const
{
    const auto found = meeting(arguments);
    if (const auto* failure = std::get_if<ToolError>(&found))
        return *failure;
    const MeetingSnapshot& m = std::get<MeetingSnapshot>(found);

    const QJsonValue idValue = arguments.value(QLatin1String("attachment"));
    const std::optional<QUuid> id =
        idValue.isString() ? brisko::parseUuid(trimmedSpacesAndTabs(idValue.toString())) : std::nullopt;
    const MeetingSnapshot::Attachment* attachment = nullptr;
    for (const MeetingSnapshot::Attachment& a : m.attachments)
        if (id && a.id == *id)
            attachment = &a;
    if (!attachment)
        return ToolError{QStringLiteral("No attachment with that id in this meeting; get_meeting lists them.")};
    if (!attachment->available.value_or(false))
        return ToolError{missingFileMessage};

    const AttachmentFormats formats(attachment->kind, attachment->name);
    const QJsonValue formatValue = arguments.value(QLatin1String("format"));
    std::optional<AttachmentFormats::Format> format;
    if (isAbsent(formatValue)) {
        if (!formats.formats.empty())
            format = formats.formats.front();
    } else {
        format = formatValue.isString() ? AttachmentFormats::fromRaw(formatValue.toString()) : std::nullopt;
        if (!format)
            return ToolError{QStringLiteral("`format` must be \"text\" or \"image\".")};
    }
    if (!format || std::find(formats.formats.begin(), formats.formats.end(), *format) == formats.formats.end())
        return ToolError{format == AttachmentFormats::Format::Image
                             ? QStringLiteral("This file has no image form; ask for format text.")
                             : noTextMessage};

    const int64_t pageCount =
        attachment->kind == AttachmentKind::Pdf && attachment->pageCount.value_or(0) >= 1 ? *attachment->pageCount : 1;
    const auto integer = [&](const char* key, int64_t low, int64_t high, int64_t fallback) -> std::optional<int64_t> {
        const QJsonValue value = arguments.value(QLatin1String(key));
        return isAbsent(value) ? std::optional(fallback) : integerArgument(value, low, high);
    };
    const auto page = integer("page", 1, pageCount, 1);
    if (!page)
        return ToolError{QStringLiteral("`page` must be an integer from 1 to %1.").arg(pageCount)};
    const auto maxEdge = integer("maxEdge", 256, 2576, 2576);
    if (!maxEdge)
        return ToolError{QStringLiteral("`maxEdge` must be an integer from 256 to 2576.")};
    const auto maxCharacters = integer("maxCharacters", 1000, 100000, 60000);
    if (!maxCharacters)
        return ToolError{QStringLiteral("`maxCharacters` must be an integer from 1000 to 100000.")};
    const QJsonValue regionValue = arguments.value(QLatin1String("region"));
    std::optional<QRectF> area;
    if (!isAbsent(regionValue)) {
        area = region(regionValue);
        if (!area)
            return ToolError{regionMessage};
    }
    const QJsonValue cursorValue = arguments.value(QLatin1String("cursor"));
    std::optional<int> cursor = 0;
    if (!isAbsent(cursorValue)) {
        cursor = textCursor(cursorValue);
        if (!cursor)
            return ToolError{QStringLiteral("`cursor` must be a nextCursor this attachment returned.")};
    }

    AttachmentReader::Request request;
    request.attachment = {attachment->id,
                          attachment->name,
                          attachment->kind,
                          attachment->width ? std::optional<int>(int(*attachment->width)) : std::nullopt,
                          attachment->height ? std::optional<int>(int(*attachment->height)) : std::nullopt,
                          attachment->hasMCPImage};
    request.session = m.id;
    request.format = *format;
    request.page = int(*page);
    request.region = area;
    request.maxEdge = int(*maxEdge);
    request.cursor = *cursor;
    request.maxCharacters = int(*maxCharacters);
    return request;
}

QJsonObject MeetingQueries::attachmentResult(const AttachmentReader::Content& content,
                                             const AttachmentReader::Request& request, std::optional<qint64> pageCount)
{
    QJsonObject object{{"attachmentId", brisko::uuidText(request.attachment.id)}, {"name", request.attachment.name}};
    if (const auto* text = std::get_if<AttachmentReader::TextContent>(&content)) {
        object.insert(QLatin1String("format"), QStringLiteral("text"));
        object.insert(QLatin1String("text"), text->text);
        if (text->pages)
            object.insert(QLatin1String("pages"), *text->pages);
        if (text->nextCursor)
            object.insert(QLatin1String("nextCursor"), QStringLiteral("t%1").arg(*text->nextCursor));
        if (text->note)
            object.insert(QLatin1String("note"), *text->note);
        return object;
    }
    const auto& image = std::get<AttachmentReader::ImageContent>(content);
    object.insert(QLatin1String("format"), QStringLiteral("image"));
    object.insert(QLatin1String("width"), image.width);
    object.insert(QLatin1String("height"), image.height);
    object.insert(QLatin1String("sourceWidth"), image.sourceWidth);
    object.insert(QLatin1String("sourceHeight"), image.sourceHeight);
    if (request.attachment.kind == AttachmentKind::Pdf) {
        object.insert(QLatin1String("page"), request.page);
        object.insert(QLatin1String("pageCount"), pageCount ? QJsonValue(*pageCount) : QJsonValue(QJsonValue::Null));
    }
    if (request.region)
        object.insert(QLatin1String("region"), QJsonObject{{"x", request.region->x()},
                                                           {"y", request.region->y()},
                                                           {"width", request.region->width()},
                                                           {"height", request.region->height()}});
    if (image.note)
        object.insert(QLatin1String("note"), *image.note);
    return object;
}

QString MeetingQueries::attachmentErrorText(const ReadError& error)
{
    switch (error.kind) {
    case ReadError::Case::Unreadable:
        return QStringLiteral("Nalto couldn't read this attachment: ") + error.reason + QLatin1Char('.');
    case ReadError::Case::BadPage:
        return QStringLiteral("`cursor` or `page` is past the end of this attachment.");
    case ReadError::Case::Missing:
        return missingFileMessage;
    case ReadError::Case::NoText:
        return noTextMessage;
    case ReadError::Case::Other:
        break;
    }
    return QStringLiteral("Nalto couldn't open this attachment's file on this computer.");
}
