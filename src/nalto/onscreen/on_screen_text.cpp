#include "nalto/onscreen/on_screen_text.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/model/time_format.h"
#include "nalto/onscreen/on_screen_pattern.h"
#include "platform/text/unicode_text.h"

#include <QStringList>

#include <unicode/locid.h>
#include <unicode/regex.h>

#include <memory>

namespace OnScreenText {

namespace {

using platform::text::Blanks;
using platform::text::fromIcu;
using platform::text::trimmedHorizontally;

const icu::UnicodeString& linePattern()
{
    static const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(
        "[-*]\\s+(?:\\[((?:\\d{1,2}:)?\\d{1,2}:\\d{2})\\]\\s+)?(\u26A0\\s*)?(.+)");
    return pattern;
}

std::optional<int> decimal(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    for (const QChar c : piece)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = piece.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString InputError::description() const
{
    const QString n = QString::number(line);
    switch (kind) {
    case Kind::notALine:
        return QStringLiteral("Line ") + n
               + QStringLiteral(" isn't \"- [mm:ss] fact\": On screen takes only bullets, with an optional time and an "
                                "optional \u26A0.");
    case Kind::tooLong:
        return QStringLiteral("Line ") + n + QStringLiteral(" is over ") + QString::number(maxLineCharacters)
               + QStringLiteral(" characters.");
    case Kind::pastTheEnd:
        return QStringLiteral("Line ") + n + QStringLiteral("'s time is past the end of the meeting.");
    case Kind::tooMany:
        break;
    }
    return QStringLiteral("On screen takes at most ") + QString::number(maxLines) + QStringLiteral(" lines.");
}

std::optional<double> clockSeconds(QStringView clock)
{
    QList<int> parts;
    for (const QStringView piece : clock.split(u':', Qt::SkipEmptyParts)) {
        const auto value = decimal(piece);
        if (!value)
            return std::nullopt;
        parts.append(*value);
    }
    if (parts.size() == 3) {
        if (parts[1] > 59 || parts[2] > 59)
            return std::nullopt;
        return double(parts[0]) * 3600 + parts[1] * 60 + parts[2];
    }
    if (parts.size() == 2) {
        if (parts[1] > 59)
            return std::nullopt;
        return double(parts[0]) * 60 + parts[1];
    }
    return std::nullopt;
}

std::optional<Line> parseLine(QStringView raw)
{
    QString line = raw.toString();
    line.replace(QStringLiteral("\u26A0\uFE0F"), QStringLiteral("\u26A0"));
    const QStringView trimmed = trimmedHorizontally(line, Blanks::spaceSeparators);

    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = platform::text::icuAlias(trimmed);
    icu::RegexMatcher matcher(linePattern(), input, 0, status);
    if (U_FAILURE(status) || !matcher.matches(status) || U_FAILURE(status))
        return std::nullopt;

    Line parsed;
    parsed.text = trimmedHorizontally(fromIcu(matcher.group(3, status)), Blanks::spaceSeparators).toString();
    if (parsed.text.isEmpty())
        return std::nullopt;
    if (matcher.start(1, status) >= 0) {
        parsed.offset = clockSeconds(fromIcu(matcher.group(1, status)));
        if (!parsed.offset)
            return std::nullopt;
    }
    parsed.isWarning = matcher.start(2, status) >= 0;
    if (U_FAILURE(status))
        return std::nullopt;
    return parsed;
}

QList<Line> lines(QStringView text)
{
    QList<Line> out;
    for (const QStringView piece : text.split(u'\n', Qt::SkipEmptyParts))
        if (auto line = parseLine(piece))
            out.append(*line);
    return out;
}

QString format(const QList<Line>& lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const Line& line : lines) {
        QStringList pieces{QStringLiteral("-")};
        if (line.offset)
            pieces << QLatin1Char('[') + formatClock(*line.offset) + QLatin1Char(']');
        if (line.isWarning)
            pieces << QStringLiteral("\u26A0");
        pieces << line.text;
        out << pieces.join(QLatin1Char(' '));
    }
    return out.join(QLatin1Char('\n'));
}

brisko::Result<QString, InputError> validated(QStringView text, double duration)
{
    QStringList pieces;
    for (const QStringView piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString clean = platform::text::controlsAsSpaces(piece);
        const QStringView trimmed = trimmedHorizontally(clean, Blanks::spaceSeparators);
        if (!trimmed.isEmpty())
            pieces << trimmed.toString();
    }
    if (pieces.size() > maxLines)
        return brisko::fail(InputError{InputError::Kind::tooMany, 0});

    const double limit = duration + endTolerance;
    QList<Line> parsed;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const int n = int(i) + 1;
        const auto line = parseLine(pieces[i]);
        if (!line || line->text.startsWith(QLatin1Char('#')))
            return brisko::fail(InputError{InputError::Kind::notALine, n});
        if (brisko::characterCount(format({*line})) > maxLineCharacters)
            return brisko::fail(InputError{InputError::Kind::tooLong, n});
        if (line->offset && *line->offset > limit)
            return brisko::fail(InputError{InputError::Kind::pastTheEnd, n});
        parsed.append(*line);
    }
    return format(parsed);
}

QString removingLines(double removed, const QList<double>& keeping, QStringView text)
{
    const QString clock = formatClock(removed);
    for (const double kept : keeping)
        if (formatClock(kept) == clock)
            return text.toString();
    QList<Line> kept;
    for (const Line& line : lines(text))
        if (!line.offset || formatClock(*line.offset) != clock)
            kept.append(line);
    return format(kept);
}

QString readingsDocument(const QList<Reading>& readings)
{
    QStringList blocks;
    blocks.reserve(readings.size());
    for (const Reading& reading : readings)
        blocks << QStringLiteral("## [") + reading.label + QStringLiteral("] ") + reading.fileName + QLatin1Char('\n')
                      + reading.text.value_or(QStringLiteral("(no reading)"));
    return blocks.join(QStringLiteral("\n\n"));
}

QString withoutOwnLines(QStringView text)
{
    static const Pattern ownName(u"nalto(\\s*[\u2014\u2013\\-\u00B7|:].*)?", Pattern::ignoringCase);
    static const char16_t* const commands[] = {u"Pause Transcribing", u"Stop Transcribing", u"Start Transcribing",
                                               u"Resume Transcribing"};
    const icu::Locale& locale = icu::Locale::getDefault();
    QStringList kept;
    for (const QStringView piece : text.split(u'\n')) {
        const QStringView trimmed = trimmedHorizontally(piece, Blanks::spaceSeparators);
        icu::UnicodeString lowered(platform::text::icuAlias(trimmed));
        lowered.toLower(locale);
        bool own = false;
        for (const char16_t* command : commands) {
            icu::UnicodeString title(command);
            own = own || lowered.indexOf(title.toLower(locale)) >= 0;
        }
        if (!own && !ownName.whole(trimmed))
            kept << piece.toString();
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace OnScreenText
