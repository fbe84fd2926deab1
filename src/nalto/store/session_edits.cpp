// The changes to stored meetings: titles and calendar links, the language, attachments, deletion,
// and edits of what a meeting says (a turn's text, speaker names, the summary and the On screen
// text, restoring a turn as transcribed, and storing regenerated texts over edited ones). Every path
// that replaces what a person or an AI app wrote leaves a revision in the meeting's history. A failed
// save rolls the store's context back, so a failed edit leaves no trace.

#include "nalto/store/session_edits.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/files/data_directory.h"
#include "nalto/store/session_store.h"
#include "nalto/store/user_display_name.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_text.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace {

// The names of the meeting apps whose default titles a change of captured app may replace. On this
// platform Firefox stands where the other platform's own browser does.
const QStringList& meetingAppNames()
{
    static const QStringList names{QStringLiteral("Zoom"), QStringLiteral("Google Chrome"), QStringLiteral("Safari"),
                                   QStringLiteral("Firefox"), QStringLiteral("Slack")};
    return names;
}

QString trimmedTitle(const QString& text)
{
    // Both ends lose white space and line breaks, Unicode ones included.
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from].isSpace() || text[from] == QChar(0x2028) || text[from] == QChar(0x2029)))
        ++from;
    while (to > from && (text[to - 1].isSpace() || text[to - 1] == QChar(0x2028) || text[to - 1] == QChar(0x2029)))
        --to;
    return text.mid(from, to - from);
}

// Whether any of the meeting's recorded audio is still on disk: a track file, a sealed track (or
// one being sealed) or voice samples in its folder.
bool audioRemains(const QUuid& id, const QString& root)
{
    const QDir folder(DataDirectory::sessionFolder(id, root));
    if (!folder.exists())
        return false;
    for (const char* name : {"mic.caf", "remote.caf", "mic.nlta", "remote.nlta", "mic.nlta.partial",
                             "remote.nlta.partial", "Samples"}) {
        if (QFileInfo::exists(folder.filePath(QString::fromLatin1(name))))
            return true;
    }
    return false;
}

std::optional<qint64> wide(std::optional<int> value)
{
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

// How the user reads in the history of a regenerated text.
const QString historyUserName = QStringLiteral("Me");

} // namespace

SessionEdits::SessionEdits(SessionStore& store) : m_store(store) {}

// ---- Calendar link and titles -------------------------------------------------------------------

QString SessionEdits::appDefaultTitle(const std::optional<QString>& appName)
{
    return appName ? *appName + QStringLiteral(" meeting") : QStringLiteral("Meeting");
}

QString SessionEdits::platformDefaultTitle(Platform platform)
{
    switch (platform) {
    case Platform::Zoom:
        return QStringLiteral("Zoom meeting");
    case Platform::Meet:
        return QStringLiteral("Google Meet meeting");
    case Platform::SlackHuddle:
        return QStringLiteral("Slack huddle meeting");
    case Platform::Unknown:
        break;
    }
    return QStringLiteral("Meeting");
}

SessionEdits::Status SessionEdits::setCalendarEvent(const CalendarEvent& event, const MeetingPtr& meeting,
                                                    bool chosenByUser)
{
    if (chosenByUser)
        meeting->setCalendarLinkChosenAt(m_store.m_env.now());
    meeting->setCalendarEventID(event.identifier);
    meeting->setCalendarEventExternalID(event.externalIdentifier);
    meeting->setCalendarEventTitle(event.title);
    meeting->setCalendarEventStart(event.start);
    meeting->setCalendarEventEnd(event.end);
    const auto link = event.joinURL();
    meeting->setCalendarEventLink(link ? std::optional(link->toString(QUrl::FullyEncoded)) : std::nullopt);
    if (!meeting->renamedAt())
        meeting->setTitle(event.title);
    meeting->setAttendeeNames(event.attendees);
    if (meeting->platform() == Platform::Unknown) {
        if (const auto named = event.platform())
            meeting->setPlatform(*named);
    }
    return m_store.saveOrFail();
}

void SessionEdits::clearCalendarEvent(const MeetingPtr& meeting)
{
    if (!meeting->renamedAt() && meeting->calendarEventID())
        meeting->setTitle(meeting->generatedTitle().value_or(platformDefaultTitle(meeting->platform())));
    meeting->setCalendarEventID(std::nullopt);
    meeting->setCalendarEventExternalID(std::nullopt);
    meeting->setCalendarEventTitle(std::nullopt);
    meeting->setCalendarEventStart(std::nullopt);
    meeting->setCalendarEventEnd(std::nullopt);
    meeting->setCalendarEventLink(std::nullopt);
    meeting->setAttendeeNames({});
}

SessionEdits::Status SessionEdits::updateTitle(const QString& appName, Platform platform, const MeetingPtr& meeting)
{
    QString title = meeting->title();
    if (!meeting->renamedAt()) {
        const bool appDefault = std::any_of(meetingAppNames().begin(), meetingAppNames().end(),
                                            [&](const QString& name) { return title == appDefaultTitle(name); });
        if (appDefault)
            title = appDefaultTitle(appName);
    }
    if (platform == meeting->platform() && title == meeting->title())
        return {};
    meeting->setPlatform(platform);
    meeting->setTitle(title);
    return m_store.saveOrFail();
}

SessionEdits::Status SessionEdits::rename(const MeetingPtr& meeting, const QString& typed)
{
    const QString title = trimmedTitle(typed);
    if (title.isEmpty() || title == meeting->title())
        return {};
    meeting->setTitle(title);
    meeting->setRenamedAt(m_store.m_env.now());
    return m_store.saveOrFail();
}

bool SessionEdits::canUseGeneratedTitle(const MeetingPtr& meeting) const
{
    return !meeting->renamedAt() && !meeting->calendarEventID();
}

SessionEdits::Status SessionEdits::applyGeneratedTitle(const QString& title, const MeetingPtr& meeting)
{
    if (!canUseGeneratedTitle(meeting))
        return {};
    meeting->setGeneratedTitle(title);
    meeting->setTitle(title);
    return m_store.saveOrFail();
}

// ---- Language and attached files -----------------------------------------------------------------

SessionEdits::Status SessionEdits::setLanguage(TranscriptionLocale locale, const MeetingPtr& meeting)
{
    const QString raw = rawValue(locale);
    if (meeting->localeIdentifier() == raw)
        return {};
    meeting->setLocaleIdentifier(raw);
    return m_store.saveOrFail();
}

SessionEdits::Result<std::shared_ptr<MeetingAttachment>> SessionEdits::addAttachment(
    const SessionAttachments::Stored& file, std::optional<double> offset, const QDateTime& addedAt,
    const MeetingPtr& meeting)
{
    auto attachment = std::make_shared<MeetingAttachment>(file.id, file.fileName, file.typeIdentifier, file.kind,
                                                          file.byteCount, file.sha256, addedAt);
    attachment->setOffset(offset);
    attachment->setWasDownscaled(file.wasDownscaled);
    attachment->setHasMCPImage(file.hasMCPImage);
    attachment->setPageCount(wide(file.pageCount));
    attachment->setPixelWidth(wide(file.pixelWidth));
    attachment->setPixelHeight(wide(file.pixelHeight));
    attachment->setSession(meeting);
    m_store.context().insert(attachment);
    if (auto saved = m_store.saveOrFail(); !saved.ok())
        return brisko::fail(saved.error());
    return attachment;
}

SessionEdits::Status SessionEdits::removeAttachment(const std::shared_ptr<MeetingAttachment>& attachment,
                                                    const QString& attachmentsFolder)
{
    // Without its meeting the attachment's files could not be found once the record is gone.
    const auto owner = attachment->readSession();
    if (!owner.ok())
        return brisko::fail(SessionStoreError{owner.error()});
    const auto& meeting = *owner;
    const QUuid id = attachment->id();
    if (meeting)
        forgetScreen(*attachment, meeting);
    m_store.context().deleteRecord(attachment);
    // The files go only once the record is gone for good: a failed save leaves the attachment with
    // its files.
    if (auto saved = m_store.saveOrFail(); !saved.ok())
        return saved;
    if (meeting)
        SessionAttachments::deleteFiles(id, meeting->id(), attachmentsFolder);
    return {};
}

void SessionEdits::forgetScreen(const MeetingAttachment& removed, const MeetingPtr& meeting)
{
    const std::optional<double> offset = removed.offset();
    const std::optional<QString> notes = meeting->onScreenMarkdown();
    if (removed.kind() != AttachmentKind::Image || !offset || !notes)
        return;
    const bool wasCurrent = SessionReads::isOnScreenCurrent(*meeting);

    QList<double> keeping;
    QList<QUuid> remaining;
    for (const auto& other : SessionReads::orderedAttachments(*meeting)) {
        if (other->id() == removed.id())
            continue;
        keeping.append(*other->offset());
        remaining.append(other->id());
    }
    meeting->setOnScreenMarkdown(OnScreenText::removingLines(*offset, keeping, *notes));
    if (wasCurrent)
        meeting->setOnScreenFingerprint(OnScreenRun::fingerprint(remaining));
}

// ---- Deletion ----------------------------------------------------------------------------------

SessionEdits::Status SessionEdits::deleteSession(const MeetingPtr& meeting)
{
    const QUuid id = meeting->id();
    const auto removed = [&]() -> brisko::Status<FileError> {
        if (auto s = m_store.m_env.removeSessionFolder(id); !s.ok())
            return s;
        return m_store.m_env.removeAttachmentsFolder(id);
    }();
    if (!removed.ok()) {
        // The record stays, but it must not claim audio that the failed removal already took.
        if (!meeting->audioDeletedAt() && !audioRemains(id, m_store.m_env.dataRoot())) {
            meeting->setAudioDeletedAt(m_store.m_env.now());
            if (auto status = m_store.save(); !status.ok())
                qCWarning(Log::storage(), "Could not mark the audio of %s as deleted: %s",
                          qUtf8Printable(brisko::uuidText(id)), qUtf8Printable(status.error().description()));
        }
        return brisko::fail(SessionStoreError{removed.error()});
    }
    m_store.context().deleteRecord(meeting);
    return m_store.saveOrFail();
}

// ---- What a meeting says ------------------------------------------------------------------------

SessionEdits::Result<bool> SessionEdits::applyText(const TurnPtr& turn, const QString& text,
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
        m_store.recordRevision(*meeting, TranscriptRevision::Kind::text, turn->start(), std::nullopt, current, trimmed, author);

    turn->setText(trimmed);
    turn->setConfidence(std::nullopt);
    turn->setEditedAt(m_store.m_env.now());
    turn->setEditorRaw(author.rawValue());
    turn->setEditorClient(author.kind == RevisionAuthor::Kind::assistant ? author.client : std::nullopt);
    return true;
}

SessionEdits::Result<bool> SessionEdits::correctText(const TurnPtr& turn, const QString& text,
                                                     const RevisionAuthor& author)
{
    const auto changed = correctTexts({{turn, text}}, author);
    if (!changed.ok())
        return brisko::fail(changed.error());
    return *changed > 0;
}

SessionEdits::Result<int> SessionEdits::correctTexts(const std::vector<std::pair<TurnPtr, QString>>& edits,
                                                     const RevisionAuthor& author)
{
    int changed = 0;
    for (const auto& [turn, text] : edits) {
        const auto applied = applyText(turn, text, author);
        if (!applied.ok()) {
            m_store.context().rollback();
            return brisko::fail(applied.error());
        }
        changed += *applied ? 1 : 0;
    }
    if (changed == 0)
        return 0;
    if (auto saved = m_store.saveOrFail(); !saved.ok())
        return brisko::fail(saved.error());
    return changed;
}

void SessionEdits::restoreOriginal(const TurnPtr& turn)
{
    const std::optional<QString> original = turn->originalText();
    if (!original)
        return;
    const QString current = turn->text();
    if (const auto meeting = turn->session(); meeting && current != *original)
        m_store.recordRevision(meeting, TranscriptRevision::Kind::text, turn->start(), std::nullopt, current, *original,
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

SessionEdits::Status SessionEdits::restoreOriginalTranscript(const MeetingPtr& meeting)
{
    const auto turns = meeting->readSegments();
    if (!turns.ok())
        return brisko::fail(SessionStoreError{turns.error()});
    for (const auto& turn : *turns)
        if (turn->originalText())
            restoreOriginal(turn);
    return m_store.saveOrFail();
}

SessionEdits::Status SessionEdits::renameSpeaker(const std::optional<QString>& name, const QStringList& labels,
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
            m_store.recordRevision(meeting, TranscriptRevision::Kind::speakerName, std::nullopt, label, old, now, author);
    }
    meeting->setSpeakerNames(after);
    return m_store.saveOrFail();
}

bool SessionEdits::applySummary(const MeetingPtr& meeting, const QString& text, const QString& userName,
                                const RevisionAuthor& author)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(text);
    const std::optional<QString> shown = meeting->summaryWithNames(userName);
    if (trimmed.isEmpty() || (shown && *shown == trimmed))
        return false;

    m_store.recordRevision(meeting, TranscriptRevision::Kind::summary, std::nullopt, std::nullopt, shown, trimmed, author);
    meeting->setSummaryMarkdown(
        SummaryText::naming(trimmed, meeting->summaryTokens(), meeting->speakerNames(), userName));
    meeting->setSummaryEditedAt(m_store.m_env.now());
    return true;
}

bool SessionEdits::applyOnScreen(const MeetingPtr& meeting, const QString& normalised, const QString& userName,
                                 const RevisionAuthor& author)
{
    const std::optional<QString> shown = meeting->onScreenWithNames(userName);
    // Absent notes never count as equal, not even to an empty text.
    if (shown && *shown == normalised)
        return false;

    if (meeting->onScreenTokens().isEmpty())
        meeting->setOnScreenTokens(
            SummaryPrompt::transcript(SessionReads::mergedSegments(*meeting), meeting->speakerNames(), userName).tokens);
    m_store.recordRevision(meeting, TranscriptRevision::Kind::onScreen, std::nullopt, std::nullopt, shown, normalised, author);
    meeting->setOnScreenMarkdown(
        SummaryText::naming(normalised, meeting->onScreenTokens(), meeting->speakerNames(), userName));
    // Edited notes describe the material as it is now.
    meeting->setOnScreenFingerprint(SessionReads::onScreenFingerprint(*meeting));
    meeting->setOnScreenEditedAt(m_store.m_env.now());
    meeting->setOnScreenError(std::nullopt);
    return true;
}

SessionEdits::Result<bool> SessionEdits::updateSummary(const MeetingPtr& meeting, const QString& text,
                                                       const QString& userName, const RevisionAuthor& author)
{
    const auto changed = updateSummaryAndOnScreen(meeting, text, std::nullopt, userName, author);
    if (!changed.ok())
        return brisko::fail(std::get<SessionStoreError>(changed.error().cause));
    return changed->summary;
}

brisko::Result<bool, SessionEdits::OnScreenEditError> SessionEdits::updateOnScreen(const MeetingPtr& meeting,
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
    if (auto saved = m_store.saveOrFail(); !saved.ok())
        return brisko::fail(OnScreenEditError{saved.error()});
    return true;
}

brisko::Result<SessionEdits::TextsChanged, SessionEdits::OnScreenEditError>
SessionEdits::updateSummaryAndOnScreen(const MeetingPtr& meeting, const QString& summary,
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
    if (auto saved = m_store.saveOrFail(); !saved.ok())
        return brisko::fail(OnScreenEditError{saved.error()});
    return changed;
}

const SessionEdits::GeneratedTextFields SessionEdits::summaryFields{
    MeetingSession::Field::summaryMarkdown, MeetingSession::Field::summaryTokens,
    MeetingSession::Field::summaryFingerprint, MeetingSession::Field::summaryModel,
    MeetingSession::Field::summaryGeneratedAt, MeetingSession::Field::summaryEditedAt,
    MeetingSession::Field::summaryError, TranscriptRevision::Kind::summaryRewritten};

const SessionEdits::GeneratedTextFields SessionEdits::onScreenFields{
    MeetingSession::Field::onScreenMarkdown, MeetingSession::Field::onScreenTokens,
    MeetingSession::Field::onScreenFingerprint, MeetingSession::Field::onScreenModel,
    MeetingSession::Field::onScreenGeneratedAt, MeetingSession::Field::onScreenEditedAt,
    MeetingSession::Field::onScreenError, TranscriptRevision::Kind::onScreenRewritten};

SessionEdits::Status SessionEdits::storeGenerated(const GeneratedTextFields& fields, const QString& markdown,
                                                  const SpeakerTokenMap& tokens, const QString& fingerprint,
                                                  const QString& model, const MeetingPtr& meeting)
{
    if (meeting->getOptional<QDateTime>(fields.editedAt)) {
        if (const auto replaced = meeting->renderingTokens(fields.markdown, fields.tokens, historyUserName))
            m_store.recordRevision(meeting, fields.rewritten, std::nullopt, std::nullopt, replaced, std::nullopt,
                           RevisionAuthor::user());
    }
    meeting->setOptional<QDateTime>(fields.editedAt, std::nullopt);
    meeting->setOptional<QString>(fields.markdown, markdown);
    meeting->set(fields.tokens, tokens);
    meeting->setOptional<QString>(fields.fingerprint, fingerprint);
    meeting->setOptional<QString>(fields.model, model);
    meeting->setOptional<QDateTime>(fields.generatedAt, m_store.m_env.now());
    meeting->setOptional<QString>(fields.error, std::nullopt);
    return m_store.saveOrFail();
}

SessionEdits::Status SessionEdits::storeSummary(const QString& markdown, const SpeakerTokenMap& tokens,
                                                const QString& fingerprint, const QString& model,
                                                const MeetingPtr& meeting)
{
    return storeGenerated(summaryFields, markdown, tokens, fingerprint, model, meeting);
}

SessionEdits::Status SessionEdits::storeOnScreen(const QString& markdown, const SpeakerTokenMap& tokens,
                                                 const QString& fingerprint, const QString& model,
                                                 const MeetingPtr& meeting)
{
    return storeGenerated(onScreenFields, markdown, tokens, fingerprint, model, meeting);
}

QString SessionEdits::OnScreenEditError::description() const
{
    if (const auto* refusal = std::get_if<OnScreenText::InputError>(&cause))
        return refusal->description();
    return std::get<SessionStoreError>(cause).description();
}
