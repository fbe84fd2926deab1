#include "brisko/diagnostics/payload_scrub.h"

#include "platform/posix/user_account.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <optional>


namespace brisko::diagnostics {

namespace {

const QSet<QString>& keptMetadataKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("appBuildVersion"), QStringLiteral("appVersion"),       QStringLiteral("bundleIdentifier"),
        QStringLiteral("deviceType"),      QStringLiteral("exceptionCode"),    QStringLiteral("exceptionType"),
        QStringLiteral("hangDuration"),    QStringLiteral("isTestFlightApp"),  QStringLiteral("osVersion"),
        QStringLiteral("platformArchitecture"), QStringLiteral("signal"),      QStringLiteral("terminationReason"),
        QStringLiteral("totalCPUTime"),    QStringLiteral("totalSampledTime"), QStringLiteral("writesCaused"),
        QStringLiteral("lowPowerModeEnabled"),
    };
    return keys;
}

const QString subFramesKey = QStringLiteral("subFrames");

const QSet<QString>& keptFrameKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("address"),    QStringLiteral("binaryName"),  QStringLiteral("binaryUUID"),
        QStringLiteral("offsetIntoBinaryTextSegment"), QStringLiteral("sampleCount"), subFramesKey,
    };
    return keys;
}

constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;

// A Linux home folder starts a path: nothing that can belong to a path name comes right before it
// ("~" too, so that a rewritten text stays as it is), and a bare "/root" ends at a separator.
const QString homeStart = QStringLiteral(R"((?<![\w.~-]))");
const QString homeEnd = QStringLiteral(R"((?=[/\s]|$))");

QJsonValue scrubFrameValue(const QJsonValue& value, int depth)
{
    if (!value.isObject())
        return QJsonValue(QJsonValue::Null);
    const QJsonObject frame = value.toObject();
    QJsonObject result;
    for (auto it = frame.begin(); it != frame.end(); ++it)
        if (it.key() != subFramesKey && keptFrameKeys().contains(it.key()))
            result.insert(it.key(), it.value());
    if (const QJsonValue subFrames = frame.value(subFramesKey); depth < maxFrameDepth && subFrames.isArray()) {
        QJsonArray scrubbed;
        for (const QJsonValue& sub : subFrames.toArray())
            scrubbed.append(scrubFrameValue(sub, depth + 1));
        result.insert(subFramesKey, scrubbed);
    }
    return result;
}

// The pattern of one home folder as a whole path or the start of one; none for no folder or "/".
std::optional<QRegularExpression> homePattern(const QString& home)
{
    QString folder = home;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.size() <= 1 || !folder.startsWith(u'/'))
        return std::nullopt;
    return QRegularExpression(homeStart + QRegularExpression::escape(folder) + homeEnd, unicode);
}

QString rewriteHomes(const QString& text, const std::optional<QRegularExpression>& ownHome)
{
    static const QRegularExpression macHome(QStringLiteral(R"(/Users/[^/\s]+)"), unicode);
    static const QRegularExpression linuxHome(
        homeStart + QStringLiteral(R"((?:(?:/var)?/home/[^/\s]+|/root)") + homeEnd + QStringLiteral(")"), unicode);
    if (!text.contains(u'/'))
        return text;
    QString result = text;
    result.replace(macHome, QStringLiteral("/Users/~"));
    result.replace(linuxHome, QStringLiteral("~"));
    if (ownHome)
        result.replace(*ownHome, QStringLiteral("~"));
    return result;
}

QJsonObject scrubMetadata(const QJsonObject& metadata)
{
    static const std::optional<QRegularExpression> ownHome = homePattern(runningUserHome());
    QJsonObject result;
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        if (!keptMetadataKeys().contains(it.key()))
            continue;
        result.insert(it.key(), it.value().isString() ? QJsonValue(rewriteHomes(it.value().toString(), ownHome))
                                                      : it.value());
    }
    return result;
}

QJsonObject scrubStack(const QJsonObject& stack)
{
    QJsonObject result;
    if (const QJsonValue attributed = stack.value(QStringLiteral("threadAttributed")); attributed.isBool())
        result.insert(QStringLiteral("threadAttributed"), attributed);
    if (const QJsonValue roots = stack.value(QStringLiteral("callStackRootFrames")); roots.isArray()) {
        QJsonArray frames;
        for (const QJsonValue& frame : roots.toArray())
            frames.append(scrubFrameValue(frame, 1));
        result.insert(QStringLiteral("callStackRootFrames"), frames);
    }
    return result;
}

QJsonObject scrubTree(const QJsonObject& tree)
{
    QJsonObject result;
    if (const QJsonValue perThread = tree.value(QStringLiteral("callStackPerThread")); perThread.isBool())
        result.insert(QStringLiteral("callStackPerThread"), perThread);
    if (const QJsonValue stacks = tree.value(QStringLiteral("callStacks")); stacks.isArray()) {
        QJsonArray kept;
        for (const QJsonValue& stack : stacks.toArray())
            if (stack.isObject())
                kept.append(scrubStack(stack.toObject()));
        result.insert(QStringLiteral("callStacks"), kept);
    }
    return result;
}

} // namespace

JSONValue scrubPayload(const QJsonObject& diagnostic)
{
    QJsonObject result;
    if (const QJsonValue metadata = diagnostic.value(QStringLiteral("diagnosticMetaData")); metadata.isObject())
        result.insert(QStringLiteral("diagnosticMetaData"), scrubMetadata(metadata.toObject()));
    if (const QJsonValue tree = diagnostic.value(QStringLiteral("callStackTree")); tree.isObject())
        result.insert(QStringLiteral("callStackTree"), scrubTree(tree.toObject()));
    return JSONValue(result);
}

JSONValue scrubFrame(const JSONValue& frame, int depth)
{
    return JSONValue(scrubFrameValue(frame.json(), depth));
}

QString scrubHomePaths(const QString& text, const QString& home)
{
    return rewriteHomes(text, homePattern(home));
}

QString runningUserHome()
{
    static const QString home = platform::posix::homeFolder();
    return home;
}

} // namespace brisko::diagnostics
