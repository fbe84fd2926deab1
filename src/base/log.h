#pragma once
// One logging category per area of the app, all under the subsystem "app.nalto", so that messages
// can be filtered by area ("app.nalto.Storage", …). Messages are printf-style:
//   qCInfo(Log::storage(), "Transcribed %s: %ld segments", qUtf8Printable(name), count);
// The Brisko modules log through their own categories, never through these.

#include <QLoggingCategory>
#include <QString>

namespace Log {

constexpr const char* subsystem = "app.nalto";

// A category "app.nalto.<category>", made once and kept for the life of the process.
const QLoggingCategory& make(const char* category);

const QLoggingCategory& audio();
const QLoggingCategory& meetingAppDetector();
const QLoggingCategory& transcription();
const QLoggingCategory& session();
const QLoggingCategory& storage();
const QLoggingCategory& calendar();
const QLoggingCategory& speakers();
const QLoggingCategory& summary();

// For a library that writes its log in pieces (a line may take several calls, a call may end several
// lines): adds `piece` to the calling thread's pending text and logs each whole line to `category` at
// debug level, one message per line; empty lines are dropped. Meant to be called from a log callback.
void debugWholeLines(const QLoggingCategory& category, const char* piece);

// What the journal shows in place of a text the user wrote or chose (a meeting's or an event's title):
// the log keeps ids, counts and app names, never such texts.
//   qCInfo(Log::calendar(), "Matched \"%s\"", Log::privateText(title));
inline const char* privateText(const QString&)
{
    return "<private>";
}

} // namespace Log
