#include "nalto/sessions/recording/recording_preview.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/live/language_candidates.h"
#include "nalto/store/meeting_session.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/posix/user_account.h"

#include <QLocale>

namespace RecordingPreview {

std::optional<Plan> plan(TranscriptionLocale meetingLanguage, const Languages& languages,
                         const std::optional<QString>& region)
{
    Plan result;
    result.language = startLanguage(meetingLanguage, languages.enabled, languages.usual);
    const std::optional<Locale> resolved = locale(result.language, region);
    if (!resolved)
        return std::nullopt;
    result.locale = *resolved;
    if (meetingLanguage == TranscriptionLocale::automatic)
        result.candidates = liveLanguages(languages.enabled, result.language);
    return result;
}

std::optional<QString> systemRegion()
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return std::nullopt;
    const QString code = QLocale::territoryToCode(territory);
    return code.isEmpty() ? std::nullopt : std::optional(code);
}

QStringList ownNames(const platform::UserDefaults& defaults)
{
    return {platform::posix::fullUserName(), AppSettings::userName(defaults)};
}

std::shared_ptr<LiveDictionary> dictionary(const MeetingSession& meeting, platform::UserDefaults& defaults)
{
    auto result = std::make_shared<LiveDictionary>([&defaults] {
        return AppSettings::dictionaryLines(defaults);
    });
    result->attendees = meeting.attendeeNames();
    result->participants = meeting.participantNames();
    return result;
}

std::shared_ptr<LivePreview> make(const MeetingSession& meeting, AudioTee& tee, bool liveTranscription,
                                  const Languages& languages, platform::UserDefaults& defaults,
                                  Environment environment)
{
    if (!liveTranscription)
        return nullptr;
    const std::optional<Plan> chosen = plan(meeting.locale(), languages, environment.region);
    if (!chosen)
        return nullptr;

    LivePreview::Inputs inputs;
    inputs.usual = chosen->language;
    inputs.candidates = chosen->candidates;
    inputs.languages = languages.enabled;
    inputs.ownNames = ownNames(defaults);
    inputs.dictionary = dictionary(meeting, defaults);
    LivePreview::Environment engine{std::move(environment.makeLanguage), environment.region,
                                    std::move(environment.clock)};
    std::shared_ptr<LivePreview> preview = LivePreview::make(std::move(inputs), std::move(engine));
    tee.add(preview);
    qCInfo(Log::session(), "Session %s live preview in %s%s", qUtf8Printable(brisko::uuidText(meeting.id())),
           qUtf8Printable(rawValue(chosen->language)), chosen->detecting() ? ", detecting" : "");
    return preview;
}

} // namespace RecordingPreview
