#include "nalto/onscreen/on_screen_text.h"

#include "nalto/model/time_format.h"
#include "platform/text/unicode_text.h"

#include <QStringList>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>

#include <memory>

namespace OnScreenText {

namespace {

using platform::text::Blanks;
using platform::text::fromIcu;
using platform::text::trimmedHorizontally;

qsizetype characterCount(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters)
        return text.size();
    const icu::UnicodeString alias = platform::text::icuAlias(text);
    characters->setText(alias);
    qsizetype count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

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
        if (characterCount(format({*line})) > maxLineCharacters)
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

} // namespace OnScreenText
