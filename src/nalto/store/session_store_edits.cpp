// The store's edits of what a meeting says: a turn's text, speaker names, the summary and the
// On screen text, restoring a turn as transcribed, and storing regenerated texts over edited ones.
// Every path that replaces what a person or an AI app wrote leaves a revision in the meeting's
// history. A failed save rolls the store's context back, so a failed edit leaves no trace.

#include "nalto/store/session_store.h"

#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/store/user_display_name.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_text.h"

#include <limits>

namespace {


// How the user reads in the history of a regenerated text.
const QString historyUserName = QStringLiteral("Me");

} // namespace

void SessionStore::recordRevision(const MeetingPtr& meeting, TranscriptRevision::Kind field,
                                  std::optional<double> segmentStart, std::optional<QString> speakerLabel,
                                  std::optional<QString> oldValue, std::optional<QString> newValue,
                                  const RevisionAuthor& author)
{
    auto revision = std::make_shared<TranscriptRevision>(m_env.now(), field, segmentStart, std::move(speakerLabel),
                                                         std::move(oldValue), std::move(newValue), author);
    revision->setSession(meeting);
    m_context.insert(revision);
}

SessionStore::Result<bool> SessionStore::applyText(const TurnPtr& turn, const QString& text,
                                                   const RevisionAuthor& author)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(text);
    const QString current = turn->text();
    if (trimmed.isEmpty() || trimmed == current)
        return false;
    // The edit's revision belongs to the meeting: one that cannot be read fails the edit.
    const auto meeting = turn->readSession();
    if (!meeting.ok())
        return brisko::fail(SessionStoreError{meeting.error()});

    // The values as transcribed are kept from the first edit on, never overwritten.
    if (!turn->originalText()) {
        turn->setOriginalText(current);
        turn->setOriginalConfidence(turn->confidence());
        turn->setOriginalDictionaryRepairsData(turn->dictionaryRepairsData());
    }
    if (turn->dictionaryRepairsData())
        turn->setDictionaryRepairs(GlossaryMatcher::rebase(turn->dictionaryRepairs(), current, trimmed));
    if (*meeting)
        recordRevision(*meeting, TranscriptRevision::Kind::text, turn->start(), std::nullopt, current, trimmed, author);

    turn->setText(trimmed);
    turn->setConfidence(std::nullopt);
    turn->setEditedAt(m_env.now());
    turn->setEditorRaw(author.rawValue());
    turn->setEditorClient(author.kind == RevisionAuthor::Kind::assistant ? author.client : std::nullopt);
    return true;
}

SessionStore::Result<bool> SessionStore::correctText(const TurnPtr& turn, const QString& text,
                                                     const RevisionAuthor& author)
{
    const auto changed = correctTexts({{turn, text}}, author);
    if (!changed.ok())
        return brisko::fail(changed.error());
    return *changed > 0;
}

SessionStore::Result<int> SessionStore::correctTexts(const std::vector<std::pair<TurnPtr, QString>>& edits,
                                                     const RevisionAuthor& author)
{
    int changed = 0;
    for (const auto& [turn, text] : edits) {
        const auto applied = applyText(turn, text, author);
        if (!applied.ok()) {
            m_context.rollback();
            return brisko::fail(applied.error());
        }
        changed += *applied ? 1 : 0;
    }
    if (changed == 0)
        return 0;
    if (auto saved = saveOrFail(); !saved.ok())
        return brisko::fail(saved.error());
    return changed;
}

void SessionStore::restoreOriginal(const TurnPtr& turn)
{
    const std::optional<QString> original = turn->originalText();
    if (!original)
        return;
    const QString current = turn->text();
    if (const auto meeting = turn->session(); meeting && current != *original)
        recordRevision(meeting, TranscriptRevision::Kind::text, turn->start(), std::nullopt, current, *original,
                       RevisionAuthor::user());

    turn->setText(*original);
    turn->setConfidence(turn->originalConfidence());
    turn->setDictionaryRepairsData(turn->originalDictionaryRepairsData());
    turn->setOriginalText(std::nullopt);
    turn->setOriginalConfidence(std::nullopt);
    turn->setOriginalDictionaryRepairsData(std::nullopt);
    turn->setEditedAt(std::nullopt);
    turn->setEditorRaw(std::nullopt);
    turn->setEditorClient(std::nullopt);
}

SessionStore::Status SessionStore::restoreOriginalTranscript(const MeetingPtr& meeting)
{
    const auto turns = meeting->readSegments();
    if (!turns.ok())
        return brisko::fail(SessionStoreError{turns.error()});
    for (const auto& turn : *turns)
        if (turn->originalText())
            restoreOriginal(turn);
    return saveOrFail();
}

SessionStore::Status SessionStore::renameSpeaker(const std::optional<QString>& name, const QStringList& labels,
                                                 const MeetingPtr& meeting, const RevisionAuthor& author)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(name.value_or(QString()));
    const QMap<QString, QString> before = meeting->speakerNames();
    QMap<QString, QString> after = before;
    for (const QString& label : labels) {
        // A speaker named after its own label, or given no name, shows its label again.
        if (!trimmed.isEmpty() && trimmed != label)
            after.insert(label, trimmed);
        else
            after.remove(label);
    }
    if (after == before)
        return {};

    const auto entry = [](const QMap<QString, QString>& map, const QString& label) {
        return map.contains(label) ? std::optional<QString>(map.value(label)) : std::nullopt;
    };
    for (const QString& label : labels) {
        const auto old = entry(before, label);
        const auto now = entry(after, label);
        if (old != now)
            recordRevision(meeting, TranscriptRevision::Kind::speakerName, std::nullopt, label, old, now, author);
    }
    meeting->setSpeakerNames(after);
    return saveOrFail();
}

bool SessionStore::applySummary(const MeetingPtr& meeting, const QString& text, const QString& userName,
                                const RevisionAuthor& author)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(text);
    const std::optional<QString> shown = meeting->summaryWithNames(userName);
    if (trimmed.isEmpty() || (shown && *shown == trimmed))
        return false;

    recordRevision(meeting, TranscriptRevision::Kind::summary, std::nullopt, std::nullopt, shown, trimmed, author);
    meeting->setSummaryMarkdown(
        SummaryText::naming(trimmed, meeting->summaryTokens(), meeting->speakerNames(), userName));
    meeting->setSummaryEditedAt(m_env.now());
    return true;
}

bool SessionStore::applyOnScreen(const MeetingPtr& meeting, const QString& normalised, const QString& userName,
                                 const RevisionAuthor& author)
{
    const std::optional<QString> shown = meeting->onScreenWithNames(userName);
    // Absent notes never count as equal, not even to an empty text.
    if (shown && *shown == normalised)
        return false;

    if (meeting->onScreenTokens().isEmpty())
        meeting->setOnScreenTokens(
            SummaryPrompt::transcript(SessionReads::mergedSegments(*meeting), meeting->speakerNames(), userName).tokens);
    recordRevision(meeting, TranscriptRevision::Kind::onScreen, std::nullopt, std::nullopt, shown, normalised, author);
    meeting->setOnScreenMarkdown(
        SummaryText::naming(normalised, meeting->onScreenTokens(), meeting->speakerNames(), userName));
    // Edited notes describe the material as it is now.
    meeting->setOnScreenFingerprint(SessionReads::onScreenFingerprint(*meeting));
    meeting->setOnScreenEditedAt(m_env.now());
    meeting->setOnScreenError(std::nullopt);
    return true;
}

SessionStore::Result<bool> SessionStore::updateSummary(const MeetingPtr& meeting, const QString& text,
                                                       const QString& userName, const RevisionAuthor& author)
{
    const auto changed = updateSummaryAndOnScreen(meeting, text, std::nullopt, userName, author);
    if (!changed.ok())
        return brisko::fail(std::get<SessionStoreError>(changed.error().cause));
    return changed->summary;
}

brisko::Result<bool, SessionStore::OnScreenEditError> SessionStore::updateOnScreen(const MeetingPtr& meeting,
                                                                                   const QString& text,
                                                                                   const QString& userName,
                                                                                   const RevisionAuthor& author)
{
    const double duration = meeting->duration().value_or(std::numeric_limits<double>::max());
    const auto normalised = OnScreenText::validated(text, duration);
    if (!normalised.ok())
        return brisko::fail(OnScreenEditError{normalised.error()});
    if (!applyOnScreen(meeting, *normalised, userName, author))
        return false;
    if (auto saved = saveOrFail(); !saved.ok())
        return brisko::fail(OnScreenEditError{saved.error()});
    return true;
}

brisko::Result<SessionStore::TextsChanged, SessionStore::OnScreenEditError>
SessionStore::updateSummaryAndOnScreen(const MeetingPtr& meeting, const QString& summary,
                                       const std::optional<QString>& onScreen, const QString& userName,
                                       const RevisionAuthor& author)
{
    std::optional<QString> normalised;
    if (onScreen) {
        const double duration = meeting->duration().value_or(std::numeric_limits<double>::max());
        auto checked = OnScreenText::validated(*onScreen, duration);
        if (!checked.ok())
            return brisko::fail(OnScreenEditError{checked.error()});
        normalised = *checked;
    }
    TextsChanged changed;
    changed.summary = applySummary(meeting, summary, userName, author);
    if (normalised)
        changed.onScreen = applyOnScreen(meeting, *normalised, userName, author);
    if (!changed.summary && !changed.onScreen)
        return changed;
    if (auto saved = saveOrFail(); !saved.ok())
        return brisko::fail(OnScreenEditError{saved.error()});
    return changed;
}

const SessionStore::GeneratedTextFields SessionStore::summaryFields{
    MeetingSession::Field::summaryMarkdown, MeetingSession::Field::summaryTokens,
    MeetingSession::Field::summaryFingerprint, MeetingSession::Field::summaryModel,
    MeetingSession::Field::summaryGeneratedAt, MeetingSession::Field::summaryEditedAt,
    MeetingSession::Field::summaryError, TranscriptRevision::Kind::summaryRewritten};

const SessionStore::GeneratedTextFields SessionStore::onScreenFields{
    MeetingSession::Field::onScreenMarkdown, MeetingSession::Field::onScreenTokens,
    MeetingSession::Field::onScreenFingerprint, MeetingSession::Field::onScreenModel,
    MeetingSession::Field::onScreenGeneratedAt, MeetingSession::Field::onScreenEditedAt,
    MeetingSession::Field::onScreenError, TranscriptRevision::Kind::onScreenRewritten};

SessionStore::Status SessionStore::storeGenerated(const GeneratedTextFields& fields, const QString& markdown,
                                                  const SpeakerTokenMap& tokens, const QString& fingerprint,
                                                  const QString& model, const MeetingPtr& meeting)
{
    if (meeting->getOptional<QDateTime>(fields.editedAt)) {
        if (const auto replaced = meeting->renderingTokens(fields.markdown, fields.tokens, historyUserName))
            recordRevision(meeting, fields.rewritten, std::nullopt, std::nullopt, replaced, std::nullopt,
                           RevisionAuthor::user());
    }
    meeting->setOptional<QDateTime>(fields.editedAt, std::nullopt);
    meeting->setOptional<QString>(fields.markdown, markdown);
    meeting->set(fields.tokens, tokens);
    meeting->setOptional<QString>(fields.fingerprint, fingerprint);
    meeting->setOptional<QString>(fields.model, model);
    meeting->setOptional<QDateTime>(fields.generatedAt, m_env.now());
    meeting->setOptional<QString>(fields.error, std::nullopt);
    return saveOrFail();
}

SessionStore::Status SessionStore::storeSummary(const QString& markdown, const SpeakerTokenMap& tokens,
                                                const QString& fingerprint, const QString& model,
                                                const MeetingPtr& meeting)
{
    return storeGenerated(summaryFields, markdown, tokens, fingerprint, model, meeting);
}

SessionStore::Status SessionStore::storeOnScreen(const QString& markdown, const SpeakerTokenMap& tokens,
                                                 const QString& fingerprint, const QString& model,
                                                 const MeetingPtr& meeting)
{
    return storeGenerated(onScreenFields, markdown, tokens, fingerprint, model, meeting);
}

QString SessionStore::OnScreenEditError::description() const
{
    if (const auto* refusal = std::get_if<OnScreenText::InputError>(&cause))
        return refusal->description();
    return std::get<SessionStoreError>(cause).description();
}
