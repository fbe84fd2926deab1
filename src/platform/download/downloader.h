#pragma once
// Downloads a list of files over https, a few at a time. Each file is written as "<destination>.partial",
// hashed (SHA-256) while it is written, and renamed into place only once its size and hash match. A
// partial file left by a cut connection, a stall or a cancellation is resumed by the next download
// (Range with If-Range); a server that ignores the range sends the whole file again. Redirects may
// lead only to https addresses, and the server's certificate is always checked (against the system's
// authorities, or those of the TLS configuration passed in). The free space is checked before any byte
// is fetched: against the files' sizes, and for a file whose size is not known against the length the
// server gives for it, before its first byte is written.

#include "base/result.h"

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace platform::download {

struct DownloadFile {
    QUrl url; // https only
    // Bytes. None when the publisher gives no size: the server's length then counts for the free
    // space and the progress, and the file is whole when the server's answer is.
    std::optional<qint64> size;
    // Lower-case hex. None when the publisher gives no checksum: any content passes, and the
    // finished download reports the SHA-256 it computed while writing (see Downloader::Digests).
    std::optional<QByteArray> sha256;
    QString destination;
    // What the file is, as a failure's sentence for the user names it, in lower case: "the speech model
    // (1.6 GB)". Empty: the sentence names the file by its name (or address), as the log always does.
    QString title = {};
};

struct DownloadError {
    enum class Kind {
        network,    // the connection failed, was cut, or went to an address that is not https
        httpStatus, // the server answered with an error status
        diskSpace,  // less free space than the files need
        file,       // a partial file could not be opened, written or renamed
        badFile,    // the file's size or SHA-256 is not the expected one; its partial was deleted
        stalled,    // no byte arrived for the stall time-out; the partial is kept
        cancelled,  // the stop token was triggered; the partial is kept
    };
    Kind kind = Kind::network;
    QString message; // a whole sentence for the user; names a file by its title when it has one
    int httpStatus = 0;  // for httpStatus
    qint64 needed = 0;   // for diskSpace: bytes still to fetch
    qint64 available = 0; // for diskSpace: bytes free
    // The same sentence naming the file by its name or address, for the log; the message when it names
    // no file.
    QString logMessage = {};
};

struct DownloadOptions {
    int parallel = 2;
    // A transfer that receives no byte for this long fails as stalled.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    // The TLS configuration of every request; its peer verification is left on.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
};

class Downloader {
public:
    // Called with the fraction of all bytes (of every file) that is on disk, rising from 0 to 1,
    // at most ten times a second and once more at the end of a successful download.
    // A file whose size is not known counts from the moment the server names its length.
    using ProgressHandler = std::function<void(double)>;
    // The SHA-256 (lower-case hex) of each file as written, in the order of the files.
    using Digests = QList<QByteArray>;
    using Outcome = brisko::Result<Digests, DownloadError>;
    using DoneHandler = std::function<void(Outcome)>;

    explicit Downloader(DownloadOptions options = {});
    ~Downloader(); // abandons a running download, keeping its partial files
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Starts downloading `files` on the calling thread's event loop (the main thread in the app);
    // `progress` and `done` are called there. One download at a time: starting while one runs
    // reports an error through `done`.
    void start(QList<DownloadFile> files, std::stop_token stop, ProgressHandler progress, DoneHandler done);
    bool running() const;

private:
    class Run;
    DownloadOptions m_options;
    std::unique_ptr<Run> m_run;
};

} // namespace platform::download
