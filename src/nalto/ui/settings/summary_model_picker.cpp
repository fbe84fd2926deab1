#include "nalto/ui/settings/summary_model_picker.h"

#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/summaries/summary_model.h"

#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>

namespace nalto::ui {


namespace {

bool isLight(const LocalModel& entry)
{
    return entry.id == LocalModel::all().front().id;
}

} // namespace

QString SummaryModelPicker::itemLabel(const LocalModel& entry, std::uint64_t memory)
{
    QString label = entry.label + QStringLiteral(" \u00b7 ") + entry.downloadSize;
    if (entry.id == LocalModel::recommended(memory).id)
        return label + QStringLiteral(" \u2014 recommended");
    if (!isLight(entry) && !entry.fits(memory))
        return label + QStringLiteral(" \u2014 needs ") + QString::number(entry.minimumMemoryGB)
               + QStringLiteral(" GB of memory");
    return label;
}

bool SummaryModelPicker::isEnabled(const LocalModel& entry, const LocalModel& selected, std::uint64_t memory)
{
    return entry.fits(memory) || isLight(entry) || entry.id == selected.id;
}

SummaryModelPicker::SummaryModelPicker(SummaryModel& model, SessionOrchestrator& orchestrator,
                                       ui::Dialogs& dialogs, Options options, QWidget* parent)
    : QComboBox(parent), m_model(model), m_orchestrator(orchestrator), m_dialogs(dialogs), m_options(std::move(options))
{
    setAccessibleName(QStringLiteral("Model"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (m_options.controlSize == ControlSize::small)
        setFont(ui::smallerFont(font(), 2));
    m_items = new QStandardItemModel(this);
    setModel(m_items);

    connect(this, &QComboBox::activated, this, [this](int index) { choose(itemData(index).toString()); });
    connect(&m_model, &SummaryModel::selectedChanged, this, &SummaryModelPicker::rebuild);
    connect(&m_model, &SummaryModel::installedChanged, this, &SummaryModelPicker::rebuild);
    connect(&m_orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
        if (field == SessionOrchestrator::Field::summariesEnabled)
            rebuild();
    });
    rebuild();
}

void SummaryModelPicker::rebuild()
{
    const std::uint64_t memory = m_options.memory();
    const LocalModel& selected = m_model.selected();
    const QSignalBlocker quiet(this);
    m_items->clear();
    for (const LocalModel& entry : LocalModel::all()) {
        auto* item = new QStandardItem(itemLabel(entry, memory));
        item->setData(entry.id, Qt::UserRole);
        item->setEnabled(isEnabled(entry, selected, memory));
        m_items->appendRow(item);
    }
    setToolTip(selected.note);
    showSelected();
}

void SummaryModelPicker::showSelected()
{
    const QSignalBlocker quiet(this);
    setCurrentIndex(findData(m_model.selected().id));
}

void SummaryModelPicker::choose(const QString& id)
{
    const std::optional<LocalModel> entry = LocalModel::model(id);
    // An unknown id, and a model this computer's memory cannot hold, change nothing.
    if (!entry || (!isLight(*entry) && !entry->fits(m_options.memory()))) {
        showSelected();
        return;
    }
    const auto& installed = m_model.installed();
    const bool downloaded = std::ranges::find(installed, *entry) != installed.end();
    if (m_orchestrator.summariesEnabled() && m_options.confirmsDownload && !downloaded) {
        QPointer<SummaryModelPicker> self(this);
        ui::confirmSummaryModelDownload(m_dialogs, entry->label, entry->downloadSize,
                                               [self, chosen = *entry](bool yes) {
                                                   if (!self)
                                                       return;
                                                   if (!yes) {
                                                       self->showSelected();
                                                       return;
                                                   }
                                                   self->m_model.select(chosen, self->m_orchestrator.summariesEnabled());
                                                   self->showSelected();
                                               });
        return;
    }
    m_model.select(*entry, m_orchestrator.summariesEnabled());
    showSelected();
}

} // namespace nalto::ui
