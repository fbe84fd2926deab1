#pragma once
// The summary model over a Models folder in the test's root (models marked installed as a finished
// download leaves them; its hub address a closed loopback port, so a download fails at once without
// leaving the machine) and the real coordinator's summaries switch (its tests' scripted collaborators).
// The questions are answered by the test, which keeps them.

#include "../../sessions/orchestrator/orchestrator_fixture.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/sessions/orchestrator/coordinator_adapters.h"
#include "nalto/ui/settings/summary_model_picker.h"
#include "nalto/summaries/summary_model.h"
#include "download_bytes.h"
#include "https_server.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardItemModel>

namespace summaryfixture {

using nalto::ui::SummaryModelPicker;

constexpr std::uint64_t gib = std::uint64_t(1) << 30;
inline const LocalModel& light = LocalModel::all()[0];
inline const LocalModel& balanced = LocalModel::all()[1];
inline const LocalModel& large = LocalModel::all()[2];

// Answers each question with `answer` and counts them.
class CountingDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> reply) override
    {
        asked << text.message;
        texts << text;
        reply(answer);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> reply) override
    {
        reply(std::nullopt);
    }
    bool answer = true;
    QStringList asked;
    QList<nalto::ui::DialogText> texts;
};

class SummaryFixture : public orchestratortest::OrchestratorFixture {
protected:
    void TearDown() override
    {
        picker.reset();
        coordinator.reset(); // it drives the model through its adapter
        model.reset();
        OrchestratorFixture::TearDown();
    }

    // The summary model with `installed` downloaded, and the coordinator over `settings` driving it as
    // the app's does (through its adapter).
    void makeModel(const QByteArray& settings, std::uint64_t memory, const std::vector<LocalModel>& installed)
    {
        picker.reset();
        coordinator.reset();
        model.reset();
        defaults.reset();
        const QByteArray base = hub ? hub->url("/hub").toString().toUtf8() : QByteArray("https://127.0.0.1:9/hub");
        EXPECT_TRUE(testsupport::writeSettingsFile(settingsPath, settings + "\nsummaryModelsBaseURL=" + base));
        defaults = std::make_unique<platform::UserDefaults>(settingsPath);
        const QString root = testsupport::freshDir("picker");
        SummaryModel::Environment environment;
        environment.modelsFolder = root + "/Models";
        environment.defaults = defaults.get();
        environment.repository = [this](const LocalModel& entry) { return repository(entry); };
        if (hub)
            environment.download.tls = hub->tlsConfiguration();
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

        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        services.summaryModel = std::make_unique<SummaryModelAdapter>(*model);
        services.power = makePower ? makePower() : std::make_unique<orchestratortest::ScriptedPower>(power);
        services.makeCallReminders = [t = trace] { return std::make_unique<orchestratortest::TracedReminders>(t); };
        services.liveModels = std::make_unique<orchestratortest::TracedLiveModels>(trace);
        services.performance = std::make_unique<orchestratortest::CollectingPerformance>(collected);
        services.onScreenLoader = loader;
        coordinator = std::make_unique<orchestratortest::Coordinator>(std::move(services), trace);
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

    // Each entry's repository: one file, the served model, and its vision projector when a test wants one.
    ModelRepository repository(const LocalModel& entry) const
    {
        ModelRepository r{"nalto-tests/" + entry.id + "-GGUF", QString("1").repeated(40),
                          {{"model.gguf", servedModel.size(), testsupport::sha256Hex(servedModel), {}}},
                          "model.gguf", {}};
        if (withProjector) {
            r.files.append({"mmproj-F16.gguf", servedProjector.size(), testsupport::sha256Hex(servedProjector), {}});
            r.projectorFile = "mmproj-F16.gguf";
        }
        return r;
    }
    // Where the hub serves the entry's model file, or another file of its repository.
    QString modelPath(const LocalModel& entry, const QString& file = QStringLiteral("model.gguf")) const
    {
        const ModelRepository r = repository(entry);
        return "/hub/" + r.repo + "/resolve/" + r.revision + "/" + file;
    }

    // The coordinator's power source; none: the scripted one over `power`.
    std::function<std::unique_ptr<CoordinatorPowerSource>()> makePower;
    // The model hub on loopback, when a test starts one; none: a closed port.
    testsupport::HttpsServer* hub = nullptr;
    QByteArray servedModel = testsupport::randomBytes(1 << 20, 7);
    bool withProjector = false;
    QByteArray servedProjector = testsupport::randomBytes(1 << 16, 8);
    QString models;
    CountingDialogs dialogs;
    std::unique_ptr<SummaryModel> model;
    std::unique_ptr<SummaryModelPicker> picker;
};

} // namespace summaryfixture
