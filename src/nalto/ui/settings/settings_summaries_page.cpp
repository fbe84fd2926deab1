#include "nalto/ui/settings/settings_summaries_page.h"

#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/files/published_models.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "nalto/ui/settings/settings_parts.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nalto::ui {

using Kind = SummaryModel::State::Kind;

namespace {

const QString lowMemoryText = QStringLiteral(
    "This computer has less than 16 GB of memory. A summary needs about 8 GB, so it may slow the computer down or "
    "fail on long meetings.");
const QString summariesTitle = QStringLiteral("Summarize meetings");
const QString summariesCaption = QStringLiteral("Written on this computer after each meeting, never during one.");
const QString summariesDetail = QStringLiteral(
    "After each meeting is transcribed, a model on this computer writes a summary, shown above the transcript and "
    "to AI apps over MCP. Speakers you rename or merge later show under their new names. Uses about 8 GB of memory "
    "or more, depending on the model, for a few minutes after each meeting, never during a recording.");
const QString modelTitle = QStringLiteral("Model");
const QString modelCaption = QStringLiteral("Used for summaries and On screen.");
const QString modelDetail = QStringLiteral(
    "Larger models miss fewer action items and read screens better, but take longer and need more memory. Models "
    "that need more memory than this computer has can't be chosen.");
const QString batteryTitle = QStringLiteral("Write summaries on battery");
const QString batteryCaption = QStringLiteral("Off: summaries and On screen wait until this computer is plugged in.");
const QString batteryDetail = QStringLiteral(
    "A summary keeps the GPU busy for a few minutes and drains the battery faster. While this is off, Nalto waits "
    "until the computer is plugged in. A summary that has already started still finishes. Write Now, Read Now and "
    "Regenerate run right away.");
const QString mcpCaption = QStringLiteral("Or ask your AI app over MCP; the transcript then leaves this computer.");
const QString mcpDetail = QStringLiteral(
    "You can also ask your AI app to summarize any meeting over MCP (Settings \u2192 MCP). An app that knows your "
    "team and projects may write better summaries, and it needs no memory on this computer, but the transcript then "
    "leaves this computer for that app.");

std::optional<qsizetype> positionOf(const LocalModel& entry)
{
    const auto& all = LocalModel::all();
    const auto found = std::ranges::find_if(all, [&](const LocalModel& e) { return e.id == entry.id; });
    if (found == all.end())
        return std::nullopt;
    return qsizetype(found - all.begin());
}

} // namespace

bool SettingsSummariesPage::showsHint(const LocalModel& selected, const LocalModel& recommended,
                                      const std::optional<QString>& dismissed)
{
    const auto selectedAt = positionOf(selected);
    const auto recommendedAt = positionOf(recommended);
    if (!selectedAt || !recommendedAt || *selectedAt >= *recommendedAt)
        return false;
    return !dismissed || *dismissed != recommended.id;
}

QString SettingsSummariesPage::otherModelText(const LocalModel& entry, const LocalModel& selected,
                                              const std::optional<LocalModel>& inUse)
{
    const QString head = entry.label + QStringLiteral(" \u00b7 ") + entry.downloadSize;
    if (inUse && *inUse == entry)
        return head + QStringLiteral(" \u00b7 in use until ") + selected.label + QStringLiteral(" is downloaded");
    return head + QStringLiteral(" \u00b7 not in use");
}

SettingsSummariesPage::Removal SettingsSummariesPage::removalOf(const LocalModel& removed, const LocalModel& selected,
                                                                const std::vector<LocalModel>& installed,
                                                                const std::optional<LocalModel>& inUse)
{
    std::vector<LocalModel> others;
    std::ranges::copy_if(installed, std::back_inserter(others), [&](const LocalModel& e) { return !(e == removed); });
    Removal removal;
    if (std::ranges::find(others, selected) != others.end())
        removal.replacement = selected;
    else if (!others.empty())
        removal.replacement = others.back();
    if (inUse && *inUse == removed && !removal.replacement)
        removal.waitsFor = selected;
    return removal;
}

SettingsSummariesPage::SettingsSummariesPage(SessionOrchestrator& orchestrator, SummaryModel& model,
                                             platform::UserDefaults& defaults, ui::Dialogs& dialogs,
                                             Options options, QWidget* parent)
    : QWidget(parent)
    , m_orchestrator(orchestrator)
    , m_model(model)
    , m_defaults(defaults)
    , m_dialogs(dialogs)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("summariesPage"));
    if (const std::optional<QString> dismissed = AppSettings::summaryModelHintDismissed(m_defaults))
        m_dismissed = *dismissed;

    auto* column = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Summaries"), this);
    auto* rows = new QVBoxLayout(box);
    column->addWidget(box);

    m_lowMemory = captionLine(QString(), box);
    m_lowMemory->setText(lowMemoryText);
    setTextTint(m_lowMemory, ui::systemOrange());
    auto* warning = new QWidget(box);
    auto* warningLayout = new QHBoxLayout(warning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    auto* warningSymbol = new QLabel(warning);
    warningSymbol->setPixmap(ui::symbolPixmap(QStringLiteral("exclamationmark.triangle"), ui::systemOrange(),
                                                     14, devicePixelRatioF()));
    warningLayout->addWidget(warningSymbol, 0, Qt::AlignTop);
    m_lowMemory->setParent(warning);
    warningLayout->addWidget(m_lowMemory, 1);
    rows->addWidget(warning);

    m_summaries = new QCheckBox;
    rows->addWidget(switchRow(m_summaries, summariesTitle, summariesCaption, summariesDetail, box));
    connect(m_summaries, &QCheckBox::clicked, this, &SettingsSummariesPage::toggleSummaries);

    SummaryModelPicker::Options pickerOptions;
    pickerOptions.confirmsDownload = true;
    pickerOptions.memory = m_options.memory;
    m_picker = new SummaryModelPicker(m_model, m_orchestrator, m_dialogs, pickerOptions);
    auto* modelRow = new QWidget(box);
    auto* modelLayout = new QHBoxLayout(modelRow);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    modelLayout->addWidget(new SettingLabel(modelTitle, modelCaption, modelDetail, modelRow), 1);
    m_picker->setParent(modelRow);
    modelLayout->addWidget(m_picker, 0, Qt::AlignVCenter);
    rows->addWidget(modelRow);

    m_hintRow = new QWidget(box);
    auto* hint = new QHBoxLayout(m_hintRow);
    hint->setContentsMargins(0, 0, 0, 0);
    auto* sparkles = new QLabel(m_hintRow);
    const QColor accent = ui::accentColor(palette());
    sparkles->setPixmap(ui::symbolPixmap(QStringLiteral("sparkles"), accent, 14, devicePixelRatioF()));
    hint->addWidget(sparkles, 0, Qt::AlignVCenter);
    m_hintText = captionLine(QString(), m_hintRow);
    setTextTint(m_hintText, accent);
    hint->addWidget(m_hintText, 1, Qt::AlignVCenter);
    m_switch = rowButton(QStringLiteral("Switch"), m_hintRow);
    hint->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_notNow = rowButton(QStringLiteral("Not Now"), m_hintRow);
    m_notNow->setFlat(true);
    hint->addWidget(m_notNow, 0, Qt::AlignVCenter);
    rows->addWidget(m_hintRow);
    connect(m_switch, &QPushButton::clicked, this, [this] {
        m_model.select(LocalModel::recommended(m_options.memory()), m_orchestrator.summariesEnabled());
    });
    connect(m_notNow, &QPushButton::clicked, this, [this] {
        const QString id = LocalModel::recommended(m_options.memory()).id;
        m_defaults.set(AppSettings::Key::summaryModelHintDismissed, id);
        m_dismissed = id;
        refresh();
    });

    m_stateRow = new QWidget(box);
    auto* state = new QHBoxLayout(m_stateRow);
    state->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_stateRow);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Download"));
    state->addWidget(m_progress, 1, Qt::AlignVCenter);
    m_stateText = captionLine(QString(), m_stateRow);
    state->addWidget(m_stateText, 1, Qt::AlignVCenter);
    m_stateButton = rowButton(QString(), m_stateRow);
    state->addWidget(m_stateButton, 0, Qt::AlignVCenter);
    rows->addWidget(m_stateRow);
    connect(m_stateButton, &QPushButton::clicked, this, &SettingsSummariesPage::stateAction);

    m_battery = new QCheckBox;
    m_batteryRow = switchRow(m_battery, batteryTitle, batteryCaption, batteryDetail, box);
    rows->addWidget(m_batteryRow);
    connect(m_battery, &QCheckBox::clicked, this, [this](bool on) { m_orchestrator.setSummariesOnBattery(on); });

    auto* others = new QWidget(box);
    m_othersLayout = new QVBoxLayout(others);
    m_othersLayout->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(others);

    rows->addWidget(new SettingCaption(mcpCaption, mcpDetail, std::nullopt, box));
    column->addStretch(1);

    connect(&m_model, &SummaryModel::selectedChanged, this, &SettingsSummariesPage::refresh);
    connect(&m_model, &SummaryModel::stateChanged, this, &SettingsSummariesPage::refresh);
    connect(&m_model, &SummaryModel::installedChanged, this, &SettingsSummariesPage::refresh);
    connect(&m_model, &SummaryModel::fallbackChanged, this, &SettingsSummariesPage::refresh);
    connect(&m_orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
        if (field == SessionOrchestrator::Field::summariesEnabled || field == SessionOrchestrator::Field::summariesOnBattery)
            refresh();
    });
    refresh();
}

void SettingsSummariesPage::toggleSummaries(bool on)
{
    if (on && m_model.state().kind != Kind::ready) {
        const LocalModel selected = m_model.selected();
        QPointer<SettingsSummariesPage> self(this);
        {
            const QSignalBlocker quiet(m_summaries);
            m_summaries->setChecked(false); // on only once the question is answered yes
        }
        ui::confirmSummaryModelDownload(m_dialogs, selected.label, selected.downloadSize, [self](bool yes) {
            if (!self)
                return;
            if (yes)
                self->m_orchestrator.setSummariesEnabled(true);
            self->refresh();
        });
        return;
    }
    m_orchestrator.setSummariesEnabled(on);
    refresh();
}

void SettingsSummariesPage::stateAction()
{
    switch (m_model.state().kind) {
    case Kind::downloading:
        m_model.cancelDownload();
        break;
    case Kind::failed:
    case Kind::absent:
        m_model.download();
        break;
    case Kind::ready: {
        const LocalModel selected = m_model.selected();
        QPointer<SettingsSummariesPage> self(this);
        ui::confirmSummaryModelRemoval(m_dialogs, {selected.label, selected.downloadSize, true, std::nullopt},
                                              [self, selected](bool yes) {
                                                  if (!self || !yes)
                                                      return;
                                                  self->m_orchestrator.setSummariesEnabled(false);
                                                  self->m_model.remove(selected);
                                              });
        break;
    }
    }
}

void SettingsSummariesPage::removeOther(const LocalModel& entry)
{
    const Removal removal = removalOf(entry, m_model.selected(), m_model.installed(), m_model.modelInUse());
    std::optional<QString> waitsFor;
    if (removal.waitsFor)
        waitsFor = removal.waitsFor->label;
    QPointer<SettingsSummariesPage> self(this);
    ui::confirmSummaryModelRemoval(m_dialogs, {entry.label, entry.downloadSize, false, waitsFor},
                                          [self, entry](bool yes) {
                                              if (self && yes)
                                                  self->m_model.remove(entry);
                                          });
}

void SettingsSummariesPage::refresh()
{
    const std::uint64_t memory = m_options.memory();
    const LocalModel selected = m_model.selected();
    const SummaryModel::State& state = m_model.state();
    const bool on = m_orchestrator.summariesEnabled();

    m_lowMemory->parentWidget()->setVisible(memory < lowMemoryLine);
    {
        const QSignalBlocker quiet(m_summaries);
        m_summaries->setChecked(on);
    }

    const LocalModel& recommended = LocalModel::recommended(memory);
    const bool hint = showsHint(selected, recommended, m_dismissed);
    m_hintRow->setVisible(hint);
    if (hint)
        m_hintText->setText(QStringLiteral("The ") + recommended.label
                            + QStringLiteral(" model fits this computer and writes better summaries. ")
                            + recommended.downloadSize + QStringLiteral(" download."));

    const auto secondary = ui::inkColor(palette(), ui::Ink::secondary);
    m_progress->setVisible(state.kind == Kind::downloading);
    m_stateRow->setVisible(state.kind != Kind::absent || on);
    switch (state.kind) {
    case Kind::downloading:
        m_progress->setValue(int(std::clamp(state.fraction, 0.0, 1.0) * 1000));
        m_stateText->setFont(ui::digitsFont(ui::smallerFont(font(), 2)));
        m_stateText->setText(PublishedModels::progressText(state.fraction, selected.downloadSize));
        setTextTint(m_stateText, secondary);
        m_stateButton->setText(QStringLiteral("Cancel"));
        break;
    case Kind::failed:
        m_stateText->setFont(ui::smallerFont(font(), 2));
        m_stateText->setText(QStringLiteral("Download failed: ") + state.message);
        setTextTint(m_stateText, ui::systemOrange());
        m_stateButton->setText(QStringLiteral("Try Again"));
        break;
    case Kind::ready:
        m_stateText->setFont(ui::smallerFont(font(), 2));
        m_stateText->setText(selected.label + QStringLiteral(" \u00b7 ") + selected.downloadSize
                             + QStringLiteral(" \u00b7 in use"));
        setTextTint(m_stateText, secondary);
        m_stateButton->setText(QStringLiteral("Remove Model\u2026"));
        break;
    case Kind::absent:
        m_stateText->setFont(ui::smallerFont(font(), 2));
        m_stateText->setText(QStringLiteral("The ") + selected.label + QStringLiteral(" model isn't downloaded."));
        setTextTint(m_stateText, secondary);
        m_stateButton->setText(QStringLiteral("Download"));
        break;
    }
    m_stateButton->setAccessibleName(m_stateButton->text());
    m_progress->setAccessibleDescription(m_stateText->text());

    m_batteryRow->setVisible(m_orchestrator.power().hasBattery());
    {
        const QSignalBlocker quiet(m_battery);
        m_battery->setChecked(m_orchestrator.summariesOnBattery());
    }

    // Later: a row's own button may be the one whose click led here.
    for (QWidget* row : m_otherRows) {
        row->hide();
        row->deleteLater();
    }
    m_otherRows.clear();
    const std::optional<LocalModel> inUse = m_model.modelInUse();
    for (const LocalModel& entry : m_model.installed()) {
        if (entry == selected)
            continue;
        auto* row = new QWidget(m_othersLayout->parentWidget());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = captionLine(QString(), row);
        text->setText(otherModelText(entry, selected, inUse));
        setTextTint(text, secondary);
        layout->addWidget(text, 1, Qt::AlignVCenter);
        auto* remove = rowButton(QStringLiteral("Remove\u2026"), row);
        remove->setAccessibleDescription(text->text());
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        connect(remove, &QPushButton::clicked, this, [this, entry] { removeOther(entry); });
        m_othersLayout->addWidget(row);
        m_otherRows.push_back(row);
    }
}

} // namespace nalto::ui
