#include "brisko/diagnostics/diagnostics_uploader.h"

#include "brisko/core/text_sanitizer.h"
#include "brisko/core/url_path.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <cmath>

namespace brisko::diagnostics {

namespace {

bool isSecure(const QUrl& base)
{
    const QString scheme = base.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && TextSanitizer::isLoopback(base.host()));
}

} // namespace

QJsonObject wireRecord(const QueuedDiagnostic& record)
{
    QJsonObject object = record.toJson();
    object.remove(QStringLiteral("origin"));
    return object;
}

QJsonObject DiagnosticsBatch::toJson() const
{
    QJsonArray records;
    for (const QueuedDiagnostic& record : reports)
        records.append(wireRecord(record));
    return QJsonObject{
        {QStringLiteral("schema"), 1},
        {QStringLiteral("installId"), installId},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), build},
        {QStringLiteral("mac"), computer.toJson()},
        {QStringLiteral("reports"), records},
    };
}

QJsonObject MetricsBatch::toJson() const
{
    QJsonArray records;
    for (const MetricReport& report : reports)
        records.append(report.toJson());
    return QJsonObject{
        {QStringLiteral("schema"), 1},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), build},
        {QStringLiteral("mac"), computer.toJson()},
        {QStringLiteral("reports"), records},
    };
}

bool isEncodable(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double: return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue& element : value.toArray())
            if (!isEncodable(element))
                return false;
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!isEncodable(it.value()))
                return false;
        return true;
    }
    default: return true;
    }
}

DiagnosticsUploader::DiagnosticsUploader(QUrl endpoint, const QLoggingCategory& log, Options options)
    : m_endpoint(std::move(endpoint))
    , m_log(&log)
    , m_options(std::move(options))
    , m_session(std::make_unique<QNetworkAccessManager>())
{
}

DiagnosticsUploader::~DiagnosticsUploader()
{
    // The replies are the session's children: cut them loose before they go, so none answers.
    const QList<QNetworkReply*> replies = m_session->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
    }
}

QUrl DiagnosticsUploader::address(const QString& path) const
{
    return appendingPath(m_endpoint, path);
}

UploadOutcome DiagnosticsUploader::outcome(int status)
{
    if (status >= 200 && status <= 299)
        return UploadOutcome::accepted;
    if (status == 400 || status == 404 || status == 413 || status == 415)
        return UploadOutcome::refused;
    return UploadOutcome::failed;
}

void DiagnosticsUploader::postDiagnostics(const DiagnosticsBatch& batch, Done done)
{
    post(QStringLiteral("v1/diagnostics"), batch.toJson(), std::move(done));
}

void DiagnosticsUploader::postMetrics(const MetricsBatch& batch, Done done)
{
    post(QStringLiteral("v1/metrics"), batch.toJson(), std::move(done));
}

void DiagnosticsUploader::post(const QString& path, const QJsonObject& batch, Done done)
{
    std::optional<QByteArray> body;
    if (isEncodable(batch))
        body = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    QNetworkRequest request(address(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    send(std::move(request), "POST", body, std::move(done));
}

void DiagnosticsUploader::deleteInstall(const QString& installId, Done done)
{
    send(QNetworkRequest(address(QStringLiteral("v1/installs/") + installId)), "DELETE", QByteArray(), std::move(done));
}

void DiagnosticsUploader::send(QNetworkRequest request, const QByteArray& method,
                               const std::optional<QByteArray>& body, Done given)
{
    // Counted until the caller has its answer; the callbacks only run while the session (ours) lives.
    ++m_inFlight;
    Done done = [this, given = std::move(given)](UploadOutcome outcome) {
        --m_inFlight;
        given(outcome);
    };
    auto answerLater = [this, &done](UploadOutcome outcome) {
        QMetaObject::invokeMethod(
            m_session.get(), [done = std::move(done), outcome] { done(outcome); }, Qt::QueuedConnection);
    };
    if (!isSecure(m_endpoint)) {
        if (!m_insecureLogged)
            qCWarning(*m_log, "Diagnostics are not sent to %s: only https addresses are used",
                      qUtf8Printable(m_endpoint.toDisplayString(QUrl::RemoveUserInfo)));
        m_insecureLogged = true;
        return answerLater(UploadOutcome::failed);
    }
    if (!body)
        return answerLater(UploadOutcome::failed);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_options.caCertificates.isEmpty())
        tls.addCaCertificates(m_options.caCertificates);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));

    QNetworkReply* reply = method == "POST" ? m_session->post(request, *body)
                                            : m_session->sendCustomRequest(request, method);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A request that did not complete has no status: failed, like a time-out or no network.
        done(status.isValid() ? outcome(status.toInt()) : UploadOutcome::failed);
    });
}

} // namespace brisko::diagnostics
