#pragma once
// The menu of summary models: the catalogue, lightest first, each item "<label> · <download size>"
// with the mark of the model recommended for this computer's memory, or of the memory a model needs
// where it does not fit (such a model cannot be chosen unless it is the one selected; the Light model
// can always be). A choice goes to the summary model, which selects it and downloads it when summaries
// are on; where `confirmsDownload` is set, choosing a model that is not downloaded while summaries are
// on asks first. A refused or declined choice puts the menu back on the selected model. The menu keeps
// nothing: it is rebuilt when the selection, the installed models or the summaries switch change. The
// selected model's note is its tooltip. Main thread.

#include "nalto/summaries/local_model.h"

#include <QComboBox>
#include <QString>

#include <cstdint>
#include <functional>

class QStandardItemModel;
class SessionOrchestrator;

namespace nalto::ui {
class Dialogs;
}
class SummaryModel;

namespace nalto::ui {

class SummaryModelPicker : public QComboBox {
    Q_OBJECT
public:
    enum class ControlSize { regular, small };
    struct Options {
        // Ask before a choice starts a download (the settings page); the setup's choices step does not.
        bool confirmsDownload = true;
        ControlSize controlSize = ControlSize::regular;
        // The computer's memory in bytes, read whenever the items are built or a choice is made.
        std::function<std::uint64_t()> memory = [] { return LocalModel::physicalMemory(); };
    };

    // "Light · 6 GB", then " — recommended" for the recommended model, else " — needs N GB of memory"
    // for a model that does not fit (never for the Light model).
    static QString itemLabel(const LocalModel& entry, std::uint64_t memory);
    // Whether the entry can be chosen: it fits, is the Light model, or is the one selected.
    static bool isEnabled(const LocalModel& entry, const LocalModel& selected,
                          std::uint64_t memory);

    // The objects must outlive the menu.
    SummaryModelPicker(SummaryModel& model, SessionOrchestrator& orchestrator, ui::Dialogs& dialogs,
                       Options options, QWidget* parent = nullptr);

    // The choice of the entry with this id, as picking its item makes it.
    void choose(const QString& id);

private:
    void rebuild();
    void showSelected();

    SummaryModel& m_model;
    SessionOrchestrator& m_orchestrator;
    ui::Dialogs& m_dialogs;
    Options m_options;
    QStandardItemModel* m_items = nullptr;
};

} // namespace nalto::ui
