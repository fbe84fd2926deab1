#pragma once
// The summary model over a Models folder in the test's root (models marked installed as a finished
// download leaves them; its hub address a closed loopback port, so a download fails at once without
// leaving the machine) and the real coordinator's summaries switch (its tests' scripted collaborators).
// The questions are answered by the test, which keeps them.

#include "../sessions/orchestrator_fixture.h"
#include "nalto/dashboard/dialogs.h"
#include "nalto/settings/summary_model_picker.h"
#include "nalto/summaries/summary_model.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardItemModel>

namespace summaryfixture {

using nalto::settings::SummaryModelPicker;
using nalto::summaries::LocalModel;
using nalto::summaries::ModelRepository;
using nalto::summaries::SummaryModel;

constexpr std::uint64_t gib = std::uint64_t(1) << 30;
inline const LocalModel& light = LocalModel::all()[0];
inline const LocalModel& balanced = LocalModel::all()[1];
inline const LocalModel& large = LocalModel::all()[2];

// Answers each question with `answer` and counts them.
class CountingDialogs : public nalto::dashboard::Dialogs {
public:
    void confirm(const nalto::dashboard::DialogText& text, std::function<void(bool)> reply) override
    {
        asked << text.message;
        texts << text;
        reply(answer);
    }
    void prompt(const nalto::dashboard::PromptText&, std::function<void(std::optional<QString>)> reply) override
    {
        reply(std::nullopt);
    }
    bool answer = true;
    QStringList asked;
    QList<nalto::dashboard::DialogText> texts;
};

class SummaryFixture : public orchestratortest::OrchestratorFixture {
protected:
    void TearDown() override
    {
        picker.reset();
        model.reset();
        OrchestratorFixture::TearDown();
    }

    // The coordinator over `settings` and the summary model with `installed` downloaded.
    void makeModel(const QByteArray& settings, std::uint64_t memory, const std::vector<LocalModel>& installed)
    {
        picker.reset();
        model.reset();
        OrchestratorFixture::make(settings + "\nsummaryModelsBaseURL=https://127.0.0.1:9/hub");
        const QString root = testsupport::freshDir("picker");
        SummaryModel::Environment environment;
        environment.modelsFolder = root + "/Models";
        environment.defaults = defaults.get();
        environment.repository = [](const LocalModel& entry) -> std::optional<ModelRepository> {
            return ModelRepository{"nalto-tests/" + entry.id + "-GGUF", QString("1").repeated(40),
                                   {{"model.gguf", 4, QByteArray(64, 'a'), {}}}, "model.gguf", {}};
        };
        environment.physicalMemory = memory;
        for (const LocalModel& entry : installed) {
            // A ready marker naming a folder that holds the model: what a finished download leaves.
            const QString folder = root + "/installed-" + entry.id;
            EXPECT_TRUE(QDir().mkpath(folder));
            const QString marker = SummaryModel::readyMarkerPath(environment.modelsFolder, entry);
            EXPECT_TRUE(QDir().mkpath(QFileInfo(marker).absolutePath()));
            QFile file(marker);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(folder.toUtf8());
        }
        models = environment.modelsFolder;
        model = std::make_unique<SummaryModel>(environment);
    }

    // The same, and the menu over them.
    SummaryModelPicker& make(const QByteArray& settings, std::uint64_t memory, const std::vector<LocalModel>& installed,
                             bool confirms = true)
    {
        makeModel(settings, memory, installed);
        SummaryModelPicker::Options options;
        options.confirmsDownload = confirms;
        options.memory = [memory] { return memory; };
        picker = std::make_unique<SummaryModelPicker>(*model, *coordinator, dialogs, options);
        return *picker;
    }

    // Picks the item as the user does.
    void pick(const LocalModel& entry)
    {
        const int index = picker->findData(entry.id);
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

    bool itemEnabled(const LocalModel& entry) const
    {
        auto* items = qobject_cast<QStandardItemModel*>(picker->model());
        return items->item(picker->findData(entry.id))->isEnabled();
    }

    QString models;
    CountingDialogs dialogs;
    std::unique_ptr<SummaryModel> model;
    std::unique_ptr<SummaryModelPicker> picker;
};

} // namespace summaryfixture
