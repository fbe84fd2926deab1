// The summary model menu offscreen over the real summary model (a Models folder in the test's root, its
// hub address a closed loopback port) and the real coordinator's summaries switch: the items' texts and
// which can be chosen for 8, 16, 24, 32 and 64 GiB, a selected model too large for the computer, and
// when a choice asks, selects and downloads. The questions are answered by the test, which counts them.

#include "nalto/ui/settings/summary_model_picker.h"

#include "summary_model_fixture.h"

#include <gtest/gtest.h>

using namespace summaryfixture;

namespace {

struct MemoryCase {
    int gigabytes;
    QStringList labels;
    std::vector<bool> enabled; // with Light selected
};

TEST(SummaryModelPickerItems, LabelsAndWhichCanBeChosenByMemory)
{
    const std::vector<MemoryCase> cases{
        {8, {"Light \u00b7 6 GB \u2014 recommended", "Balanced \u00b7 7 GB \u2014 needs 24 GB of memory",
             "High accuracy \u00b7 15 GB \u2014 needs 32 GB of memory"},
         {true, false, false}},
        {16, {"Light \u00b7 6 GB \u2014 recommended", "Balanced \u00b7 7 GB \u2014 needs 24 GB of memory",
              "High accuracy \u00b7 15 GB \u2014 needs 32 GB of memory"},
         {true, false, false}},
        {24, {"Light \u00b7 6 GB", "Balanced \u00b7 7 GB \u2014 recommended",
              "High accuracy \u00b7 15 GB \u2014 needs 32 GB of memory"},
         {true, true, false}},
        {32, {"Light \u00b7 6 GB", "Balanced \u00b7 7 GB", "High accuracy \u00b7 15 GB \u2014 recommended"},
         {true, true, true}},
        {64, {"Light \u00b7 6 GB", "Balanced \u00b7 7 GB", "High accuracy \u00b7 15 GB \u2014 recommended"},
         {true, true, true}},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.gigabytes);
        const std::uint64_t memory = std::uint64_t(c.gigabytes) * gib;
        for (size_t i = 0; i < LocalModel::all().size(); ++i) {
            EXPECT_EQ(SummaryModelPicker::itemLabel(LocalModel::all()[i], memory), c.labels[qsizetype(i)]);
            EXPECT_EQ(SummaryModelPicker::isEnabled(LocalModel::all()[i], light, memory), c.enabled[i]);
        }
    }
    // The selected model stays enabled on a computer too small for it.
    EXPECT_TRUE(SummaryModelPicker::isEnabled(large, large, 16 * gib));
    EXPECT_FALSE(SummaryModelPicker::isEnabled(large, balanced, 16 * gib));
}

using Picker = SummaryFixture;

} // namespace

TEST_F(Picker, ASelectedModelTooLargeStaysUntilAnotherIsChosenThenCannotBeChosenAgain)
{
    SummaryModelPicker& p = make("summariesEnabled=false\nsummaryModel=gemma4-26b", 16 * gib, {});
    ASSERT_EQ(model->selected(), large);
    EXPECT_EQ(p.currentData().toString(), large.id);
    EXPECT_TRUE(itemEnabled(large));
    EXPECT_EQ(p.toolTip(), large.note);

    pick(light);
    EXPECT_EQ(model->selected(), light);
    EXPECT_FALSE(itemEnabled(large));
    pick(large);
    EXPECT_EQ(model->selected(), light) << "a model that does not fit is not taken";
    EXPECT_EQ(p.currentData().toString(), light.id) << "the menu is back on the selected model";
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(Picker, WithSummariesOffAChoiceSelectsWithoutAskingOrDownloading)
{
    make("summariesEnabled=false", 64 * gib, {});
    pick(balanced);
    EXPECT_EQ(model->selected(), balanced);
    EXPECT_EQ(defaults->value("summaryModel").toString(), balanced.id);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_FALSE(model->downloadRunning());
    EXPECT_EQ(model->state().kind, SummaryModel::State::Kind::absent);
}

TEST_F(Picker, WithSummariesOnADownloadedModelAsksNothingAndAnotherAsksFirst)
{
    make("summariesEnabled=true", 64 * gib, {balanced});
    pick(balanced);
    EXPECT_EQ(model->selected(), balanced);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(model->state().kind, SummaryModel::State::Kind::ready);

    dialogs.answer = false;
    pick(large);
    ASSERT_EQ(dialogs.asked, QStringList{"Download the summary model?"});
    EXPECT_EQ(model->selected(), balanced) << "a declined question changes nothing";
    EXPECT_EQ(picker->currentData().toString(), balanced.id);
    EXPECT_FALSE(model->downloadRunning());

    dialogs.answer = true;
    pick(large);
    EXPECT_EQ(dialogs.asked.size(), 2);
    EXPECT_EQ(model->selected(), large);
    EXPECT_TRUE(model->downloadRunning() || model->state().kind != SummaryModel::State::Kind::absent);
}

TEST_F(Picker, WithoutTheQuestionAChoiceSelectsAndDownloadsAtOnce)
{
    make("summariesEnabled=true", 64 * gib, {}, false);
    pick(large);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(model->selected(), large);
    EXPECT_TRUE(model->downloadRunning() || model->state().kind != SummaryModel::State::Kind::absent);
}

TEST_F(Picker, ASelectionMadeElsewhereShowsInTheMenu)
{
    SummaryModelPicker& p = make("summariesEnabled=false", 24 * gib, {});
    EXPECT_EQ(p.count(), 3);
    EXPECT_EQ(p.itemText(1), "Balanced \u00b7 7 GB \u2014 recommended");
    model->select(balanced, false);
    EXPECT_EQ(p.currentData().toString(), balanced.id);
    EXPECT_EQ(p.toolTip(), balanced.note);
}
