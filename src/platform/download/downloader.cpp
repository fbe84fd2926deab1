#include "platform/download/downloader.h"

#include "platform/posix/atomic_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <optional>

namespace platform::download {

namespace {

constexpr qint64 progressIntervalMs = 100;
constexpr qint64 readChunk = 1 << 16;

QString sizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes);
}

// The errors of a computer that is offline, or of a server it cannot reach.
bool unreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

QString withoutFinalStop(QString text)
{
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

DownloadError makeError(DownloadError::Kind kind, QString message)
{
    DownloadError error;
    error.kind = kind;
    error.logMessage = message;
    error.message = std::move(message);
    return error;
}

// How a failure's sentence names its file: the user's by the file's title when it has one, the log's
// always by the file's name, and by its address where the sentence names one.
struct Naming {
    bool titled = false;
    QString name;    // within a sentence
    QString start;   // at the start of one
    QString address; // where the sentence names an address
};

Naming logNaming(const DownloadFile& file)
{
    const QString name = QFileInfo(file.destination).fileName();
    return {false, name, name, file.url.toDisplayString()};
}

Naming userNaming(const DownloadFile& file)
{
    if (file.title.isEmpty())
        return logNaming(file);
    const QString start = file.title.left(1).toUpper() + file.title.mid(1);
    return {true, file.title, start, file.title};
}

// A failure about one file: its sentence made once for the user and once for the log.
DownloadError fileFailure(DownloadError::Kind kind, const DownloadFile& file,
                          const std::function<QString(const Naming&)>& sentence)
{
    DownloadError error = makeError(kind, sentence(userNaming(file)));
    error.logMessage = sentence(logNaming(file));
    return error;
}

class Sha256 {
public:
    Sha256() { reset(); }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void reset() { EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr); }
    void add(const char* data, qint64 length) { EVP_DigestUpdate(m_context, data, size_t(length)); }
    QByteArray hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
    }

private:
    EVP_MD_CTX* m_context = EVP_MD_CTX_new();
};

QString partialPath(const DownloadFile& file)
{
    return platform::posix::partialPath(file.destination);
}

// The server's validator of a partial's content (its ETag, else its Last-Modified), kept beside it
// so that a resumed request gets the rest of the same version of the file.
QString validatorPath(const DownloadFile& file)
{
    return file.destination + QStringLiteral(".partial.validator");
}

qint64 resumableSize(const DownloadFile& file)
{
    QFileInfo info(partialPath(file));
    if (!info.exists() || (file.size && info.size() > *file.size))
        return 0;
    return info.size();
}

qint64 bytesFree(const DownloadFile& file)
{
    return QStorageInfo(QFileInfo(file.destination).absolutePath()).bytesAvailable();
}

} // namespace

// One download of a list of files; lives on the thread that started it.
class Downloader::Run : public QObject {
public:
    Run(const DownloadOptions& options, QList<DownloadFile> files, std::stop_token stop,
        ProgressHandler progress, DoneHandler done)
        : m_options(options),
          m_files(std::move(files)),
          m_progress(std::move(progress)),
          m_done(std::move(done)),
          m_stopCallback(std::move(stop), [this] {
              QMetaObject::invokeMethod(this, [this] {
                  fail(makeError(DownloadError::Kind::cancelled, QObject::tr("The download was cancelled.")));
              }, Qt::QueuedConnection);
          })
    {
        m_progressTimer.setSingleShot(true);
        QObject::connect(&m_progressTimer, &QTimer::timeout, this, [this] { reportProgress(); });
    }

    ~Run() override
    {
        // Abandoned: close the transfers without calling back; their partial files stay.
        m_finished = true;
        for (auto& transfer : m_transfers)
            closeTransfer(*transfer);
    }

    bool finished() const { return m_finished; }

    void begin()
    {
        m_digests.resize(m_files.size());
        for (const DownloadFile& file : m_files) {
            m_total += file.size.value_or(0);
            if (file.url.scheme() != QStringLiteral("https")) {
                fail(fileFailure(DownloadError::Kind::network, file, [](const Naming& n) {
                    if (n.titled)
                        return QObject::tr("%1 was not downloaded, as its address is not an https one.").arg(n.start);
                    return QObject::tr("%1 is not an https address, so it was not downloaded.").arg(n.address);
                }));
                return;
            }
        }
        if (!checkSpace())
            return;
        m_clock.start();
        m_next = 0;
        fillSlots();
    }

private:
    struct Transfer {
        const DownloadFile* file = nullptr;
        qsizetype index = 0;             // in m_files
        std::optional<qint64> expected;  // the file's size, or the server's length once it named one
        bool restarted = false;          // a refused range was asked for again from the start
        QFile partial;
        Sha256 hash;
        qint64 written = 0;
        QPointer<QNetworkReply> reply;
        QTimer stallTimer;
        bool headersSeen = false;
    };

    bool checkSpace()
    {
        // Bytes still to fetch per file system.
        QHash<QString, qint64> needed;
        QHash<QString, qint64> available;
        for (const DownloadFile& file : m_files) {
            const QString folder = QFileInfo(file.destination).absolutePath();
            if (!QDir().mkpath(folder)) {
                fail(makeError(DownloadError::Kind::file,
                               QObject::tr("The folder %1 could not be created.").arg(folder)));
                return false;
            }
            const QStorageInfo storage(folder);
            // A file of unknown size is checked against the server's length once it comes.
            if (file.size)
                needed[storage.rootPath()] += *file.size - resumableSize(file);
            available[storage.rootPath()] = storage.bytesAvailable();
        }
        for (auto it = needed.cbegin(); it != needed.cend(); ++it) {
            const qint64 free = available.value(it.key());
            if (it.value() > free) {
                DownloadError error = makeError(
                    DownloadError::Kind::diskSpace,
                    QObject::tr("The download needs %1 of free space, but only %2 is free.")
                        .arg(sizeText(it.value()), sizeText(free)));
                error.needed = it.value();
                error.available = free;
                fail(std::move(error));
                return false;
            }
        }
        return true;
    }

    void fillSlots()
    {
        while (!m_finished && qsizetype(m_transfers.size()) < std::max(1, m_options.parallel) && m_next < m_files.size()) {
            const qsizetype index = m_next++;
            startTransfer(index);
        }
        if (!m_finished && m_transfers.empty() && m_next >= m_files.size())
            succeed();
    }

    void startTransfer(qsizetype index)
    {
        const DownloadFile& file = m_files[index];
        auto transfer = std::make_unique<Transfer>();
        Transfer& t = *transfer;
        t.file = &file;
        t.index = index;
        t.expected = file.size;
        t.partial.setFileName(partialPath(file));
        const qint64 resumeFrom = resumableSize(file);
        // Unbuffered, so that a full disk shows at the write that meets it.
        const QIODevice::OpenMode mode = resumeFrom > 0 ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!t.partial.open(mode | QIODevice::Unbuffered)) {
            fail(fileError(file, t.partial.errorString()));
            return;
        }
        if (resumeFrom > 0) {
            // The hash covers the whole file, so the part already on disk is read once here.
            QByteArray chunk;
            while (!(chunk = t.partial.read(readChunk)).isEmpty())
                t.hash.add(chunk.constData(), chunk.size());
            t.written = t.partial.pos();
        }
        m_transfers.push_back(std::move(transfer));
        m_doneBytes += t.written;

        if (file.size && t.written == *file.size) {
            // Everything is already on disk: only the check is left.
            QMetaObject::invokeMethod(this, [this, &t] { complete(t); }, Qt::QueuedConnection);
            return;
        }

        t.stallTimer.setSingleShot(true);
        t.stallTimer.setInterval(m_options.stallTimeout);
        QObject::connect(&t.stallTimer, &QTimer::timeout, this, [this, &t] {
            const double seconds = double(m_options.stallTimeout.count()) / 1000.0;
            fail(fileFailure(DownloadError::Kind::stalled, *t.file, [seconds](const Naming& n) {
                return QObject::tr("The download of %1 stalled: no data arrived for %2 seconds.")
                    .arg(n.name)
                    .arg(seconds);
            }));
        });
        request(t);
    }

    // Asks for the file from the first byte that is not on disk yet.
    void request(Transfer& t)
    {
        const DownloadFile& file = *t.file;
        QNetworkRequest request(file.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setSslConfiguration(m_options.tls);
        request.setRawHeader("Accept-Encoding", "identity");
        if (t.written > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(t.written) + "-");
            QFile validator(validatorPath(file));
            if (validator.open(QIODevice::ReadOnly))
                request.setRawHeader("If-Range", validator.readAll().trimmed());
        }
        t.headersSeen = false;
        t.reply = m_network.get(request);
        t.stallTimer.start();
        QObject::connect(t.reply, &QNetworkReply::readyRead, this, [this, &t] { receive(t); });
        QObject::connect(t.reply, &QNetworkReply::finished, this, [this, &t] { replyFinished(t); });
    }

    // Drops what is on disk of the file; false (after failing) when the partial cannot be emptied.
    bool startOver(Transfer& t)
    {
        m_doneBytes -= t.written;
        t.written = 0;
        t.hash.reset();
        if (!t.partial.resize(0) || !t.partial.seek(0)) {
            fail(fileError(*t.file, t.partial.errorString()));
            return false;
        }
        return true;
    }

    DownloadError fileError(const DownloadFile& file, const QString& reason) const
    {
        const QString why = withoutFinalStop(reason);
        return fileFailure(DownloadError::Kind::file, file, [&](const Naming& n) {
            return n.titled ? QObject::tr("%1 could not be saved: %2.").arg(n.start, why)
                            : QObject::tr("%1 could not be written: %2.").arg(partialPath(file), why);
        });
    }

    // The first bytes of an answer decide where they go: a 206 continues the partial, anything
    // else that succeeds starts it over.
    bool acceptHeaders(Transfer& t)
    {
        t.headersSeen = true;
        const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400)
            return true; // reported when the reply ends
        const bool continues = status == 206 && t.written > 0 &&
                               t.reply->rawHeader("Content-Range").startsWith(
                                   "bytes " + QByteArray::number(t.written) + "-");
        if (!continues && t.written > 0 && !startOver(t))
            return false;
        if (!t.file->size && !learnLength(t))
            return false;
        QByteArray validator = t.reply->rawHeader("ETag");
        if (validator.isEmpty() || validator.startsWith("W/"))
            validator = t.reply->rawHeader("Last-Modified");
        if (!continues) {
            QFile::remove(validatorPath(*t.file));
            if (!validator.isEmpty()) {
                QFile file(validatorPath(*t.file));
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(validator);
            }
        }
        return true;
    }

    // A file of unknown size: the server's length (of the rest, for a resumed answer) stands in for
    // the size in the free-space check and the progress. False (after failing) when it does not fit.
    bool learnLength(Transfer& t)
    {
        bool known = false;
        const qint64 length = t.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || length < 0)
            return true;
        if (t.expected)
            m_total -= *t.expected; // named before an answer that started over
        t.expected = t.written + length;
        m_total += *t.expected;
        const qint64 free = bytesFree(*t.file);
        if (length > free) {
            DownloadError error = makeError(DownloadError::Kind::diskSpace,
                                            QObject::tr("The download needs %1 of free space, but only %2 is free.")
                                                .arg(sizeText(length), sizeText(free)));
            error.needed = length;
            error.available = free;
            fail(std::move(error));
            return false;
        }
        return true;
    }

    void receive(Transfer& t)
    {
        if (m_finished)
            return;
        t.stallTimer.start();
        if (!t.headersSeen && !acceptHeaders(t))
            return;
        if (t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
            t.reply->readAll();
            return;
        }
        const QByteArray data = t.reply->readAll();
        if (data.isEmpty())
            return;
        if (t.expected && t.written + data.size() > *t.expected) {
            badFile(t);
            return;
        }
        if (t.partial.write(data) != data.size()) {
            // A full disk may show as a short write without an error: the free space tells.
            const qint64 free = bytesFree(*t.file);
            const qint64 rest = t.expected ? *t.expected - t.written : qint64(data.size());
            if (t.partial.error() == QFileDevice::ResourceError || free < rest) {
                DownloadError error = fileFailure(DownloadError::Kind::diskSpace, *t.file, [&](const Naming& n) {
                    return QObject::tr("The disk became full while %1 was downloaded: it needs %2 more, but only %3 "
                                       "is free.")
                        .arg(n.name, sizeText(rest), sizeText(free));
                });
                error.needed = rest;
                error.available = free;
                fail(std::move(error));
            } else {
                fail(fileError(*t.file, t.partial.errorString()));
            }
            return;
        }
        t.hash.add(data.constData(), data.size());
        t.written += data.size();
        m_doneBytes += data.size();
        scheduleProgress();
    }

    void replyFinished(Transfer& t)
    {
        if (m_finished)
            return;
        t.stallTimer.stop();
        if (t.reply->error() == QNetworkReply::NoError || t.reply->bytesAvailable() > 0)
            receive(t);
        if (m_finished)
            return;
        const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 416 && t.written > 0 && !t.restarted) {
            // The server cannot serve the rest of what is on disk (the partial may be whole already,
            // with no size to tell): ask for the file once more from its first byte.
            t.restarted = true;
            QObject::disconnect(t.reply, nullptr, this, nullptr);
            t.reply->deleteLater();
            QFile::remove(validatorPath(*t.file));
            if (startOver(t))
                request(t);
            return;
        }
        if (status >= 400) {
            const QString reason = QString::fromUtf8(
                t.reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
            const QString answer =
                reason.isEmpty() ? QString::number(status) : QStringLiteral("%1 (%2)").arg(status).arg(reason);
            // A hub answers these for a gated file: one it gives only to signed-in accounts.
            const bool refused = status == 401 || status == 403;
            DownloadError error = fileFailure(DownloadError::Kind::httpStatus, *t.file, [&](const Naming& n) {
                if (refused)
                    return QObject::tr("The server refused to send %1 (it answered %2): the file is only given to "
                                       "signed-in accounts that accepted its terms.")
                        .arg(n.name, answer);
                return QObject::tr("The server answered %1 for %2.").arg(answer, n.address);
            });
            error.httpStatus = status;
            fail(std::move(error));
            return;
        }
        if (t.reply->error() == QNetworkReply::InsecureRedirectError ||
            t.reply->error() == QNetworkReply::ProtocolUnknownError) {
            fail(fileFailure(DownloadError::Kind::network, *t.file, [](const Naming& n) {
                return QObject::tr("The download of %1 was redirected to an address that is not https.").arg(n.name);
            }));
            return;
        }
        if (unreachable(t.reply->error())) {
            t.partial.flush();
            fail(fileFailure(DownloadError::Kind::network, *t.file, [](const Naming& n) {
                return QObject::tr("%1 could not be downloaded because its server can't be reached. Check that "
                                   "this computer is connected to the internet.")
                    .arg(n.start);
            }));
            return;
        }
        if (t.reply->error() != QNetworkReply::NoError) {
            t.partial.flush();
            const QString why = withoutFinalStop(t.reply->errorString());
            fail(fileFailure(DownloadError::Kind::network, *t.file, [&](const Naming& n) {
                return QObject::tr("The download of %1 failed: %2.").arg(n.name, why);
            }));
            return;
        }
        complete(t);
    }

    void badFile(Transfer& t)
    {
        const DownloadFile& file = *t.file;
        closeTransfer(t);
        QFile::remove(partialPath(file));
        QFile::remove(validatorPath(file));
        fail(fileFailure(DownloadError::Kind::badFile, file, [](const Naming& n) {
            return n.titled ? QObject::tr("The downloaded copy of %1 is not the expected one (its size or checksum "
                                          "differs), so it was deleted.")
                                  .arg(n.name)
                            : QObject::tr("The downloaded file %1 is not the expected one (its size or checksum "
                                          "differs), so it was deleted.")
                                  .arg(n.name);
        }));
    }

    void complete(Transfer& t)
    {
        if (m_finished)
            return;
        const QByteArray digest = t.hash.hex();
        if ((t.expected && t.written != *t.expected) || (t.file->sha256 && digest != t.file->sha256->toLower())) {
            badFile(t);
            return;
        }
        m_digests[t.index] = digest;
        if (!t.partial.flush()) {
            fail(fileError(*t.file, t.partial.errorString()));
            return;
        }
        t.partial.close();
        if (const int code = platform::posix::replaceWith(partialPath(*t.file), t.file->destination); code != 0) {
            fail(fileError(*t.file, QString::fromLocal8Bit(strerror(code))));
            return;
        }
        QFile::remove(validatorPath(*t.file));
        closeTransfer(t);
        for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
            if (it->get() == &t) {
                m_transfers.erase(it);
                break;
            }
        }
        fillSlots();
    }

    void closeTransfer(Transfer& t)
    {
        t.stallTimer.stop();
        if (t.reply) {
            QObject::disconnect(t.reply, nullptr, this, nullptr);
            // Deleting the reply stops its transfer. It is not aborted: offline, every file fails at
            // once, and the failures of the others are already on their way to their replies, which
            // an abort would have given an error of its own before them (Qt complains of a second one).
            t.reply->deleteLater();
        }
        if (t.partial.isOpen()) {
            t.partial.flush();
            t.partial.close();
            // A partial is kept for the next download to resume; one without a byte is not worth it.
            if (t.written == 0)
                t.partial.remove();
        }
    }

    void scheduleProgress()
    {
        if (m_progressTimer.isActive())
            return;
        const qint64 sinceLast = m_lastProgress < 0 ? progressIntervalMs : m_clock.elapsed() - m_lastProgress;
        m_progressTimer.start(int(std::max<qint64>(0, progressIntervalMs - sinceLast)));
    }

    void reportProgress()
    {
        m_lastProgress = m_clock.elapsed();
        if (m_progress && m_total > 0)
            m_progress(std::min(1.0, double(m_doneBytes) / double(m_total)));
    }

    void succeed()
    {
        m_progressTimer.stop();
        if (m_progress)
            m_progress(1.0);
        finish(m_digests);
    }

    void fail(DownloadError error)
    {
        if (m_finished)
            return;
        for (auto& transfer : m_transfers)
            closeTransfer(*transfer);
        finish(brisko::fail(std::move(error)));
    }

    void finish(Outcome status)
    {
        m_finished = true;
        m_progressTimer.stop();
        DoneHandler done = std::move(m_done);
        // Called after this call's own stack has unwound, so the handler may start the next download.
        QMetaObject::invokeMethod(this, [done = std::move(done), status = std::move(status)] {
            if (done)
                done(status);
        }, Qt::QueuedConnection);
    }

    DownloadOptions m_options;
    QList<DownloadFile> m_files;
    Digests m_digests; // by file, as each is checked
    ProgressHandler m_progress;
    DoneHandler m_done;
    QNetworkAccessManager m_network;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    qsizetype m_next = 0;
    qint64 m_total = 0;
    qint64 m_doneBytes = 0;
    QElapsedTimer m_clock;
    qint64 m_lastProgress = -1;
    QTimer m_progressTimer;
    bool m_finished = false;
    std::stop_callback<std::function<void()>> m_stopCallback;
};

Downloader::Downloader(DownloadOptions options) : m_options(std::move(options)) {}

Downloader::~Downloader() = default;

bool Downloader::running() const
{
    return m_run && !m_run->finished();
}

void Downloader::start(QList<DownloadFile> files, std::stop_token stop, ProgressHandler progress, DoneHandler done)
{
    if (running()) {
        if (done)
            done(brisko::fail(makeError(DownloadError::Kind::network,
                                        QObject::tr("A download is already running."))));
        return;
    }
    // A finished run may still be inside its own done handler (which may be what called this).
    if (m_run)
        m_run.release()->deleteLater();
    m_run = std::make_unique<Run>(m_options, std::move(files), std::move(stop), std::move(progress), std::move(done));
    m_run->begin();
}

} // namespace platform::download
