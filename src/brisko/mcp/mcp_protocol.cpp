#include "brisko/mcp/mcp_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brisko::MCPProtocol {

namespace {

// How many bytes the writer puts down for one byte of UTF-8: a short escape ("\n", "\""), a six-byte
// "\u00XX" for the other control characters, else the byte itself.
constexpr int escapedWidth(unsigned char c)
{
    switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t': return 2;
    default: return c < 0x20 ? 6 : 1;
    }
}

// Text as UTF-8 written as a JSON string. The room for the longest it can take (each byte as an
// escape of six characters, and the quotes) is made first and what is left over given back, so a long
// text is written without growing the array piece by piece.
void appendEscaped(QByteArray& out, QByteArrayView utf8)
{
    const char* bytes = utf8.data();
    const qsizetype size = utf8.size();
    const qsizetype at = out.size();
    out.resize(at + 6 * size + 2);
    char* p = out.data() + at;
    *p++ = '"';
    // Runs of bytes that need no escape are copied whole.
    qsizetype run = 0;
    const auto copyRun = [&](qsizetype end) {
        if (end > run)
            std::memcpy(p, bytes + run, std::size_t(end - run));
        p += end - run;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (escapedWidth(c) == 1)
            continue;
        copyRun(i);
        run = i + 1;
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xF];
        }
        }
    }
    copyRun(size);
    *p++ = '"';
    out.truncate(p - out.constData());
}

void appendString(QByteArray& out, const QString& text)
{
    appendEscaped(out, text.toUtf8());
}

bool appendNumber(QByteArray& out, const QJsonValue& value)
{
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        out.append(QByteArray::number(v.toLongLong()));
        return true;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return false;
    // Whole numbers are written without a fraction ("1", not "1.0"), as far as a double holds them exactly.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(static_cast<long long>(d)));
        return true;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
    return true;
}

bool appendValue(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        out.append("null");
        return true;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return true;
    case QJsonValue::Double:
        return appendNumber(out, value);
    case QJsonValue::String:
        appendString(out, value.toString());
        return true;
    case QJsonValue::Array: {
        out.append('[');
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            if (!appendValue(out, array.at(i)))
                return false;
        }
        out.append(']');
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Sorted by code point (the UTF-8 byte order), the same at every level. The object holds its
        // keys in UTF-16 order, which is the same but where keys past U+FFFF meet ones from U+E000 on,
        // so it is sorted only when it is out of order.
        std::vector<std::pair<QByteArray, QJsonObject::const_iterator>> keys;
        keys.reserve(std::size_t(object.size()));
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            keys.emplace_back(it.key().toUtf8(), it);
        const auto byBytes = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(keys.begin(), keys.end(), byBytes))
            std::sort(keys.begin(), keys.end(), byBytes);
        out.append('{');
        bool first = true;
        for (const auto& [bytes, it] : keys) {
            if (!first)
                out.append(',');
            first = false;
            appendEscaped(out, bytes);
            out.append(':');
            if (!appendValue(out, it.value()))
                return false;
        }
        out.append('}');
        return true;
    }
    case QJsonValue::Undefined:
        return false;
    }
    return false;
}

} // namespace

const QStringList& supportedVersions()
{
    static const QStringList versions{latestVersion, QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return versions;
}

Message parse(QByteArrayView line)
{
    QJsonParseError parseFailure{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &parseFailure);
    if (parseFailure.error != QJsonParseError::NoError || !document.isObject())
        return Invalid{std::nullopt, parseError, QStringLiteral("Parse error")};
    const QJsonObject object = document.object();
    const auto id = object.constFind(QLatin1String("id"));
    if (id == object.constEnd())
        return Notification{};
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString())
        return Invalid{*id, invalidRequest, QStringLiteral("Invalid request")};
    return Request{*id, method.toString(), object.value(QLatin1String("params")).toObject()};
}

std::optional<QByteArray> encodeValue(const QJsonValue& value)
{
    QByteArray out;
    if (!appendValue(out, value))
        return std::nullopt;
    return out;
}

QByteArray encode(const QJsonObject& object)
{
    return encodeValue(object).value_or(internalErrorLine.toByteArray());
}

QByteArray result(const QJsonValue& id, const QJsonObject& result)
{
    return encode(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

QByteArray error(const std::optional<QJsonValue>& id, int code, const QString& message)
{
    return encode(QJsonObject{{"jsonrpc", "2.0"},
                              {"id", id.value_or(QJsonValue(QJsonValue::Null))},
                              {"error", QJsonObject{{"code", code}, {"message", message}}}});
}

QJsonObject toolResult(const QString& text, bool isError, const std::optional<QJsonObject>& structuredContent)
{
    QJsonObject object{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}, {"isError", isError}};
    if (structuredContent)
        object.insert(QLatin1String("structuredContent"), *structuredContent);
    return object;
}

QByteArray toolError(const QJsonValue& id, const QString& text)
{
    return result(id, toolResult(text, true));
}

QByteArray toolResultLine(const QJsonValue& id, const QByteArray& written)
{
    // The keys in the order encode() sorts them into.
    QByteArray out("{\"id\":");
    if (!appendValue(out, id))
        return internalErrorLine.toByteArray();
    out.append(R"(,"jsonrpc":"2.0","result":{"content":[{"text":)");
    appendEscaped(out, written);
    out.append(R"(,"type":"text"}],"isError":false,"structuredContent":)");
    out.append(written);
    out.append("}}");
    return out;
}

qint64 escapedLength(QStringView text)
{
    // The UTF-8 that QString::toUtf8 writes, counted without making it: a lone surrogate becomes "?".
    qint64 total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            total += escapedWidth(static_cast<unsigned char>(c));
        else if (c < 0x800)
            total += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            total += 4;
            ++i;
        } else if (QChar::isSurrogate(c))
            total += escapedWidth('?');
        else
            total += 3;
    }
    return total;
}

} // namespace brisko::MCPProtocol
