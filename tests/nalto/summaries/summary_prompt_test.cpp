// The texts the summary model reads, byte for byte: the system instructions and the three prompts in
// their language and family variants.
#include "nalto/summaries/summary_prompt.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using Item = Commitments::Item;

QString golden(const char* name)
{
    QFile file(QStringLiteral(NALTO_GOLDEN_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

const QString transcript = QStringLiteral("[00:05] @S1: I will send the pricing list to everyone by Friday\n"
                                          "[01:10] @ME: Great, and I'll book the room for the workshop");

const std::vector<Item> checked{
    {"@S1", "send the pricing list", "00:05", "I will send the pricing list to everyone"},
    {"@?", "book the room", "01:10", "I'll book the room for the workshop"},
};

TEST(SummaryPromptTexts, InstructionsWithAndWithoutHeaderLines)
{
    EXPECT_EQ(SummaryPrompt::instructions({}), golden("instructions.txt"));
    EXPECT_EQ(SummaryPrompt::instructions({"@ME is Ana, the user.", "@S1 is Bo Berg."}),
              golden("instructions_with_header.txt"));
}

TEST(SummaryPromptTexts, FirstPromptAsksForWhatInTheMeetingsLanguage)
{
    EXPECT_EQ(SummaryPrompt::commitments("Weekly sync", transcript, TranscriptionLocale::enUS), golden("commitments_en.txt"));
    EXPECT_EQ(SummaryPrompt::commitments("Weekly sync", transcript, TranscriptionLocale::deDE), golden("commitments_de.txt"));
}

TEST(SummaryPromptTexts, SecondPromptByFamilyWithTheCheckedList)
{
    EXPECT_EQ(SummaryPrompt::summary(TranscriptionLocale::enUS, checked, LocalModel::Family::qwen),
              golden("summary_qwen_checked.txt"));
    EXPECT_EQ(SummaryPrompt::summary(TranscriptionLocale::enUS, {}, LocalModel::Family::gemma), golden("summary_gemma_none.txt"));
}

TEST(SummaryPromptTexts, TitlePromptNamesTheLanguage)
{
    EXPECT_EQ(SummaryPrompt::title(TranscriptionLocale::nbNO), golden("title_nb.txt"));
}

TEST(SummaryPromptTexts, AutomaticWithNothingDetectedReadsAsEnglish)
{
    const TranscriptionLocale automatic = SummaryPrompt::promptLocale(TranscriptionLocale::automatic, std::nullopt);
    EXPECT_EQ(automatic, TranscriptionLocale::automatic);
    EXPECT_EQ(SummaryPrompt::commitments("Weekly sync", transcript, automatic), golden("commitments_en.txt"));
    EXPECT_EQ(SummaryPrompt::promptLocale(TranscriptionLocale::automatic, TranscriptionLocale::plPL), TranscriptionLocale::plPL);
    EXPECT_EQ(SummaryPrompt::promptLocale(TranscriptionLocale::frFR, TranscriptionLocale::plPL), TranscriptionLocale::frFR);

    const struct {
        TranscriptionLocale locale;
        const char* name;
    } names[] = {{TranscriptionLocale::automatic, "English"}, {TranscriptionLocale::enUS, "English"},
                 {TranscriptionLocale::deDE, "German"},       {TranscriptionLocale::esES, "Spanish"},
                 {TranscriptionLocale::frFR, "French"},       {TranscriptionLocale::itIT, "Italian"},
                 {TranscriptionLocale::nbNO, "Norwegian Bokmål"}, {TranscriptionLocale::plPL, "Polish"},
                 {TranscriptionLocale::ptBR, "Portuguese"}};
    for (const auto& n : names)
        EXPECT_EQ(SummaryPrompt::languageNameInPrompts(n.locale), QString::fromUtf8(n.name)) << n.name;
}

TEST(SummaryPromptTexts, FollowUpChecksTheFirstReplyIntoTheBox)
{
    auto box = std::make_shared<SummaryRun::CheckedBox>();
    const auto followUp = SummaryPrompt::followUp(transcript, box, TranscriptionLocale::deDE, LocalModel::Family::gemma);
    const QString prompt = followUp(QStringLiteral(
        "- @S1 | send the list | \"I will send the pricing list to everyone\" | [00:05]\n"
        "- Ana | book the room | \"I'll book the room for the workshop\" | [01:10]\n"
        "- @S1 | invent | \"words nobody said in this call\""));
    const std::vector<Item> expected{
        {"@S1", "send the list", "00:05", "I will send the pricing list to everyone"},
        {"@?", "book the room", "01:10", "I'll book the room for the workshop"},
    };
    EXPECT_EQ(box->items, expected);
    EXPECT_EQ(prompt, SummaryPrompt::summary(TranscriptionLocale::deDE, expected, LocalModel::Family::gemma));
}

} // namespace
