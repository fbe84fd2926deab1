// The on-screen loader over the engine with tiny GGUF files: it loads the files the model's row names,
// whatever their names, and never picks a file by its name's prefix.
#include "nalto/onscreen/llama_chat_model.h"

#include "gguf_models.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <optional>

using Kind = platform::llm::Error::Kind;

TEST(LlamaModelLoader, LoadsTheProjectorTheRowNamesAndNoOther)
{
    const QDir folder(testsupport::freshDir(QStringLiteral("loader")));
    ASSERT_TRUE(testsupport::writeChatModel(folder.filePath(QStringLiteral("model.gguf")).toStdString()));
    // The projector under a name of its publisher's, beside a file whose name looks like one and is not.
    ASSERT_TRUE(testsupport::writeVisionProjector(folder.filePath(QStringLiteral("vision-f16.gguf")).toStdString()));
    QFile decoy(folder.filePath(QStringLiteral("mmproj-old.gguf")));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    ASSERT_EQ(decoy.write("not a projector"), 15);
    decoy.close();

    OnScreenRun::LlamaModelLoader loader(1);
    const QString path = folder.path();
    const auto named = loader.loadVision({path, QStringLiteral("model.gguf"), QStringLiteral("vision-f16.gguf")});
    ASSERT_TRUE(named) << named.error().message;
    const auto text = loader.loadText({path, QStringLiteral("model.gguf"), {}});
    ASSERT_TRUE(text) << text.error().message;

    struct Case {
        const char* name;
        ModelFiles files;
        std::optional<Kind> kind; // none: any error of the engine's
    };
    const Case cases[] = {
        {"no projector named", {path, QStringLiteral("model.gguf"), {}}, Kind::noProjector},
        {"a named projector that is not there", {path, QStringLiteral("model.gguf"), QStringLiteral("mmproj-F16.gguf")},
         Kind::noProjector},
        {"a named model that is not there", {path, QStringLiteral("other.gguf"), QStringLiteral("vision-f16.gguf")},
         Kind::missingFile},
        {"a name that leaves the folder", {path, QStringLiteral("../model.gguf"), QStringLiteral("vision-f16.gguf")},
         Kind::missingFile},
        {"the named file is no projector", {path, QStringLiteral("model.gguf"), QStringLiteral("mmproj-old.gguf")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = loader.loadVision(c.files);
        ASSERT_FALSE(loaded);
        EXPECT_FALSE(loaded.error().message.empty());
        if (c.kind) {
            EXPECT_EQ(loaded.error().kind, *c.kind) << loaded.error().message;
        }
    }
}
