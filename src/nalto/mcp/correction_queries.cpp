#include "nalto/mcp/correction_queries.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/search/search_highlight.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace {

using ToolError = MeetingQueries::ToolError;

const QString meSuffix = QStringLiteral(" (me)");

std::optional<double> number(const QJsonValue& value)
{
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

} // namespace

const QString CorrectionQueries::correctionsOffMessage = QStringLiteral(
    "Transcript corrections are turned off. The user can turn on “Let AI apps correct transcripts” in Nalto "
    "Settings → MCP.");
const QString CorrectionQueries::onScreenOffMessage = QStringLiteral(
    "On screen can't be written while reading attachments is turned off; nothing was saved. The user can turn on "
    "“Let AI apps read attachments” in Nalto Settings → MCP. A summary alone can still be saved with update_summary "
    "without onScreen.");
const QString CorrectionQueries::saveFailedMessage = QStringLiteral("Nalto couldn't save the change. Try again.");
const QString CorrectionQueries::staleMessage = QStringLiteral(
    "The segment's text isn't what you expected; it may have changed since you read it. Read it again.");

QString CorrectionQueries::statusText(Status status)
{
    switch (status) {
    case Status::applied:
        return QStringLiteral("applied");
    case Status::unchanged:
        return QStringLiteral("unchanged");
    case Status::stale:
        return QStringLiteral("stale");
    case Status::notFound:
        return QStringLiteral("notFound");
    case Status::invalid:
        break;
    }
    return QStringLiteral("invalid");
}

bool CorrectionQueries::sameText(const QString& a, const QString& b)
{
    return trimmingWhitespaceAndNewlines(a).normalized(QString::NormalizationForm_C)
           == trimmingWhitespaceAndNewlines(b).normalized(QString::NormalizationForm_C);
}

bool CorrectionQueries::sameName(const QString& a, const QString& b)
{
    const auto found = SearchHighlight::ranges(b, a, 1);
    return !found.empty() && found.front().start == 0 && found.front().end == a.size();
}

QStringList CorrectionQueries::uniqueLabels(const QStringList& labels)
{
    QStringList out;
    for (const QString& label : labels)
        if (!out.contains(label))
            out.append(label);
    return out;
}

CorrectionQueries::Outcome<CorrectionQueries::Rename> CorrectionQueries::speakerRename(const QJsonObject& arguments) const
{
    const QJsonValue speakerValue = arguments.value(QLatin1String("speaker"));
    const QString speaker = trimmingWhitespaceAndNewlines(speakerValue.toString());
    if (!speakerValue.isString() || speaker.isEmpty())
        return ToolError{QStringLiteral("`speaker` is required: a speaker's name from get_meeting, or one of its labels.")};
    const QString me = userDisplayName(userName);
    const auto isUser = [&](const QString& name) {
        return sameName(name, QStringLiteral("Me")) || sameName(name, me);
    };

    Rename rename;
    const QJsonValue nameValue = arguments.value(QLatin1String("name"));
    if (!MeetingQueries::isAbsent(nameValue)) {
        if (!nameValue.isString())
            return ToolError{QStringLiteral("`name` must be a string, or null to clear it.")};
        const QString name = trimmingWhitespaceAndNewlines(nameValue.toString());
        if (brisko::characterCount(name) > maxNameCharacters)
            return ToolError{QStringLiteral("`name` must be at most 80 characters.")};
        if (!name.isEmpty()) {
            if (isUser(name))
                return ToolError{QStringLiteral("Another speaker can't be named as the user: the user's own words "
                                                "are on their microphone track.")};
            rename.name = name;
        }
    }

    struct Candidate {
        QString speaker;
        QString label;
    };
    std::vector<Candidate> candidates;
    for (const MeetingSnapshot::Segment& s : meeting.segments)
        if (s.track == AudioTrack::Remote)
            candidates.push_back({s.speaker, s.label.value_or(s.speaker)});
    QStringList byName, byLabel;
    for (const Candidate& c : candidates) {
        if (sameName(c.speaker, speaker))
            byName.append(c.label);
        if (sameName(c.label, speaker))
            byLabel.append(c.label);
    }
    rename.labels = uniqueLabels(byName.isEmpty() ? byLabel : byName);
    if (rename.labels.isEmpty()) {
        if (isUser(speaker))
            return ToolError{QStringLiteral("The user's own track can't be renamed.")};
        return ToolError{QStringLiteral("No speaker by that name or label in this meeting; get_meeting lists them.")};
    }
    if (rename.name)
        for (const Candidate& c : candidates)
            if (!rename.labels.contains(c.label) && sameName(c.speaker, *rename.name))
                rename.merged = true;
    return rename;
}

CorrectionQueries::Outcome<CorrectionQueries::Edits> CorrectionQueries::textEdits(const QJsonObject& arguments) const
{
    const QJsonValue list = arguments.value(QLatin1String("edits"));
    if (!list.isArray() || list.toArray().isEmpty() || list.toArray().size() > maxEdits)
        return ToolError{QStringLiteral("`edits` must be a list of 1 to 50 edits.")};
    Edits out;
    std::vector<bool> taken(std::size_t(meeting.segments.size()), false);
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject entry = value.toObject();
        const std::optional<double> start = number(entry.value(QLatin1String("start")));
        const QJsonValue expectedValue = entry.value(QLatin1String("expectedText"));
        const QJsonValue textValue = entry.value(QLatin1String("text"));
        if (!value.isObject() || !start || !expectedValue.isString() || !textValue.isString()) {
            out.outcomes.push_back({0, Status::invalid,
                                    QStringLiteral("Each edit needs `start` (a number), `expectedText` and `text` "
                                                   "(strings).")});
            continue;
        }
        const auto verdict = [&](Status status, std::optional<QString> message = std::nullopt) {
            out.outcomes.push_back({*start, status, std::move(message)});
        };
        const QString expected = trimmingWhitespaceAndNewlines(expectedValue.toString());
        const QString text = trimmingWhitespaceAndNewlines(textValue.toString());
        std::optional<qsizetype> segment;
        bool anyNear = false;
        for (qsizetype i = 0; i < meeting.segments.size() && !segment; ++i) {
            if (std::abs(meeting.segments[i].start - *start) > startTolerance)
                continue;
            anyNear = true;
            if (sameText(meeting.segments[i].text, expected))
                segment = i;
        }
        if (!anyNear) {
            verdict(Status::notFound,
                    QStringLiteral("No segment starts there; take starts from get_transcript with format segments."));
        } else if (!segment) {
            verdict(Status::stale, staleMessage);
        } else if (taken[std::size_t(*segment)]) {
            verdict(Status::invalid, QStringLiteral("Only one edit per segment per call."));
        } else if (text.isEmpty()) {
            verdict(Status::invalid,
                    QStringLiteral("`text` can't be empty: corrections change words, they don't delete turns."));
        } else if (brisko::characterCount(text) > maxTextCharacters) {
            verdict(Status::invalid, QStringLiteral("`text` must be at most 2000 characters."));
        } else if (sameText(text, expected)) {
            verdict(Status::unchanged);
        } else {
            taken[std::size_t(*segment)] = true;
            out.appliedAt.emplace_back(out.outcomes.size(), out.edits.size());
            out.edits.push_back({*segment, expected, text});
            verdict(Status::applied);
        }
    }
    return out;
}

QJsonObject CorrectionQueries::renameResult(const Rename& rename)
{
    return QJsonObject{{"labels", QJsonArray::fromStringList(rename.labels)},
                       {"name", rename.name ? QJsonValue(*rename.name) : QJsonValue(QJsonValue::Null)},
                       {"merged", rename.merged}};
}

QJsonObject CorrectionQueries::editsResult(const Edits& edits)
{
    QJsonArray results;
    qint64 applied = 0;
    for (const EditOutcome& outcome : edits.outcomes) {
        QJsonObject row{{"start", roundedTo(outcome.start, 1)}, {"status", statusText(outcome.status)}};
        if (outcome.message)
            row.insert(QLatin1String("message"), *outcome.message);
        applied += outcome.status == Status::applied ? 1 : 0;
        results.append(row);
    }
    return QJsonObject{{"applied", applied}, {"results", results}};
}

QString CorrectionQueries::withoutMeMarks(QString text) const
{
    const QString me = userDisplayName(userName);
    if (me == QStringLiteral("Me"))
        return text;
    return text.replace(me + meSuffix, me);
}

CorrectionQueries::Outcome<QString> CorrectionQueries::summary(const QJsonObject& arguments) const
{
    const QJsonValue value = arguments.value(QLatin1String("summary"));
    const QString text = trimmingWhitespaceAndNewlines(value.toString());
    if (!value.isString() || text.isEmpty())
        return ToolError{QStringLiteral("summary is required: the whole summary as Markdown.")};
    if (brisko::characterCount(text) > maxSummaryCharacters)
        return ToolError{QStringLiteral("summary is longer than 20000 characters.")};
    static const QRegularExpression thinking(QStringLiteral("<think>[\\s\\S]*?</think>"));
    const QString withoutThinking = QString(text).remove(thinking);
    const qsizetype overview = withoutThinking.indexOf(QStringLiteral("## Overview"));
    if (overview < 0 || trimmingWhitespaceAndNewlines(withoutThinking.mid(overview)) != text)
        return ToolError{QStringLiteral("summary must start with \"## Overview\", like the one get_meeting returns.")};
    return withoutMeMarks(text);
}

CorrectionQueries::Outcome<std::optional<QString>> CorrectionQueries::onScreen(const QJsonObject& arguments,
                                                                               bool required) const
{
    const QJsonValue value = arguments.value(QLatin1String("onScreen"));
    if (MeetingQueries::isAbsent(value)) {
        if (required)
            return ToolError{QStringLiteral("onScreen is required: every line as \"- [mm:ss] fact\", or an empty string.")};
        return std::optional<QString>{};
    }
    if (!value.isString())
        return ToolError{QStringLiteral("onScreen must be a string of lines.")};
    const double duration = double(meeting.startedAt.msecsTo(meeting.endedAt)) / 1000.0;
    const auto checked = OnScreenText::validated(withoutMeMarks(value.toString()), duration);
    if (!checked.ok())
        return ToolError{QStringLiteral("onScreen: ") + checked.error().description()};
    return std::optional<QString>{*checked};
}
