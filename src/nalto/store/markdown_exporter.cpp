#include "nalto/store/markdown_exporter.h"

#include "nalto/model/time_format.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/attachments/attachment_kind.h"
#include "nalto/store/user_display_name.h"
#include "nalto/transcription/anchor_rows.h"
#include "platform/text/unicode_text.h"

#include <QHash>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

namespace MarkdownExporter {

namespace {

// Turns below this confidence are set in italics and marked "(unclear)".
constexpr double unclearBelow = 0.45;

// Linux file systems refuse names longer than 255 bytes.
constexpr qsizetype maxFileNameBytes = 255;

std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone& zone)
{
    const QTimeZone effective = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    QByteArray id = effective.id();
    if (id.isEmpty())
        id = QTimeZone::systemTimeZoneId();
    std::unique_ptr<icu::TimeZone> icu(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    if (*icu == icu::TimeZone::getUnknown()) {
        // A zone ICU does not know by name (a bare offset such as "UTC+05:30"): keep its offset.
        const int offsetMs = effective.standardTimeOffset(QDateTime::currentDateTimeUtc()) * 1000;
        icu = std::make_unique<icu::SimpleTimeZone>(offsetMs, icu::UnicodeString::fromUTF8(id.constData()));
    }
    return icu;
}

std::unique_ptr<icu::SimpleDateFormat> formatter(const char* pattern, const QTimeZone& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern, -1, US_INV),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return nullptr;
    format->adoptTimeZone(icuZone(timeZone).release());
    return format;
}

QString formatted(icu::SimpleDateFormat* format, const QDateTime& moment)
{
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(static_cast<UDate>(moment.toMSecsSinceEpoch()), out);
    return platform::text::fromIcu(out);
}

bool isEscaped(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '#':
        return true;
    default:
        return false;
    }
}

// Calls `visit(start, end)` for each user-perceived character of `text`.
// One character break iterator per thread: making one costs far more than using it.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return characters.get();
}

// Calls `visit(start, end)` for each user-perceived character of `text` until it returns false.
template <typename Visit>
void forEachCharacter(QStringView text, Visit visit)
{
    icu::BreakIterator* characters = characterIterator();
    if (!characters) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!visit(i, i + 1))
                return;
        return;
    }
    const icu::UnicodeString alias = platform::text::icuAlias(text);
    characters->setText(alias);
    int32_t start = characters->first();
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next())
        if (!visit(qsizetype(start), qsizetype(end)))
            break;
    characters->setText(icu::UnicodeString()); // drop the alias before the text goes away
}

QString turnLine(const MergedSegment& turn, const QString& speaker)
{
    const QString head = QStringLiteral("**[") + formatClock(turn.start) + QStringLiteral("] ") + speaker
                         + QStringLiteral(":** ");
    if (turn.confidence && *turn.confidence < unclearBelow)
        return head + QLatin1Char('_') + stripControls(turn.text) + QStringLiteral("_ (unclear)");
    return head + stripControls(turn.text);
}

} // namespace

QString stripControls(QStringView text)
{
    return platform::text::controlsAsSpaces(text);
}

QString escape(QStringView text)
{
    const QString clean = stripControls(text);
    bool any = false;
    for (const QChar c : clean)
        any = any || isEscaped(c);
    if (!any)
        return clean;

    // A character with a combining mark ("*" + U+0301) is a different character and stays as it is.
    QString out;
    out.reserve(clean.size() + 8);
    forEachCharacter(clean, [&](qsizetype start, qsizetype end) {
        if (end - start == 1 && isEscaped(clean[start]))
            out.append(QLatin1Char('\\'));
        out.append(QStringView(clean).sliced(start, end - start));
        return true;
    });
    return out;
}

std::unique_ptr<icu::SimpleDateFormat> headerDateFormatter(const QTimeZone& timeZone)
{
    return formatter("yyyy-MM-dd HH:mm", timeZone);
}

QString languageLabel(const Metadata& metadata)
{
    if (metadata.resolvedLocale) {
        if (metadata.locale == TranscriptionLocale::automatic)
            return languageName(*metadata.resolvedLocale) + QStringLiteral(" (detected)");
        return languageName(*metadata.resolvedLocale);
    }
    return languageName(metadata.locale);
}

QString microphoneLabel(const QString& name, bool markingMe)
{
    if (markingMe && name != QStringLiteral("Me"))
        return name + QStringLiteral(" (me, microphone)");
    return name + QStringLiteral(" (microphone)");
}

QString speakersLine(const QList<MergedSegment>& segments, const std::optional<QString>& userName, bool markingMe)
{
    const QString user = userName ? microphoneLabel(userDisplayName(escape(*userName)), markingMe)
                                  : QStringLiteral("Me (microphone)");
    QStringList remote;
    bool sawThem = false;
    QString previous;
    for (const MergedSegment& turn : segments) {
        // Neighbouring turns mostly share a speaker; skip the ones already seen.
        if (turn.track != AudioTrack::Remote || turn.speaker == previous)
            continue;
        previous = turn.speaker;
        const QString speaker = escape(turn.speaker);
        if (speaker == QStringLiteral("Them"))
            sawThem = true;
        else if (!remote.contains(speaker))
            remote.append(speaker);
    }
    if (remote.isEmpty())
        return user + QStringLiteral(", Them (meeting audio)");
    QString line = user + QStringLiteral(", ") + remote.join(QStringLiteral(", ")) + QStringLiteral(" (meeting audio)");
    if (sawThem)
        line += QStringLiteral("; Them marks turns no voice could be matched to");
    return line;
}

Blocks::Blocks(const QList<AttachedFile>& files, const std::vector<double>& turnStarts)
    : m_noTurns(turnStarts.empty())
{
    std::vector<double> times;
    for (const AttachedFile& file : files) {
        if (file.at) {
            m_timed.append(file);
            times.push_back(*file.at);
        }
    }
    const auto anchors = anchorRows(times, turnStarts);
    const auto addFiles = [&](int row) {
        const auto found = anchors.find(row);
        if (found == anchors.end())
            return;
        for (const int index : found->second)
            m_blocks.push_back({-1, index});
    };
    // The transcript without turns says so first, with the first file's line below it.
    if (m_noTurns) {
        const auto found = anchors.find(-1);
        m_blocks.push_back({-1, found == anchors.end() ? -1 : found->second.front()});
        if (found != anchors.end())
            for (std::size_t i = 1; i < found->second.size(); ++i)
                m_blocks.push_back({-1, found->second[i]});
        return;
    }
    m_blocks.reserve(turnStarts.size() + times.size());
    addFiles(-1);
    for (qsizetype row = 0; row < qsizetype(turnStarts.size()); ++row) {
        m_blocks.push_back({row, -1});
        addFiles(int(row));
    }
}

std::optional<qsizetype> Blocks::turn(qsizetype block) const
{
    const qsizetype row = m_blocks[std::size_t(block)].turn;
    return row < 0 ? std::nullopt : std::optional<qsizetype>(row);
}

QString Blocks::text(qsizetype block, const MergedSegment* turn) const
{
    const Block& b = m_blocks[std::size_t(block)];
    if (b.turn >= 0 && turn) {
        auto escaped = m_escapedSpeakers.constFind(turn->speaker);
        if (escaped == m_escapedSpeakers.constEnd())
            escaped = m_escapedSpeakers.insert(turn->speaker, escape(turn->speaker));
        return turnLine(*turn, *escaped);
    }
    QString line;
    if (b.file >= 0) {
        const AttachedFile& file = m_timed[b.file];
        line = QStringLiteral("_[") + formatClock(file.at.value_or(0)) + QStringLiteral("] Attached: ")
               + escape(attachmentDisplayName(file.name));
        if (file.reference)
            line += QStringLiteral(" (attachment ") + stripControls(*file.reference) + QLatin1Char(')');
        line += QLatin1Char('_');
    }
    if (m_noTurns && block == 0) {
        const QString none = QStringLiteral("_No speech was recognised._");
        return line.isEmpty() ? none : none + QLatin1Char('\n') + line;
    }
    return line;
}

QString head(const Metadata& metadata, const QList<MergedSegment>& segments, const std::optional<QString>& userName,
             bool markingMe, const QTimeZone& timeZone)
{
    QStringList lines;
    lines << QStringLiteral("# ") + escape(metadata.title) << QString();

    const auto dates = headerDateFormatter(timeZone);
    lines << QStringLiteral("- **Date:** ") + formatted(dates.get(), metadata.startedAt);
    if (metadata.endedAt) {
        const double seconds = double(metadata.startedAt.msecsTo(*metadata.endedAt)) / 1000.0;
        lines << QStringLiteral("- **Duration:** ") + formatDuration(seconds);
    }
    lines << QStringLiteral("- **Platform:** ") + platformName(metadata.platform).value_or(QStringLiteral("Meeting"));
    if (!metadata.attendees.isEmpty()) {
        QStringList attendees;
        for (const QString& name : metadata.attendees)
            attendees << escape(name);
        lines << QStringLiteral("- **Attendees:** ") + attendees.join(QStringLiteral(", "));
    }
    lines << QStringLiteral("- **Language:** ") + languageLabel(metadata);
    lines << QStringLiteral("- **Speakers:** ") + stripControls(speakersLine(segments, userName, markingMe));
    if (!metadata.attachments.isEmpty()) {
        QStringList names;
        for (const AttachedFile& file : metadata.attachments)
            names << escape(attachmentDisplayName(file.name));
        lines << QStringLiteral("- **Attachments:** ") + names.join(QStringLiteral(", "));
    }
    lines << QString() << QStringLiteral("## Transcript") << QString();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString markdown(const Metadata& metadata, const QList<MergedSegment>& segments, const std::optional<QString>& userName,
                 bool markingMe, const QTimeZone& timeZone)
{
    std::vector<double> starts;
    starts.reserve(size_t(segments.size()));
    for (const MergedSegment& turn : segments)
        starts.push_back(turn.start);
    const Blocks blocks(metadata.attachments, starts);

    QString out = head(metadata, segments, userName, markingMe, timeZone);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            out += QStringLiteral("\n\n");
        const std::optional<qsizetype> row = blocks.turn(i);
        out += blocks.text(i, row ? &segments[*row] : nullptr);
    }
    return out + QLatin1Char('\n');
}

QString fileName(const QString& title, const QDateTime& startedAt, const QTimeZone& timeZone)
{
    const auto dates = formatter("yyyy-MM-dd HH-mm", timeZone);
    const QString prefix = formatted(dates.get(), startedAt) + QLatin1Char(' ');
    const QString extension = QStringLiteral(".md");

    QString cleaned = stripControls(title);
    for (QChar& c : cleaned) {
        switch (c.unicode()) {
        case '/': case ':': case '\\': case '?': case '%': case '*': case '|': case '"': case '<': case '>':
            c = QLatin1Char('-');
            break;
        default:
            break;
        }
    }
    cleaned = trimmingWhitespaceAndNewlines(cleaned);

    const qsizetype budget = maxFileNameBytes - prefix.toUtf8().size() - extension.size();
    if (cleaned.toUtf8().size() > budget) {
        qsizetype keep = 0;
        qsizetype bytes = 0;
        forEachCharacter(cleaned, [&](qsizetype start, qsizetype end) {
            const qsizetype size = QStringView(cleaned).sliced(start, end - start).toUtf8().size();
            if (bytes + size > budget)
                return false;
            bytes += size;
            keep = end;
            return true;
        });
        cleaned = trimmingWhitespaceAndNewlines(QStringView(cleaned).first(keep));
    }
    return prefix + cleaned + extension;
}

} // namespace MarkdownExporter
