// The two short texts the coordinator composes for the user: what is being captured, and which
// speaker names a new transcript took over.
#include "nalto/sessions/orchestrator/after_call_work.h"
#include "nalto/sessions/orchestrator/meeting_recorder.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

namespace {

// The name's canonically composed form as UTF-8, whose byte order is the order of its code points
// (UTF-16 units would put a name beyond the basic plane before one starting at U+E000).
std::string composedKey(const QString& name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString text(reinterpret_cast<const char16_t*>(name.utf16()), int32_t(name.size()));
    std::string key;
    if (U_FAILURE(status)) {
        text.toUTF8String(key);
        return key;
    }
    const icu::UnicodeString composed = nfc->normalize(text, status);
    (U_SUCCESS(status) ? composed : text).toUTF8String(key);
    return key;
}

} // namespace

QString MeetingRecorder::captureText(const std::optional<QString>& appName, bool automatic)
{
    QString text = appName ? QStringLiteral("Capturing ") + *appName : QStringLiteral("Capturing system audio");
    if (automatic)
        text += QStringLiteral(" \u00B7 started automatically");
    return text;
}

std::optional<QString> AfterCallWork::reprocessNote(const QHash<QString, QString>& carried, const QStringList& repick,
                                                    const QHash<QString, QString>& previous)
{
    if (previous.isEmpty())
        return std::nullopt;
    QStringList sentences;
    if (!carried.isEmpty()) {
        std::vector<std::pair<std::string, QString>> names;
        for (const QString& name : carried) {
            if (std::ranges::none_of(names, [&](const auto& known) { return known.second == name; }))
                names.emplace_back(composedKey(name), name);
        }
        std::ranges::stable_sort(names, {}, &std::pair<std::string, QString>::first);
        QStringList listed;
        for (const auto& entry : names)
            listed << entry.second;
        sentences << QStringLiteral("Speaker names carried over by timing: ") + listed.join(QStringLiteral(", "))
                         + u'.';
    }
    if (!repick.isEmpty())
        sentences << QStringLiteral("The voices were detected differently this time, so these names need picking again: ")
                         + repick.join(QStringLiteral(", ")) + u'.';
    return sentences.join(u' ');
}
