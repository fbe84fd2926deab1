#pragma once
// Delivery of the app's own crash and hang records (crash_capture.h) into the diagnostics queue, in
// place of the platform's delivery of diagnostic payloads: each record becomes one payload of the
// shape the queue reads ("timeStampEnd"; "crashDiagnostics" or "hangDiagnostics" with one
// diagnostic of "diagnosticMetaData" and a "callStackTree" whose frames nest each caller under
// "subFrames"). Frames name their module by file name only, never by path, with its GNU build-id.

#include "brisko/diagnostics/diagnostics_queue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace brisko::diagnostics {

// What a payload tells besides the stack.
struct PayloadFacts {
    QString appVersion;
    QString appBuildVersion; // "dev" or "release"
    QString bundleIdentifier;
    QString osVersion;
    QString platformArchitecture;

    // The running program's version and build with the system's name and the processor's.
    static PayloadFacts running(const QString& bundleIdentifier);
};

// One raw record as a payload in UTF-8 JSON, its time stamps in `zone`; none for bytes that are
// not a whole record.
std::optional<QByteArray> capturedPayload(const QByteArray& record, const PayloadFacts& facts, const QTimeZone& zone);

// Meant for the hub's start, and only then, so that no notice interrupts a running meeting. With
// `collects` each whole record in `folder` becomes one payload through queue.saveIncoming(), and is
// removed once saved (a record that cannot be saved waits for the next start); `arrived` is called
// once after the records when there were any. Without `collects` the records are removed unread.
// Records still being written ("*.partial") are left over from a crash in the middle of writing one
// and are removed. Gives the number of payloads saved.
int deliverCapturedReports(const QString& folder, const DiagnosticsQueue& queue, bool collects,
                           const PayloadFacts& facts, const std::function<void()>& arrived);

} // namespace brisko::diagnostics
