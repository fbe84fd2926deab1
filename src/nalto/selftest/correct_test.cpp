#include "nalto/selftest/correct_test.h"

#include "base/result.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/files/file_error.h"
#include "nalto/model/time_format.h"
#include "nalto/selftest/tap_self_test.h"
#include "platform/posix/file_io.h"

#include "platform/text/unicode_text.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>

namespace TapSelfTest {

namespace {

QString trimmed(QStringView text)
{
    return platform::text::trimmedHorizontally(text, platform::text::Blanks::spaceAndTab).toString();
}

// The whole file as UTF-8 text, or the sentence saying why it can't be had.
brisko::Result<QString, QString> readText(const QString& path)
{
    const platform::posix::FileHandle file(platform::posix::openForReading(path));
    if (!file.isOpen())
        return brisko::fail(FileError{QStringLiteral("opened"), path, errno}.description());
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const qint64 got = platform::posix::readSome(file.get(), chunk, sizeof chunk);
        if (got < 0)
            return brisko::fail(FileError{QStringLiteral("read"), path, errno}.description());
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return brisko::fail(QStringLiteral("\u201c%1\u201d couldn\u2019t be read because it isn\u2019t UTF-8 text.")
                                .arg(QFileInfo(path).fileName()));
    return text;
}

} // namespace

std::vector<MergedSegment> correctionTurns(const QString& text)
{
    std::vector<MergedSegment> turns;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !GlossaryMatcher::isLineBreak(text[i]))
            continue;
        const QStringView line = QStringView(text).mid(from, i - from);
        from = i + 1;
        if (!line.startsWith(u"**["))
            continue;
        const qsizetype close = line.indexOf(u']', 3);
        if (close < 0)
            continue;
        const qsizetype colon = line.indexOf(u":** ", close + 1);
        if (colon < 0)
            continue;
        MergedSegment turn;
        turn.start = double(turns.size());
        turn.end = turn.start + 1;
        turn.speaker = trimmed(line.mid(close + 1, colon - close - 1));
        turn.text = line.mid(colon + 4).toString();
        turn.track = turn.speaker == u"Me" ? AudioTrack::Mic : AudioTrack::Remote;
        turns.push_back(std::move(turn));
    }
    return turns;
}

QStringList correctionLines(const QStringList& laterArguments)
{
    return promptList(laterArguments);
}

QString correctTestReport(const std::vector<MergedSegment>& turns, const std::vector<MergedSegment>& repaired,
                          qint64 seconds)
{
    qsizetype changed = 0;
    for (size_t i = 0; i < turns.size() && i < repaired.size(); ++i)
        changed += turns[i].text != repaired[i].text ? 1 : 0;
    QStringList shown;
    for (const MergedSegment& turn : repaired)
        shown << QStringLiteral("**[") + formatClock(turn.start) + QStringLiteral("] ") + turn.speaker +
                     QStringLiteral(":** ") + turn.text;
    return QStringLiteral("<!-- took %1s, %2 of %3 lines changed -->\n").arg(seconds).arg(changed).arg(turns.size()) +
           shown.join(QStringLiteral("\n\n")) + u'\n';
}

QString runCorrectTest(const QString& path, const QStringList& lines)
{
    const auto started = std::chrono::steady_clock::now();
    const auto text = readText(path);
    if (!text)
        return QStringLiteral("Failed: ") + text.error() + u'\n';
    const std::vector<MergedSegment> turns = correctionTurns(*text);
    const std::vector<MergedSegment> repaired = GlossaryMatcher::repair(turns, GlossaryMatcher::Lines(lines));
    return correctTestReport(turns, repaired, secondsSince(started));
}

std::optional<int> correctTestIfRequested(const QStringList& arguments)
{
    const auto rest = argumentsAfter(arguments, QStringLiteral("--correct-test"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    const QString path = rest->at(0);
    const QStringList lines = correctionLines(rest->mid(1));
    const QString reportPath = reportLocation(QStringLiteral("correct-test.md"));
    return runOffMainThread([path, lines, reportPath] { return writeReport(runCorrectTest(path, lines), reportPath, 0); });
}

} // namespace TapSelfTest
