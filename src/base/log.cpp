#include "base/log.h"

#include <QByteArray>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Log {

const QLoggingCategory& make(const char* category)
{
    // QLoggingCategory keeps a pointer to its name, so names live as long as their categories. Never
    // destroyed: audio() and the others keep references to these categories, and threads still
    // running while the process exits (the thread pool's, a detached worker) may log through them
    // after static destructors have run.
    static std::mutex& lock = *new std::mutex;
    static auto& made =
        *new std::map<std::string, std::pair<std::unique_ptr<QByteArray>, std::unique_ptr<QLoggingCategory>>>;
    std::lock_guard guard(lock);
    auto it = made.find(category);
    if (it == made.end()) {
        auto name = std::make_unique<QByteArray>(QByteArray(subsystem) + '.' + category);
        auto logger = std::make_unique<QLoggingCategory>(name->constData(), QtInfoMsg);
        it = made.emplace(category, std::make_pair(std::move(name), std::move(logger))).first;
    }
    return *it->second.second;
}

// clang-format off
const QLoggingCategory& audio() { static const QLoggingCategory& c = make("Audio"); return c; }
const QLoggingCategory& meetingAppDetector() { static const QLoggingCategory& c = make("MeetingAppDetector"); return c; }
const QLoggingCategory& transcription() { static const QLoggingCategory& c = make("Transcription"); return c; }
const QLoggingCategory& session() { static const QLoggingCategory& c = make("Session"); return c; }
const QLoggingCategory& storage() { static const QLoggingCategory& c = make("Storage"); return c; }
const QLoggingCategory& calendar() { static const QLoggingCategory& c = make("Calendar"); return c; }
const QLoggingCategory& speakers() { static const QLoggingCategory& c = make("Speakers"); return c; }
const QLoggingCategory& summary() { static const QLoggingCategory& c = make("Summary"); return c; }
// clang-format on

void debugWholeLines(const QLoggingCategory& category, const char* piece)
{
    thread_local std::string pending;
    if (piece == nullptr)
        return;
    pending += piece;
    std::string::size_type end;
    while ((end = pending.find('\n')) != std::string::npos) {
        if (end > 0)
            qCDebug(category, "%s", pending.substr(0, end).c_str());
        pending.erase(0, end + 1);
    }
}

} // namespace Log
