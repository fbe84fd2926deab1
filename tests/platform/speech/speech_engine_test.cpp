#include "platform/speech/speech_engine.h"

#include "test_env.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace platform::speech;

namespace {

std::string writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testsupport::freshDir() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path.toStdString();
}

TEST(SpeechEngine, NamesItsVersionAndTheProcessorFeatures)
{
    EXPECT_EQ(engineVersion().rfind("whisper.cpp 1.9.1 (ggml 0.15.", 0), 0u) << engineVersion();
    // Built for an x86-64-v3 baseline: the engine was compiled with AVX2 and FMA.
    EXPECT_NE(systemInfo().find("AVX2 = 1"), std::string::npos) << systemInfo();
    EXPECT_NE(systemInfo().find("FMA = 1"), std::string::npos) << systemInfo();
}

TEST(SpeechEngine, AFileThatIsNoWhisperModelGivesItsError)
{
    struct Case {
        const char* name;
        std::string path;
        Error::Kind kind;
        const char* sentence;
    };
    const std::string missing = testsupport::freshDir().toStdString() + "/ggml-base.bin";
    const Case cases[] = {
        {"missing", missing, Error::Kind::missingFile, "could not be found."},
        {"text", writeFile(QStringLiteral("notes.bin"), "these are notes, not weights\n"), Error::Kind::notAModel,
         "is not a Whisper speech model."},
        {"GGUF", writeFile(QStringLiteral("chat.gguf"), QByteArray("GGUF\x03\0\0\0", 8)), Error::Kind::notAModel,
         "is not a Whisper speech model."},
        {"shorter than the magic", writeFile(QStringLiteral("short.bin"), "gg"), Error::Kind::notAModel,
         "is not a Whisper speech model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = WhisperModel::load(c.path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, c.kind);
        EXPECT_NE(loaded.error().message.find(c.path), std::string::npos) << loaded.error().message;
        EXPECT_TRUE(loaded.error().message.ends_with(c.sentence)) << loaded.error().message;
    }
}

} // namespace
