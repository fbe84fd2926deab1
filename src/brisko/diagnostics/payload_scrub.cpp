#include "brisko/diagnostics/payload_scrub.h"

#include "platform/posix/user_account.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <optional>

namespace brisko::diagnostics {

namespace {

// The keys that survive, looked up one by one: a frame holds few keys, and looking up a Latin-1
// key in a JSON object makes no text of it, which iterating over the object's own keys would.
constexpr QLatin1StringView keptMetadataKeys[] = {
    QLatin1StringView("appBuildVersion"),  QLatin1StringView("appVersion"),
    QLatin1StringView("bundleIdentifier"), QLatin1StringView("deviceType"),
    QLatin1StringView("exceptionCode"),    QLatin1StringView("exceptionType"),
    QLatin1StringView("hangDuration"),     QLatin1StringView("isTestFlightApp"),
    QLatin1StringView("osVersion"),        QLatin1StringView("platformArchitecture"),
    QLatin1StringView("signal"),           QLatin1StringView("terminationReason"),
    QLatin1StringView("totalCPUTime"),     QLatin1StringView("totalSampledTime"),
    QLatin1StringView("writesCaused"),     QLatin1StringView("lowPowerModeEnabled"),
};

// Copied unchanged; "subFrames", the sixth kept key, is rebuilt.
constexpr QLatin1StringView copiedFrameKeys[] = {
    QLatin1StringView("address"),    QLatin1StringView("binaryName"),
    QLatin1StringView("binaryUUID"), QLatin1StringView("offsetIntoBinaryTextSegment"),
    QLatin1StringView("sampleCount"),
};
constexpr QLatin1StringView subFramesKey("subFrames");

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
    for (const QLatin1StringView key : copiedFrameKeys)
        if (const auto it = frame.constFind(key); it != frame.constEnd())
            result.insert(key, it.value());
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
    for (const QLatin1StringView key : keptMetadataKeys) {
        const auto it = metadata.constFind(key);
        if (it == metadata.constEnd())
            continue;
        const QJsonValue value = it.value();
        result.insert(key, value.isString() ? QJsonValue(rewriteHomes(value.toString(), ownHome)) : value);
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

// Whether scrubbing would give the value back unchanged, found without building anything: stored
// reports are scrubbed again at every listing, and nearly all of them are scrubbed already. Only a
// sure yes counts; anything else goes through the scrub.
template <std::size_t N>
bool onlyKeysOf(const QJsonObject& object, const QLatin1StringView (&keys)[N])
{
    qsizetype present = 0;
    for (const QLatin1StringView key : keys)
        present += object.contains(key) ? 1 : 0;
    return present == object.size();
}

bool frameIsScrubbed(const QJsonValue& value, int depth)
{
    static constexpr QLatin1StringView keys[] = {copiedFrameKeys[0], copiedFrameKeys[1], copiedFrameKeys[2],
                                                 copiedFrameKeys[3], copiedFrameKeys[4], subFramesKey};
    if (value.isNull())
        return true;
    const QJsonObject frame = value.toObject();
    if (!value.isObject() || !onlyKeysOf(frame, keys))
        return false;
    const auto subFrames = frame.constFind(subFramesKey);
    if (subFrames == frame.constEnd())
        return true;
    if (depth >= maxFrameDepth || !subFrames->isArray())
        return false;
    for (const QJsonValue& sub : subFrames->toArray())
        if (!frameIsScrubbed(sub, depth + 1))
            return false;
    return true;
}

bool isScrubbed(const QJsonObject& diagnostic)
{
    static constexpr QLatin1StringView payloadKeys[] = {QLatin1StringView("diagnosticMetaData"),
                                                        QLatin1StringView("callStackTree")};
    static constexpr QLatin1StringView treeKeys[] = {QLatin1StringView("callStackPerThread"),
                                                     QLatin1StringView("callStacks")};
    static constexpr QLatin1StringView stackKeys[] = {QLatin1StringView("threadAttributed"),
                                                      QLatin1StringView("callStackRootFrames")};
    if (!onlyKeysOf(diagnostic, payloadKeys))
        return false;
    if (const auto metadata = diagnostic.constFind(payloadKeys[0]); metadata != diagnostic.constEnd()) {
        const QJsonObject entries = metadata->toObject();
        if (!metadata->isObject() || !onlyKeysOf(entries, keptMetadataKeys) || scrubMetadata(entries) != entries)
            return false;
    }
    const auto treeValue = diagnostic.constFind(payloadKeys[1]);
    if (treeValue == diagnostic.constEnd())
        return true;
    const QJsonObject tree = treeValue->toObject();
    if (!treeValue->isObject() || !onlyKeysOf(tree, treeKeys))
        return false;
    if (const auto perThread = tree.constFind(treeKeys[0]); perThread != tree.constEnd() && !perThread->isBool())
        return false;
    const auto stacks = tree.constFind(treeKeys[1]);
    if (stacks == tree.constEnd())
        return true;
    if (!stacks->isArray())
        return false;
    for (const QJsonValue& stackValue : stacks->toArray()) {
        const QJsonObject stack = stackValue.toObject();
        if (!stackValue.isObject() || !onlyKeysOf(stack, stackKeys))
            return false;
        if (const auto attributed = stack.constFind(stackKeys[0]); attributed != stack.constEnd() && !attributed->isBool())
            return false;
        if (const auto roots = stack.constFind(stackKeys[1]); roots != stack.constEnd()) {
            if (!roots->isArray())
                return false;
            for (const QJsonValue& frame : roots->toArray())
                if (!frameIsScrubbed(frame, 1))
                    return false;
        }
    }
    return true;
}

} // namespace

JSONValue scrubPayload(const QJsonObject& diagnostic)
{
    if (isScrubbed(diagnostic))
        return JSONValue(diagnostic);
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
