// get_attachment end to end through the bridge, over files sealed in the data root with the
// recordings key of a real keyring.
#include "nalto/attachments/attachment_kind.h"
#include "nalto/attachments/session_attachments.h"
#include "nalto/files/audio_key.h"
#include "services.h"
#include "tool_fixture.h"

#include "attachment_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <chrono>
#include <mutex>

using namespace mcptest;
namespace SA = SessionAttachments;

namespace {

const QString filesMeeting = QStringLiteral("5D1E3A20-7B4C-4E8F-9A0B-1C2D3E4F5A6B");
const QString pdfId = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000C1");
const QString pngId = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000C2");
const QString notesId = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000C3");
const QString goneId = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000C4");
const QString otherMeetingsFile = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001"); // Roadmap.pdf of "sync"

const QString offMessage = QStringLiteral(
    "Reading attachments is turned off. The user can turn on “Let AI apps read attachments” in Nalto Settings → MCP.");
const QString noAttachment = QStringLiteral("No attachment with that id in this meeting; get_meeting lists them.");
const QString missingFile = QStringLiteral("This attachment's file is missing on this computer.");
const QString regionError = QStringLiteral(
    "`region` must be {x, y, width, height}, each from 0 to 1 and inside the image, measured from its top left.");
const QString cursorError = QStringLiteral("`cursor` must be a nextCursor this attachment returned.");
const QString pastTheEnd = QStringLiteral("`cursor` or `page` is past the end of this attachment.");

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return out;
}

class AttachmentTool : public ToolFixture {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        ToolFixture::SetUp();
        const auto key = AudioKey::currentOrCreate();
        ASSERT_TRUE(key.ok());
        // Three wide pages of one long line each, so that a page of text holds one page of the PDF.
        std::vector<fixtures::PdfPage> pages;
        for (const char* word : {"alpha", "bravo", "charlie"}) {
            QByteArray line = word;
            while (line.size() < 700)
                line += QByteArray(" ") + word;
            pages.push_back({line, 5000, 792});
        }
        QByteArray notes;
        for (int i = 0; i < 10; ++i)
            notes += "Note line " + QByteArray::number(i) + "\n";
        QJsonArray files;
        for (const auto& [id, name, bytes] : {std::tuple{pdfId, QStringLiteral("report.pdf"), fixtures::makePdf(pages)},
                                              std::tuple{pngId, QStringLiteral("board.png"), png(800, 600)},
                                              std::tuple{notesId, QStringLiteral("notes.txt"), notes}}) {
            const QString path = testsupport::freshDir() + "/" + name;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            const auto candidate = SA::candidate(path);
            ASSERT_TRUE(std::holds_alternative<SA::Candidate>(candidate));
            const auto stored = SA::store(std::get<SA::Candidate>(candidate), bytes, *brisko::parseUuid(id),
                                          *brisko::parseUuid(filesMeeting), DataDirectory::attachmentsURL(), *key);
            ASSERT_TRUE(stored.ok());
            QJsonObject row{{"id", id}, {"name", stored->fileName}, {"type", stored->typeIdentifier},
                            {"kind", AttachmentKinds::rawValue(stored->kind)}, {"bytes", qint64(stored->byteCount)},
                            {"addedAt", "2026-09-01T08:01:00Z"}, {"at", 60}};
            if (stored->pageCount)
                row.insert("pages", *stored->pageCount);
            if (stored->pixelWidth)
                row.insert("width", *stored->pixelWidth);
            if (stored->pixelHeight)
                row.insert("height", *stored->pixelHeight);
            files.append(row);
        }
        files.append(QJsonObject{{"id", goneId}, {"name", "gone.pdf"}, {"type", "com.adobe.pdf"}, {"kind", "pdf"},
                                 {"bytes", 10}, {"addedAt", "2026-09-01T08:02:00Z"}, {"pages", 2}});
        library->add(QJsonObject{{"meetings", QJsonArray{QJsonObject{{"key", "files"}, {"id", filesMeeting},
                                                                     {"title", "Files"},
                                                                     {"start", "2026-09-01T08:00:00Z"},
                                                                     {"seconds", 600}, {"attachments", files}}}}});
        // Every read is recorded as it enters and leaves the read function.
        tools->setAttachmentRead([this](const AttachmentReader::Request& request) {
            record(true);
            auto result = AttachmentReader::read(request, [] { return AudioKey::current(); });
            record(false);
            return result;
        });
    }

    void record(bool entering)
    {
        std::lock_guard lock(readsMutex);
        reads.push_back({entering, std::chrono::steady_clock::now()});
    }

    static QJsonObject arguments(const QString& attachment, const QJsonObject& more = {})
    {
        QJsonObject out{{"id", filesMeeting}, {"attachment", attachment}};
        for (auto it = more.begin(); it != more.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }

    struct Read {
        bool entering;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex readsMutex;
    std::vector<Read> reads;
};

QImage decoded(const QJsonObject& result, QByteArray* bytes = nullptr)
{
    const QJsonArray items = result.value("content").toArray();
    if (items.size() != 2 || items[1].toObject().value("type") != "image")
        return {};
    const QByteArray data = QByteArray::fromBase64(items[1].toObject().value("data").toString().toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (bytes)
        *bytes = data;
    return QImage::fromData(data);
}

} // namespace

TEST_F(AttachmentTool, TurnedOffEveryCallGetsOnlyTheTurnedOffSentence)
{
    attachments = false;
    const QList<QJsonObject> results = calls("get_attachment", {arguments(notesId), arguments(goneId, {{"format", "TEXT"}}),
                                                                {}, {{"id", 5}}, arguments(pngId, {{"page", 0}})});
    ASSERT_EQ(results.size(), 5);
    for (const QJsonObject& result : results) {
        EXPECT_EQ(text(result), offMessage);
        EXPECT_TRUE(result.value("isError").toBool());
        EXPECT_FALSE(result.contains("structuredContent"));
    }
    EXPECT_TRUE(reads.empty());
}

TEST_F(AttachmentTool, ArgumentsAreCheckedInOrderBeforeAnythingIsRead)
{
    const QString pageOfThree = "`page` must be an integer from 1 to 3.";
    struct Case {
        QJsonObject arguments;
        QString error; // empty: accepted (and read)
    };
    const QList<Case> cases{
        {{{"id", filesMeeting}}, noAttachment},
        {arguments("not-a-uuid"), noAttachment},
        {arguments(otherMeetingsFile), noAttachment},
        {arguments(" \t" + notesId.toLower() + "\t "), {}},
        {arguments(goneId, {{"format", "TEXT"}, {"page", 0}}), missingFile},
        {arguments(notesId, {{"format", "TEXT"}}), "`format` must be \"text\" or \"image\"."},
        {arguments(notesId, {{"format", "image"}}), "This file has no image form; ask for format text."},
        {arguments(pngId, {{"format", "text"}}), "This file has no text Nalto can read; ask for format image."},
        {arguments(pngId, {{"page", 2}}), "`page` must be an integer from 1 to 1."},
        {arguments(pdfId, {{"page", 0}}), pageOfThree},
        {arguments(pdfId, {{"page", 4}}), pageOfThree},
        {arguments(pdfId, {{"page", 1.5}}), pageOfThree},
        {arguments(pdfId, {{"page", "2"}}), pageOfThree},
        {arguments(pdfId, {{"page", true}}), pageOfThree},
        {arguments(pdfId, {{"page", 3.0}, {"format", "image"}, {"maxEdge", 256}}), {}},
        {arguments(pngId, {{"maxEdge", 255}}), "`maxEdge` must be an integer from 256 to 2576."},
        {arguments(pngId, {{"maxEdge", 2577}}), "`maxEdge` must be an integer from 256 to 2576."},
        {arguments(notesId, {{"maxCharacters", 999}}), "`maxCharacters` must be an integer from 1000 to 100000."},
        {arguments(notesId, {{"maxCharacters", 100001}}), "`maxCharacters` must be an integer from 1000 to 100000."},
        // Every argument is checked whatever the format.
        {arguments(notesId, {{"maxEdge", 2577}}), "`maxEdge` must be an integer from 256 to 2576."},
        {arguments(pngId, {{"cursor", "t"}}), cursorError},
        {arguments(pngId, {{"region", QJsonObject{{"x", 0.5}, {"y", 0}, {"width", 0.6}, {"height", 1}}}}), regionError},
        {arguments(pngId, {{"region", QJsonObject{{"x", 0}, {"y", 0}, {"width", 0.01}, {"height", 1}}}}), regionError},
        {arguments(pngId, {{"region", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1}}}}), regionError},
        {arguments(pngId, {{"region", QJsonObject{{"x", "0"}, {"y", 0}, {"width", 1}, {"height", 1}}}}), regionError},
        {arguments(pngId, {{"region", QJsonArray{0, 0, 1, 1}}}), regionError},
        {arguments(pngId, {{"region", QJsonObject{{"x", false}, {"y", 0}, {"width", true}, {"height", 1}}}}), {}},
        {arguments(notesId, {{"cursor", "5"}}), cursorError},
        {arguments(notesId, {{"cursor", "t-1"}}), cursorError},
        {arguments(notesId, {{"cursor", " t1"}}), cursorError},
        {arguments(notesId, {{"cursor", "tx"}}), cursorError},
        {arguments(notesId, {{"cursor", "t 1"}}), cursorError},
        {arguments(notesId, {{"cursor", 1}}), cursorError},
        {arguments(notesId, {{"cursor", "t+5"}}), {}},
        {arguments(notesId, {{"cursor", "t0"}, {"format", QJsonValue::Null}}), {}},
    };
    QList<QJsonObject> list;
    for (const Case& c : cases)
        list << c.arguments;
    const QList<QJsonObject> results = calls("get_attachment", list);
    ASSERT_EQ(results.size(), cases.size());
    int accepted = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QJsonDocument(cases[i].arguments).toJson(QJsonDocument::Compact).toStdString());
        if (cases[i].error.isEmpty()) {
            ++accepted;
            EXPECT_FALSE(results[i].value("isError").toBool(true)) << text(results[i]).toStdString();
            continue;
        }
        EXPECT_EQ(text(results[i]), cases[i].error);
        EXPECT_TRUE(results[i].value("isError").toBool());
    }
    // Only the accepted calls reached the reader.
    EXPECT_EQ(reads.size(), std::size_t(2 * accepted));

    // "t+5" is position 5; the same cursor from the start is the whole text; past the end is the reader's.
    const QJsonObject fifth = results[cases.size() - 2].value("structuredContent").toObject();
    EXPECT_TRUE(fifth.value("text").toString().startsWith("Note line 5")) << fifth.value("text").toString().toStdString();
    const QJsonObject whole = results[cases.size() - 1].value("structuredContent").toObject();
    EXPECT_EQ(whole.value("format"), "text");
    EXPECT_TRUE(whole.value("text").toString().startsWith("Note line 0"));
    EXPECT_FALSE(whole.contains("nextCursor"));
    EXPECT_FALSE(whole.contains("page") || whole.contains("pageCount") || whole.contains("region"));
    EXPECT_EQ(text(call("get_attachment", arguments(notesId, {{"cursor", "t400"}}))), pastTheEnd);
}

TEST_F(AttachmentTool, TextCursorsWalkAPdfAndImagesComeDecodable)
{
    QStringList pagesSeen;
    QString joined;
    QJsonObject args = arguments(pdfId, {{"maxCharacters", 1000}});
    for (int calls = 0;; ++calls) {
        ASSERT_LT(calls, 10);
        const QJsonObject page = call("get_attachment", args).value("structuredContent").toObject();
        ASSERT_EQ(page.value("format"), "text") << QJsonDocument(page).toJson().toStdString();
        pagesSeen << page.value("pages").toString();
        joined += page.value("text").toString();
        if (!page.contains("nextCursor"))
            break;
        EXPECT_TRUE(page.value("nextCursor").toString().startsWith("t"));
        args.insert("cursor", page.value("nextCursor"));
    }
    EXPECT_EQ(pagesSeen, (QStringList{"1", "2", "3"}));
    for (const char* word : {"alpha", "bravo", "charlie"})
        EXPECT_TRUE(joined.contains(word)) << word;

    const QList<QJsonObject> images = calls(
        "get_attachment",
        {arguments(pdfId, {{"format", "image"}, {"page", 2}, {"maxEdge", 600},
                           {"region", QJsonObject{{"x", 0.5}, {"y", 0}, {"width", 0.50005}, {"height", 1}}}}),
         arguments(pngId, {{"maxEdge", 400}})});
    ASSERT_EQ(images.size(), 2);
    QByteArray bytes;
    const QImage page = decoded(images[0], &bytes);
    ASSERT_FALSE(page.isNull());
    EXPECT_LE(std::max(page.width(), page.height()), 600);
    EXPECT_LE(bytes.size(), 700000);
    const QJsonObject pageObject = images[0].value("structuredContent").toObject();
    EXPECT_EQ(pageObject.value("region"), (QJsonObject{{"x", 0.5}, {"y", 0}, {"width", 0.5}, {"height", 1}}));
    EXPECT_EQ(pageObject.value("page"), 2);
    EXPECT_EQ(pageObject.value("pageCount"), 3);
    EXPECT_EQ(pageObject.value("width"), page.width());
    EXPECT_EQ(pageObject.value("height"), page.height());
    EXPECT_EQ(text(images[0]), QString::fromUtf8(*brisko::MCPProtocol::encodeValue(pageObject)));
    EXPECT_EQ(images[0].value("content")[1].toObject().value("mimeType"), bytes.startsWith("\x89PNG") ? "image/png" : "image/jpeg");

    const QImage board = decoded(images[1]);
    ASSERT_FALSE(board.isNull());
    const QJsonObject boardObject = images[1].value("structuredContent").toObject();
    EXPECT_EQ(std::max(board.width(), board.height()), 400);
    EXPECT_EQ(boardObject.value("sourceWidth"), 800);
    EXPECT_FALSE(boardObject.contains("page") || boardObject.contains("pageCount") || boardObject.contains("region"));
}

TEST_F(AttachmentTool, TwoBridgesAtOnceGetWholeAnswersFromReadsOneAtATime)
{
    const QByteArray line = request(1, "get_attachment", arguments(pdfId, {{"format", "image"}, {"page", 1}})) + "\n"
                            + request(2, "get_attachment", arguments(pngId, {{"maxEdge", 2576}})) + "\n"
                            + request(3, "get_attachment", arguments(pdfId, {{"maxCharacters", 1000}})) + "\n";
    QProcess first, second;
    int finished = 0;
    QEventLoop loop;
    for (QProcess* process : {&first, &second}) {
        QObject::connect(process, &QProcess::finished, &loop, [&] {
            if (++finished == 2)
                loop.quit();
        });
        process->start(mcptest::nalto, {"--mcp"});
        process->write(line);
        process->closeWriteChannel();
    }
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(finished, 2);
    for (QProcess* process : {&first, &second}) {
        const QList<QByteArray> answers = process->readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(answers.size(), 3);
        for (const QByteArray& answer : answers) {
            const QJsonObject result = parse(answer).value("result").toObject();
            EXPECT_FALSE(result.value("isError").toBool(true)) << answer.left(300).constData();
        }
        EXPECT_FALSE(decoded(parse(answers[0]).value("result").toObject()).isNull());
        EXPECT_FALSE(decoded(parse(answers[1]).value("result").toObject()).isNull());
    }
    // Six reads, each one ended before the next began.
    std::lock_guard lock(readsMutex);
    ASSERT_EQ(reads.size(), 12u);
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].entering, i % 2 == 0) << i;
}
