#pragma once
// What crosses the wire to the diagnostics service: the two batch bodies and the three requests,
// POST "v1/diagnostics", POST "v1/metrics" and DELETE "v1/installs/<id>", each path appended to the
// service's base address. Requests go over Qt Network on the calling thread's event loop with TLS
// verification always on (the caller may add authorities); a base that is not https, other than
// plain http to a loopback host, is sent nothing. The answer's body is never read.

#include "brisko/diagnostics/diagnostics_queue.h"
#include "brisko/diagnostics/computer_info.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace brisko::diagnostics {

enum class UploadOutcome {
    accepted, // 200 to 299
    refused,  // 400, 404, 413, 415: the content is dropped and never sent again
    failed,   // anything else, or no answer: the content is sent again later
};

// Crash and hang reports under one install identifier, all of one origin.
struct DiagnosticsBatch {
    QString installId;
    QString version;
    QString build;
    ComputerInfo computer; // sent under "mac"
    std::vector<QueuedDiagnostic> reports; // sent without their origin

    QJsonObject toJson() const;
};

// Performance reports of one origin; they carry no install identifier.
struct MetricsBatch {
    QString version;
    QString build;
    ComputerInfo computer; // sent under "mac"
    std::vector<MetricReport> reports;

    QJsonObject toJson() const;
};

// Whether JSON text can say the value as it is: every number in it is finite. Qt writes a number
// that is not finite as null, which would change what is sent.
bool isEncodable(const QJsonValue& value);
// A queued record as it goes inside a batch: without its origin.
QJsonObject wireRecord(const QueuedDiagnostic& record);

class DiagnosticsUploader {
public:
    struct Options {
        // Trusted besides the system's authorities.
        QList<QSslCertificate> caCertificates;
        // A request that is not complete after this long fails.
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
    };
    using Done = std::function<void(UploadOutcome)>;

    // `log` must outlive the uploader.
    DiagnosticsUploader(QUrl endpoint, const QLoggingCategory& log, Options options);
    // Requests still in flight are abandoned; their callbacks never run.
    ~DiagnosticsUploader();
    DiagnosticsUploader(const DiagnosticsUploader&) = delete;
    DiagnosticsUploader& operator=(const DiagnosticsUploader&) = delete;

    const QUrl& endpoint() const { return m_endpoint; }
    // The endpoint with `path` appended as path components.
    QUrl address(const QString& path) const;

    // A batch that is not encodable is not sent and fails: no request ever goes without its body.
    void postDiagnostics(const DiagnosticsBatch& batch, Done done);
    void postMetrics(const MetricsBatch& batch, Done done);
    void deleteInstall(const QString& installId, Done done);
    // Requests sent whose answer (or failure) has not been handed to its caller yet.
    int inFlight() const { return m_inFlight; }

    // How an HTTP status is read.
    static UploadOutcome outcome(int status);

private:
    // The one place where a request goes out and its answer is read; `done` runs from the event loop.
    void send(QNetworkRequest request, const QByteArray& method, const std::optional<QByteArray>& body, Done done);
    void post(const QString& path, const QJsonObject& batch, Done done);

    QUrl m_endpoint;
    const QLoggingCategory* m_log;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_session;
    bool m_insecureLogged = false;
    int m_inFlight = 0;
};

} // namespace brisko::diagnostics
