#include "platform/download/downloader.h"

#include "download_bytes.h"
#include "https_server.h"
#include "log_capture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace platform::download;
using testsupport::HttpsServer;
using testsupport::sha256Hex;
using testsupport::ServedFile;
using Kind = DownloadError::Kind;

namespace {

constexpr qint64 fileSize = 1 << 20;

QByteArray randomBytes(qint64 size)
{
    return testsupport::randomBytes(size, 7);
}

ServedFile servedFile(const QByteArray& body)
{
    ServedFile file;
    file.body = body;
    return file;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Outcome {
    std::optional<DownloadError> error;
    QList<double> progress;
    Downloader::Digests digests; // of a download that succeeded
};

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        body = randomBytes(fileSize);
        folder = testsupport::freshDir(QStringLiteral("downloads"));
    }

    DownloadFile fileAt(const QString& path, QByteArray hash = {}) const
    {
        return {server.url(path), fileSize, hash.isEmpty() ? sha256Hex(body) : hash, destination()};
    }
    QString destination() const { return folder + QStringLiteral("/model.bin"); }
    QString partial() const { return destination() + QStringLiteral(".partial"); }

    DownloadOptions options(std::chrono::milliseconds stall = std::chrono::seconds(60)) const
    {
        DownloadOptions result;
        result.tls = server.tlsConfiguration();
        result.stallTimeout = stall;
        return result;
    }

    // Downloads and waits for the end; `onProgress` may stop the download through `stop`.
    Outcome download(const QList<DownloadFile>& files, DownloadOptions opts,
                     std::function<void(double, std::stop_source&)> onProgress = {})
    {
        Downloader downloader(std::move(opts));
        std::stop_source stop;
        Outcome outcome;
        bool done = false;
        downloader.start(
            files, stop.get_token(),
            [&](double fraction) {
                outcome.progress.append(fraction);
                if (onProgress)
                    onProgress(fraction, stop);
            },
            [&](Downloader::Outcome result) {
                if (result)
                    outcome.digests = result.value();
                else
                    outcome.error = result.error();
                done = true;
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return outcome;
    }

    qint64 bytesServed() const
    {
        qint64 total = 0;
        for (const auto& request : server.requests())
            total += request.bodyBytes;
        return total;
    }

    HttpsServer server;
    QByteArray body;
    QString folder;
};

} // namespace

TEST_F(DownloaderTest, DownloadsFilesInPlaceWithProgressRisingToOne)
{
    server.serve(QStringLiteral("/a"), servedFile(body));
    server.serve(QStringLiteral("/b"), servedFile(body));
    server.serve(QStringLiteral("/c"), servedFile(body));
    QList<DownloadFile> files;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        files.append({server.url(QLatin1Char('/') + name), fileSize, sha256Hex(body), folder + QLatin1Char('/') + name});

    const Outcome outcome = download(files, options());

    ASSERT_FALSE(outcome.error) << qPrintable(outcome.error->message);
    for (const DownloadFile& file : files) {
        EXPECT_EQ(contents(file.destination), body);
        EXPECT_FALSE(QFile::exists(file.destination + QStringLiteral(".partial")));
    }
    EXPECT_EQ(outcome.digests, Downloader::Digests(3, sha256Hex(body)));
    ASSERT_FALSE(outcome.progress.isEmpty());
    EXPECT_EQ(outcome.progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_EQ(bytesServed(), 3 * fileSize);
}

// A transfer that ends early keeps its partial; the next download asks only for the rest, or fetches
// the whole file again from a server that ignores ranges.
TEST_F(DownloaderTest, ResumesACutDownloadOrStartsOverWithoutRangeSupport)
{
    const qint64 cut = fileSize * 4 / 10;
    for (const bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "with ranges" : "without ranges");
        QFile::remove(destination());
        ServedFile served = servedFile(body);
        served.ranges = ranges;
        served.cutAfter = cut;
        server.serve(QStringLiteral("/model"), served);
        const qsizetype before = server.requests().size();

        const Outcome first = download({fileAt(QStringLiteral("/model"))}, options());
        ASSERT_TRUE(first.error);
        EXPECT_EQ(first.error->kind, Kind::network) << qPrintable(first.error->message);
        EXPECT_EQ(QFileInfo(partial()).size(), cut);
        EXPECT_FALSE(QFile::exists(destination()));

        const Outcome second = download({fileAt(QStringLiteral("/model"))}, options());
        ASSERT_FALSE(second.error) << qPrintable(second.error->message);
        EXPECT_EQ(contents(destination()), body);
        EXPECT_FALSE(QFile::exists(partial()));
        ASSERT_EQ(server.requests().size(), before + 2);
        const auto& resumed = server.requests().last();
        EXPECT_EQ(resumed.range, "bytes=" + QByteArray::number(cut) + "-");
        EXPECT_FALSE(resumed.ifRange.isEmpty());
        EXPECT_EQ(resumed.bodyBytes, ranges ? fileSize - cut : fileSize);
        EXPECT_EQ(second.progress.last(), 1.0);
    }
}

TEST_F(DownloaderTest, ACancelledDownloadKeepsItsPartialAndTheNextOneResumes)
{
    const qint64 stallAt = fileSize * 4 / 10;
    ServedFile served = servedFile(body);
    served.stallAfter = stallAt; // holds the transfer at 40 % until it is cancelled
    server.serve(QStringLiteral("/model"), served);

    const Outcome cancelled = download({fileAt(QStringLiteral("/model"))}, options(),
                                       [&](double fraction, std::stop_source& stop) {
                                           if (fraction >= double(stallAt) / double(fileSize))
                                               stop.request_stop();
                                       });
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->kind, Kind::cancelled);
    EXPECT_EQ(QFileInfo(partial()).size(), stallAt);

    const Outcome resumed = download({fileAt(QStringLiteral("/model"))}, options());
    ASSERT_FALSE(resumed.error) << qPrintable(resumed.error->message);
    EXPECT_EQ(contents(destination()), body);
    EXPECT_EQ(server.requests().last().bodyBytes, fileSize - stallAt);
}

// A publisher may give no size or no checksum: the server's length stands in for the size, any content
// passes the missing checksum, and the download reports the SHA-256 it computed while writing, also
// over a partial that was resumed.
TEST_F(DownloaderTest, FilesWithoutAPublishedSizeOrChecksumDownloadResumeAndReportTheirHash)
{
    const qint64 cut = fileSize * 4 / 10;
    const struct {
        const char* name;
        bool sizeKnown;
        bool hashKnown;
    } cases[] = {
        {"size and checksum", true, true},
        {"size only", true, false},
        {"checksum only", false, true},
        {"neither", false, false},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        QFile::remove(destination());
        ServedFile served = servedFile(body);
        served.cutAfter = cut;
        server.serve(QStringLiteral("/model"), served);
        DownloadFile file = fileAt(QStringLiteral("/model"));
        if (!kase.sizeKnown)
            file.size.reset();
        if (!kase.hashKnown)
            file.sha256.reset();

        const Outcome first = download({file}, options());
        ASSERT_TRUE(first.error);
        EXPECT_EQ(first.error->kind, Kind::network) << qPrintable(first.error->message);
        EXPECT_EQ(QFileInfo(partial()).size(), cut);

        const Outcome second = download({file}, options());
        ASSERT_FALSE(second.error) << qPrintable(second.error->message);
        EXPECT_EQ(contents(destination()), body);
        EXPECT_EQ(server.requests().last().bodyBytes, fileSize - cut);
        EXPECT_EQ(second.digests, Downloader::Digests{sha256Hex(body)});
        ASSERT_FALSE(second.progress.isEmpty());
        EXPECT_EQ(second.progress.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(second.progress.begin(), second.progress.end()));
    }
}

// Without a size, a partial that already holds the whole file cannot be told from one that does not:
// the server refuses the range past its end, and the file is fetched again from its first byte.
TEST_F(DownloaderTest, AWholePartialOfUnknownSizeIsFetchedAgainWhenTheServerRefusesTheRange)
{
    server.serve(QStringLiteral("/model"), servedFile(body));
    QFile written(partial());
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    ASSERT_EQ(written.write(body), fileSize);
    written.close();
    DownloadFile file = fileAt(QStringLiteral("/model"));
    file.size.reset();
    file.sha256.reset();

    const Outcome outcome = download({file}, options());

    ASSERT_FALSE(outcome.error) << qPrintable(outcome.error->message);
    EXPECT_EQ(contents(destination()), body);
    EXPECT_EQ(outcome.digests, Downloader::Digests{sha256Hex(body)});
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().first().range, "bytes=" + QByteArray::number(fileSize) + "-");
    EXPECT_TRUE(server.requests().last().range.isEmpty());
    EXPECT_EQ(server.requests().last().bodyBytes, fileSize);
}

struct FailureCase {
    const char* name;
    std::function<void(HttpsServer&, ServedFile&)> setUp;
    Kind kind;
    bool keepsPartial;
    const char* says; // part of the sentence
    int httpStatus = 0;
};

void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

class DownloaderFailureTest : public DownloaderTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Downloads the case's file, named in sentences by `title` when it has one.
    Outcome failedDownload(const QString& title = {})
    {
        const FailureCase& failure = GetParam();
        ServedFile served = servedFile(body);
        failure.setUp(server, served);
        server.serve(QStringLiteral("/model"), served);
        const bool wrongHash = failure.kind == Kind::badFile;
        DownloadFile file = fileAt(QStringLiteral("/model"), wrongHash ? sha256Hex("other") : QByteArray());
        file.title = title;
        // Only the stall case runs with a short stall limit: on a busy machine a slow start is no stall.
        const bool stalls = failure.kind == Kind::stalled;
        return download({file}, stalls ? options(std::chrono::milliseconds(300)) : options());
    }
};

TEST_P(DownloaderFailureTest, EndsWithItsErrorAndNoFileInPlace)
{
    const FailureCase& failure = GetParam();
    const Outcome outcome = failedDownload();

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->logMessage, outcome.error->message);
    EXPECT_EQ(outcome.error->kind, failure.kind) << qPrintable(outcome.error->message);
    EXPECT_TRUE(outcome.error->message.contains(QLatin1String(failure.says))) << qPrintable(outcome.error->message);
    EXPECT_TRUE(outcome.error->message.endsWith(u'.')) << qPrintable(outcome.error->message);
    EXPECT_EQ(outcome.error->httpStatus, failure.httpStatus);
    EXPECT_FALSE(QFile::exists(destination()));
    EXPECT_EQ(QFile::exists(partial()), failure.keepsPartial);
}

TEST_P(DownloaderFailureTest, TellsTheUserWhatTheFileIsAndTheLogItsName)
{
    const QString title = QStringLiteral("the speech model (1 MB)");
    const Outcome outcome = failedDownload(title);

    ASSERT_TRUE(outcome.error);
    const QString& message = outcome.error->message;
    EXPECT_TRUE(message.contains(title, Qt::CaseInsensitive)) << qPrintable(message);
    EXPECT_FALSE(message.contains(u"model.bin")) << qPrintable(message);
    EXPECT_FALSE(message.contains(u"127.0.0.1")) << qPrintable(message);
    EXPECT_TRUE(message.at(0).isUpper()) << qPrintable(message);
    EXPECT_TRUE(message.endsWith(u'.')) << qPrintable(message);
    const QString& logged = outcome.error->logMessage;
    EXPECT_TRUE(logged.contains(QLatin1String(GetParam().says))) << qPrintable(logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloaderFailureTest,
    ::testing::Values(
        FailureCase{"Stall", [](HttpsServer&, ServedFile& f) { f.stallAfter = 1000; }, Kind::stalled, true,
                    "no data arrived for 0.3 seconds"},
        FailureCase{"NotFound", [](HttpsServer&, ServedFile& f) { f.status = 404; }, Kind::httpStatus, false,
                    "answered 404 (Not Found)", 404},
        FailureCase{"ServerError", [](HttpsServer&, ServedFile& f) { f.status = 500; }, Kind::httpStatus, false,
                    "answered 500 (Internal Server Error)", 500},
        FailureCase{"RedirectToHttp",
                    [](HttpsServer& s, ServedFile& f) { f.redirectTo = s.plainUrl(QStringLiteral("/model")).toString(); },
                    Kind::network, false, "redirected to an address that is not https"},
        FailureCase{"Gated", [](HttpsServer&, ServedFile& f) { f.status = 403; }, Kind::httpStatus, false,
                    "refused to send model.bin (it answered 403 (Forbidden)): the file is only given to signed-in "
                    "accounts",
                    403},
        FailureCase{"SignInNeeded", [](HttpsServer&, ServedFile& f) { f.status = 401; }, Kind::httpStatus, false,
                    "refused to send model.bin (it answered 401 (Unauthorized))", 401},
        FailureCase{"Unreachable",
                    [](HttpsServer&, ServedFile& f) {
                        QTcpServer closed;
                        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
                        f.redirectTo = QStringLiteral("https://127.0.0.1:%1/model").arg(closed.serverPort());
                    },
                    Kind::network, false,
                    "model.bin could not be downloaded because its server can't be reached. Check that this "
                    "computer is connected to the internet."},
        FailureCase{"WrongHash", [](HttpsServer&, ServedFile&) {}, Kind::badFile, false, "so it was deleted"}),
    [](const auto& info) { return std::string(info.param.name); });

// Qt's complaint when a reply that already failed is aborted; the end of a download must not earn it.
int doubleErrors(const LogCapture& log)
{
    return static_cast<int>(log.messages().filter(QStringLiteral("must only be called once")).size());
}

// Offline, every file of a model fails at once: the first failure ends the download and the other
// replies, which have failed already, are closed without being aborted again.
TEST_F(DownloaderTest, FilesThatAllFailEndTheDownloadWithoutQtComplaining)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const struct {
        const char* name;
        QString base;
    } cases[] = {
        {"connection refused", QStringLiteral("https://127.0.0.1:%1").arg(port)},
        {"no such host", QStringLiteral("https://models.invalid")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<DownloadFile> files;
        for (const char* name : {"encoder.bin", "decoder.bin", "joiner.bin"})
            files << DownloadFile{QUrl(c.base + u'/' + QLatin1String(name)), fileSize, sha256Hex(body),
                                  folder + u'/' + QLatin1String(name)};
        LogCapture log;
        const Outcome outcome = download(files, options());
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, Kind::network) << qPrintable(outcome.error->message);
        // The other replies were closed before the download reported its end.
        EXPECT_EQ(doubleErrors(log), 0) << qPrintable(log.messages().join(u'\n'));
    }
}

TEST_F(DownloaderTest, ChecksTheFreeSpaceBeforeFetchingAnything)
{
    server.serve(QStringLiteral("/model"), servedFile(body));
    DownloadFile huge = fileAt(QStringLiteral("/model"));
    huge.size = qint64(1) << 60;

    const Outcome outcome = download({huge}, options());

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::diskSpace) << qPrintable(outcome.error->message);
    EXPECT_EQ(outcome.error->needed, huge.size);
    EXPECT_GT(outcome.error->available, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DownloaderTest, AServerCertificateNotTrustedIsANetworkError)
{
    server.serve(QStringLiteral("/model"), servedFile(body));
    DownloadOptions untrusted = options();
    untrusted.tls = QSslConfiguration::defaultConfiguration();

    const Outcome outcome = download({fileAt(QStringLiteral("/model"))}, untrusted);

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::network) << qPrintable(outcome.error->message);
    EXPECT_FALSE(QFile::exists(destination()));
}

// A small disk of its own: downloader_full_disk_test runs this executable in a private mount namespace
// with a 2 MiB tmpfs at NALTO_SMALL_DISK.
class DownloaderFullDisk : public DownloaderTest {
protected:
    void SetUp() override
    {
        DownloaderTest::SetUp();
        disk = qEnvironmentVariable("NALTO_SMALL_DISK");
        if (disk.isEmpty())
            GTEST_SKIP() << "runs as downloader_full_disk_test, on a tmpfs of its own";
        folder = disk + QStringLiteral("/downloads");
        QDir(folder).removeRecursively();
        QFile::remove(disk + QStringLiteral("/filler"));
    }

    // Takes up all the disk's free space.
    void fillDisk() const
    {
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

    QString disk;
};

TEST_F(DownloaderFullDisk, AFileLargerThanTheFreeSpaceIsNotFetched)
{
    const QByteArray large = randomBytes(3 << 20);
    server.serve(QStringLiteral("/large"), servedFile(large));

    const Outcome outcome = download({{server.url(QStringLiteral("/large")), large.size(), sha256Hex(large), destination()}},
                                     options());

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::diskSpace) << qPrintable(outcome.error->message);
    EXPECT_EQ(outcome.error->needed, large.size());
    EXPECT_LE(outcome.error->available, 2 << 20);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(partial()));
}

// Without a published size the server's length is checked before the first byte is written.
TEST_F(DownloaderFullDisk, AFileOfUnknownSizeLongerThanTheFreeSpaceIsNotWritten)
{
    const QByteArray large = randomBytes(3 << 20);
    server.serve(QStringLiteral("/large"), servedFile(large));

    const Outcome outcome = download({{server.url(QStringLiteral("/large")), std::nullopt, std::nullopt, destination()}},
                                     options());

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::diskSpace) << qPrintable(outcome.error->message);
    EXPECT_EQ(outcome.error->needed, large.size());
    EXPECT_LE(outcome.error->available, 2 << 20);
    EXPECT_FALSE(QFile::exists(partial()));
    EXPECT_FALSE(QFile::exists(destination()));
}

TEST_F(DownloaderFullDisk, ADiskThatFillsDuringTheDownloadKeepsThePartial)
{
    const qint64 stallAt = fileSize * 4 / 10;
    ServedFile served = servedFile(body);
    served.stallAfter = stallAt;
    server.serve(QStringLiteral("/model"), served);

    bool filled = false;
    const Outcome outcome = download({fileAt(QStringLiteral("/model"))}, options(),
                                     [&](double fraction, std::stop_source&) {
                                         if (!filled && fraction >= double(stallAt) / double(fileSize)) {
                                             filled = true;
                                             fillDisk();
                                             server.resumeStalled();
                                         }
                                     });

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::diskSpace) << qPrintable(outcome.error->message);
    EXPECT_GT(outcome.error->needed, 0);
    EXPECT_FALSE(QFile::exists(destination()));
    EXPECT_GE(QFileInfo(partial()).size(), stallAt);
}
