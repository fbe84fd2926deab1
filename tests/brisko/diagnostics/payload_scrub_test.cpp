// The scrub of one crash or hang diagnostic: kept keys, the frame depth limit, and home folders in
// metadata texts.

#include "brisko/diagnostics/payload_scrub.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using brisko::diagnostics::JSONValue;
using brisko::diagnostics::maxFrameDepth;
using brisko::diagnostics::runningUserHome;
using brisko::diagnostics::scrubFrame;
using brisko::diagnostics::scrubHomePaths;
using brisko::diagnostics::scrubPayload;

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject scrubbed(const QJsonObject& diagnostic)
{
    return scrubPayload(diagnostic).object();
}

struct PathCase {
    const char* text;
    const char* home; // the running user's home folder for the case
    const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << '"' << c.text << "\" with home \"" << c.home << '"';
}

class HomePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(HomePaths, AreRewrittenOnceAndForAll)
{
    const PathCase& c = GetParam();
    const QString home = QString::fromUtf8(c.home);
    const QString once = scrubHomePaths(QString::fromUtf8(c.text), home);
    EXPECT_EQ(once, QString::fromUtf8(c.expected));
    EXPECT_EQ(scrubHomePaths(once, home), once);
}

INSTANTIATE_TEST_SUITE_P(
    Metadata, HomePaths,
    ::testing::Values(
        PathCase{"/Users/alice/Library/Caches/app", "", "/Users/~/Library/Caches/app"},
        PathCase{"open /Users/alice/a.txt and /Users/bob/b.txt", "", "open /Users/~/a.txt and /Users/~/b.txt"},
        PathCase{"/Users/ alice/a", "", "/Users/ alice/a"},
        PathCase{"/users/alice/a", "", "/users/alice/a"},
        PathCase{"/home/alice/.local/share/app.nalto", "", "~/.local/share/app.nalto"},
        PathCase{"/home/alice", "", "~"},
        PathCase{"from /home/alice/a and /home/bob", "", "from ~/a and ~"},
        PathCase{"/var/home/alice/x", "", "~/x"},
        PathCase{"/root/.config/x", "", "~/.config/x"},
        PathCase{"/root", "", "~"},
        PathCase{"/rootfs/x", "", "/rootfs/x"},
        PathCase{"/srv/root/x", "", "/srv/root/x"},
        PathCase{"/mnt/home/alice/x", "", "/mnt/home/alice/x"},
        PathCase{"/home/ alice", "", "/home/ alice"},
        PathCase{"/HOME/alice", "", "/HOME/alice"},
        PathCase{"/srv/people/alice/app/x", "/srv/people/alice", "~/app/x"},
        PathCase{"/srv/people/alice", "/srv/people/alice/", "~"},
        PathCase{"/srv/people/alicex/app", "/srv/people/alice", "/srv/people/alicex/app"},
        PathCase{"/srv/people/alice/app", "/", "/srv/people/alice/app"},
        PathCase{"no path at all", "/srv/people/alice", "no path at all"}));

TEST(ScrubPayload, KeepsListedMetadataAndRewritesOnlyItsTexts)
{
    const QString home = runningUserHome();
    QJsonObject metadata = object(R"({"diagnosticMetaData": {
        "appVersion": "1.0", "exceptionCode": 11, "signal": 11, "userName": "alice",
        "terminationReason": "/Users/alice/x and /home/alice/y",
        "osVersion": {"path": "/home/alice/y"}}})");
    QJsonObject inner = metadata[u"diagnosticMetaData"].toObject();
    if (home.size() > 1) {
        inner[u"bundleIdentifier"] = home + QStringLiteral("/bin");
    }
    metadata[u"diagnosticMetaData"] = inner;

    const QJsonObject kept = scrubbed(metadata)[u"diagnosticMetaData"].toObject();
    EXPECT_FALSE(kept.contains("userName"));
    EXPECT_EQ(kept[u"appVersion"], "1.0");
    EXPECT_EQ(kept[u"exceptionCode"], 11);
    EXPECT_EQ(kept[u"terminationReason"], "/Users/~/x and ~/y");
    EXPECT_EQ(kept[u"osVersion"], object(R"({"path": "/home/alice/y"})")); // not looked into
    if (home.size() > 1) {
        EXPECT_EQ(kept[u"bundleIdentifier"], "~/bin");
    }
}

TEST(ScrubPayload, KeepsFrameKeysAndCopiesTheirValues)
{
    const QJsonObject frame = scrubFrame(JSONValue(object(R"({
        "address": 4096, "binaryName": "/home/alice/bin/app", "binaryUUID": "AB", "offsetIntoBinaryTextSegment": 12,
        "sampleCount": 3, "symbol": "secret", "subFrames": "none"})")), 1).object();
    EXPECT_EQ(frame, object(R"({"address": 4096, "binaryName": "/home/alice/bin/app", "binaryUUID": "AB",
                                "offsetIntoBinaryTextSegment": 12, "sampleCount": 3})"));
    EXPECT_EQ(scrubFrame(JSONValue(QJsonValue(7)), 1).kind(), JSONValue::Kind::null);
}

TEST(ScrubPayload, CutsNestedFramesAtTheDepthLimit)
{
    QJsonObject frame{{"address", 70}};
    for (int depth = 69; depth >= 1; --depth)
        frame = QJsonObject{{"address", depth}, {"subFrames", QJsonArray{frame}}};
    const QJsonObject diagnostic{
        {"callStackTree", QJsonObject{{"callStacks", QJsonArray{QJsonObject{{"callStackRootFrames", QJsonArray{frame}}}}}}}};

    QJsonObject walk = scrubbed(diagnostic)[u"callStackTree"][u"callStacks"][0][u"callStackRootFrames"][0].toObject();
    int depth = 1;
    while (walk.contains("subFrames")) {
        walk = walk[u"subFrames"][0].toObject();
        ++depth;
    }
    EXPECT_EQ(depth, maxFrameDepth);
    EXPECT_EQ(walk[u"address"], maxFrameDepth);
}

TEST(ScrubPayload, DropsWhatIsNotAStackAndNullsWhatIsNotAFrame)
{
    const QJsonObject result = scrubbed(object(R"({"extra": 1, "callStackTree": {
        "callStackPerThread": true, "other": 1,
        "callStacks": ["text", {"threadAttributed": true, "x": 1, "callStackRootFrames": [5, {"address": 1}]}]}})"));
    EXPECT_EQ(result, object(R"({"callStackTree": {"callStackPerThread": true,
        "callStacks": [{"threadAttributed": true, "callStackRootFrames": [null, {"address": 1}]}]}})"));
}

TEST(ScrubPayload, EmptyPartsStayEmpty)
{
    EXPECT_EQ(scrubbed({}), QJsonObject());
    EXPECT_EQ(scrubbed(object(R"({"diagnosticMetaData": 3, "callStackTree": []})")), QJsonObject());
    EXPECT_EQ(scrubbed(object(R"({"callStackTree": {}})")), object(R"({"callStackTree": {}})"));
    EXPECT_EQ(scrubbed(object(R"({"callStackTree": {"callStacks": [{"callStackRootFrames": []}]}})")),
              object(R"({"callStackTree": {"callStacks": [{"callStackRootFrames": []}]}})"));
}

TEST(ScrubPayload, TwiceChangesNothing)
{
    const QJsonObject once = scrubbed(object(R"({"diagnosticMetaData": {"terminationReason": "/home/bob/x /Users/al/y",
        "signal": 6}, "callStackTree": {"callStackPerThread": false, "callStacks": [{"threadAttributed": true,
        "callStackRootFrames": [{"address": 1, "subFrames": [{"address": 2, "binaryName": "app", "z": 0}, 3]}]}]}})"));
    EXPECT_EQ(scrubbed(once), once);
}

// A report that is scrubbed already comes back as it is; one stray part anywhere in it is still
// found and scrubbed.
struct StrayCase {
    const char* name;
    const char* input;
    const char* expected;
};

class StrayParts : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayParts, AreScrubbedInAnOtherwiseCleanReport)
{
    const QJsonObject input = object(GetParam().input);
    ASSERT_FALSE(input.isEmpty());
    EXPECT_EQ(scrubbed(input), object(GetParam().expected));
}

// A clean report with `metadata`, `perThread`, `stacks` put in.
#define REPORT(metadata, perThread, stacks) \
    R"({"diagnosticMetaData": {"signal": 11, "osVersion": )" metadata R"(}, "callStackTree": {"callStackPerThread": )" \
    perThread R"(, "callStacks": [)" stacks R"(]}})"
#define STACK(attributed, frames) R"({"threadAttributed": )" attributed R"(, "callStackRootFrames": [)" frames R"(]})"
#define CLEAN_FRAMES R"({"address": 1, "subFrames": [{"address": 2, "subFrames": [null, {"address": 3}]}]})"

INSTANTIATE_TEST_SUITE_P(
    ScrubPayload, StrayParts,
    ::testing::Values(
        StrayCase{"clean", REPORT(R"("Linux")", "true", STACK("true", CLEAN_FRAMES)),
                  REPORT(R"("Linux")", "true", STACK("true", CLEAN_FRAMES))},
        StrayCase{"homeInMetadata", REPORT(R"("/home/alice/x")", "true", STACK("true", CLEAN_FRAMES)),
                  REPORT(R"("~/x")", "true", STACK("true", CLEAN_FRAMES))},
        StrayCase{"frameKeyDeepDown",
                  REPORT(R"("Linux")", "true",
                         STACK("true", R"({"address": 1, "subFrames": [{"address": 2, "subFrames": [null,
                               {"address": 3, "symbol": "main"}]}]})")),
                  REPORT(R"("Linux")", "true", STACK("true", CLEAN_FRAMES))},
        StrayCase{"numberFrame", REPORT(R"("Linux")", "true", STACK("true", R"(5, )" CLEAN_FRAMES)),
                  REPORT(R"("Linux")", "true", STACK("true", R"(null, )" CLEAN_FRAMES))},
        StrayCase{"subFramesText",
                  REPORT(R"("Linux")", "true", STACK("true", R"({"address": 1, "subFrames": "none"})")),
                  REPORT(R"("Linux")", "true", STACK("true", R"({"address": 1})"))},
        StrayCase{"attributedText", REPORT(R"("Linux")", "true", STACK(R"("yes")", CLEAN_FRAMES)),
                  R"({"diagnosticMetaData": {"signal": 11, "osVersion": "Linux"}, "callStackTree": {
                      "callStackPerThread": true, "callStacks": [{"callStackRootFrames": [)" CLEAN_FRAMES R"(]}]}})"},
        StrayCase{"perThreadNumber", REPORT(R"("Linux")", "1", STACK("true", CLEAN_FRAMES)),
                  R"({"diagnosticMetaData": {"signal": 11, "osVersion": "Linux"}, "callStackTree": {
                      "callStacks": [)" STACK("true", CLEAN_FRAMES) R"(]}})"},
        StrayCase{"textStack", REPORT(R"("Linux")", "true", R"("text", )" STACK("true", CLEAN_FRAMES)),
                  REPORT(R"("Linux")", "true", STACK("true", CLEAN_FRAMES))}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
