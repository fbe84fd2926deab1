#include "platform/llm/llm_engine.h"
#include "platform/speech/speech_engine.h"

#include "test_env.h"

#include <QFile>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::llm;

namespace {

std::string writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testsupport::freshDir() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path.toStdString();
}

// The file of the loaded shared library that holds `address`.
std::string libraryOf(const void* address)
{
    Dl_info info{};
    EXPECT_NE(dladdr(address, &info), 0);
    return info.dli_fname ? info.dli_fname : "";
}

// The names a shared library defines in its dynamic symbol table (what another library can bind to).
std::vector<std::string> exportedSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) {
        ADD_FAILURE() << path << " is not an ELF file";
        return names;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) {
            continue;
        }
        const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t s = 1; s < count; ++s) {
            // Local entries (the linker keeps some in the table) bind nothing outside the library.
            if (symbols[s].st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbols[s].st_info) != STB_LOCAL) {
                names.emplace_back(strings + symbols[s].st_name);
            }
        }
    }
    return names;
}

std::string demangled(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

TEST(LlmEngine, NamesItsVersionAndTheProcessorFeatures)
{
    EXPECT_EQ(engineVersion().rfind("llama.cpp 80fb11ac (ggml 0.23.", 0), 0u) << engineVersion();
    EXPECT_NE(systemInfo().find("AVX2 = 1"), std::string::npos) << systemInfo();
}

template <typename Model, typename Kind>
void expectRefused(const char* what, const std::string& path, Kind kind, const std::string& sentence)
{
    SCOPED_TRACE(what);
    auto loaded = Model::load(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, kind);
    EXPECT_NE(loaded.error().message.find(path), std::string::npos) << loaded.error().message;
    EXPECT_TRUE(loaded.error().message.ends_with(sentence)) << loaded.error().message;
}

TEST(Engines, AFileThatIsNoModelOfTheEngineGivesItsError)
{
    using platform::speech::WhisperModel;
    using SpeechKind = platform::speech::Error::Kind;
    const std::string missing = testsupport::freshDir().toStdString() + "/model.bin";
    const std::string notes = writeFile(QStringLiteral("notes.bin"), "these are notes, not weights\n");
    const std::string tooShort = writeFile(QStringLiteral("short.bin"), "gg");
    const std::string whisperFile = writeFile(QStringLiteral("ggml-base.bin"), QByteArray("lmgg\0\0\0\0", 8));
    const std::string ggufFile = writeFile(QStringLiteral("chat.gguf"), QByteArray("GGUF\3\0\0\0", 8));
    // The right first bytes and nothing after them: the engine's own reader refuses it.
    const std::string cutGguf = writeFile(QStringLiteral("cut.gguf"), "GGUF");

    const std::string noWhisper = "is not a Whisper speech model.";
    expectRefused<WhisperModel>("speech, missing", missing, SpeechKind::missingFile, "could not be found.");
    expectRefused<WhisperModel>("speech, text", notes, SpeechKind::notAModel, noWhisper);
    expectRefused<WhisperModel>("speech, shorter than the magic", tooShort, SpeechKind::notAModel, noWhisper);
    expectRefused<WhisperModel>("speech, a GGUF file", ggufFile, SpeechKind::notAModel, noWhisper);

    const std::string noGguf = "is not a GGUF language model.";
    expectRefused<Model>("llm, missing", missing, Error::Kind::missingFile, "could not be found.");
    expectRefused<Model>("llm, text", notes, Error::Kind::notAModel, noGguf);
    expectRefused<Model>("llm, shorter than the magic", tooShort, Error::Kind::notAModel, noGguf);
    expectRefused<Model>("llm, a Whisper model", whisperFile, Error::Kind::notAModel, noGguf);
    expectRefused<Model>("llm, cut after the magic", cutGguf, Error::Kind::unreadable,
                         "may be damaged, incomplete or of a kind this app cannot run.");
}

// Both engines carry their own ggml. Each library must export only our layer, so that neither copy of
// ggml (nor either engine) can bind to the other's symbols in one process.
TEST(Engines, BothLibrariesLoadIntoOneProcessAndExportOnlyOurLayer)
{
    ASSERT_EQ(platform::speech::engineVersion().rfind("whisper.cpp ", 0), 0u);
    ASSERT_EQ(engineVersion().rfind("llama.cpp ", 0), 0u);

    struct Library {
        std::string path;
        std::string ours;
    };
    const Library libraries[] = {
        {libraryOf(reinterpret_cast<const void*>(&platform::speech::engineVersion)), "platform::speech::"},
        {libraryOf(reinterpret_cast<const void*>(&platform::llm::engineVersion)), "platform::llm::"},
    };
    ASSERT_NE(libraries[0].path, libraries[1].path);
    for (const Library& library : libraries) {
        SCOPED_TRACE(library.path);
        const std::vector<std::string> names = exportedSymbols(library.path);
        int ourCount = 0;
        for (const std::string& name : names) {
            const std::string shown = demangled(name);
            for (const char* engine : {"ggml_", "gguf_", "whisper_", "llama_", "parakeet_", "mtmd_"}) {
                EXPECT_NE(shown.rfind(engine, 0), 0u) << "exports " << shown;
            }
            if (shown.rfind(library.ours, 0) == 0) {
                ++ourCount;
            } else {
                ADD_FAILURE() << "exports " << shown << ", which is not of our layer";
            }
        }
        EXPECT_GE(ourCount, 2);
    }
}

} // namespace
