#include "nalto/ui/setup/choices_step.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/setup/step_layout.h"
#include "nalto/ui/settings/summary_model_picker.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/permission_help.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

// Whether this process has started the diarization models' preparation.
std::atomic<bool> diarizationStartedInProcess{false};

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::smallerFont(label->font(), 2));
    ui::setInk(label, ui::Ink::secondary);
    return label;
}

} // namespace

ChoicesStep::ChoicesStep(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    if (!m_env.memory)
        m_env.memory = [] { return LocalModel::physicalMemory(); };
    if (!m_env.diarizationStarted)
        m_env.diarizationStarted = &diarizationStartedInProcess;

    // One section without a header, in a form that scrolls when the step is too short for it.
    auto* section = new QGroupBox;
    auto* rows = new QVBoxLayout(section);
    rows->setSpacing(12);

    rows->addWidget(switchRow(m_autoRecord, tr("Transcribe calls automatically"),
                              tr("Starts when a meeting app opens your microphone, and stops when the call ends."),
                              nullptr, section));
    connect(m_autoRecord, &QCheckBox::clicked, this, [this](bool on) {
        m_env.orchestrator.setAutoRecordEnabled(on);
        refresh();
    });

    // Speaker names, with the way to the accessibility bus while it is off and the switch on.
    m_accessibilityRow = new QWidget;
    auto* accessRow = new QHBoxLayout(m_accessibilityRow);
    accessRow->setContentsMargins(0, 2, 0, 0);
    accessRow->setSpacing(8);
    m_allow = new QPushButton(tr("Allow Accessibility…"), m_accessibilityRow);
    m_allow->setAutoDefault(false);
    m_allow->setFont(ui::smallerFont(m_allow->font(), 2));
    connect(m_allow, &QPushButton::clicked, &m_env.permissions, &PermissionStates::requestAccessibility);
    const PermissionWhyLink why{PermissionHelp::accessibility};
    m_why = new ui::LinkButton(why.label(), m_accessibilityRow);
    m_why->setAutoDefault(false);
    m_why->setFont(ui::smallerFont(m_why->font(), 2));
    m_why->setToolTip(why.toolTip());
    connect(m_why, &QPushButton::clicked, this, [url = why.url()] { openURLString(url.toString()); });
    accessRow->addWidget(m_allow);
    accessRow->addWidget(m_why);
    accessRow->addStretch(1);
    rows->addWidget(switchRow(m_speakerNames, tr("Name speakers"),
                              tr("Reads participant names from the meeting window. Needs Accessibility access."),
                              m_accessibilityRow, section));
    connect(m_speakerNames, &QCheckBox::clicked, this, [this](bool on) {
        m_env.orchestrator.setSpeakerNamesEnabled(on);
        refresh();
    });

    rows->addWidget(switchRow(m_calendar, tr("Use calendar titles"),
                              tr("Names meetings and attendees from your calendar. Nalto asks when your first "
                                 "call ends."),
                              nullptr, section));
    connect(m_calendar, &QCheckBox::clicked, this, [this](bool on) {
        m_env.orchestrator.setCalendarMatchingEnabled(on);
        refresh();
    });

    // Summaries only where the memory holds a model; elsewhere the setting keeps its value.
    if (m_env.memory() >= summariesMemory) {
        auto* extras = new QWidget;
        auto* extrasColumn = new QVBoxLayout(extras);
        extrasColumn->setContentsMargins(0, 4, 0, 0);
        extrasColumn->setSpacing(2);
        auto* modelRow = new QHBoxLayout;
        modelRow->setSpacing(8);
        modelRow->addWidget(captionLabel(tr("Model"), extras));
        SummaryModelPicker::Options options;
        options.confirmsDownload = false;
        options.controlSize = SummaryModelPicker::ControlSize::small;
        options.memory = m_env.memory;
        m_picker = new SummaryModelPicker(m_env.summaryModel, m_env.orchestrator, m_env.dialogs, options, extras);
        m_picker->setAccessibleName(tr("Model"));
        modelRow->addWidget(m_picker);
        modelRow->addStretch(1);
        extrasColumn->addLayout(modelRow);
        m_note = captionLabel(QString(), extras);
        extrasColumn->addWidget(m_note);
        rows->addWidget(switchRow(m_summaries, tr("Summarize meetings"),
                                  tr("Downloads the model now and writes each summary on this computer after the "
                                     "call."),
                                  extras, section));
        connect(m_summaries, &QCheckBox::clicked, this, [this](bool on) {
            m_env.orchestrator.setSummariesEnabled(on);
            refresh();
        });
        connect(&m_env.summaryModel, &SummaryModel::selectedChanged, this, &ChoicesStep::refresh);
    }

    rows->addWidget(switchRow(m_taskbar, tr("Show Nalto in the taskbar"),
                              tr("Nalto lives in the tray, where its icon can be hidden when the bar is full."),
                              nullptr, section));
    connect(m_taskbar, &QCheckBox::clicked, this, [this](bool on) {
        m_env.dashboard.setShowInDock(on);
        refresh();
    });

    auto* form = new QWidget;
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->addWidget(section);
    formColumn->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    scroll->setWidget(form);

    // The setup window narrows its step padding for this step, so the form reaches past it.
    m_layout = new StepLayout({std::nullopt, false, tr("How Nalto works for you"),
                               tr("Change any of these later in Settings."), true},
                              scroll, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_layout);

    connect(&m_env.orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
        using Field = SessionOrchestrator::Field;
        if (field == Field::autoRecordEnabled || field == Field::speakerNamesEnabled ||
            field == Field::calendarMatchingEnabled || field == Field::summariesEnabled)
            refresh();
    });
    connect(&m_env.dashboard, &ui::DashboardState::showInDockChanged, this, &ChoicesStep::refresh);
    connect(&m_env.permissions, &PermissionStates::changed, this, &ChoicesStep::refresh);
    refresh();
}

QWidget* ChoicesStep::switchRow(QCheckBox*& toggle, const QString& title, const QString& caption, QWidget* extras,
                                QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QWidget(row);
    auto* column = new QVBoxLayout(label);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* titleLabel = new QLabel(title, label);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(captionLabel(caption, label));
    if (extras) {
        extras->setParent(label);
        column->addWidget(extras);
    }
    toggle = new QCheckBox(row);
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(caption);
    titleLabel->setBuddy(toggle);
    line->addWidget(label, 1);
    line->addWidget(toggle, 0, Qt::AlignTop);
    return row;
}

QList<QCheckBox*> ChoicesStep::switches() const
{
    QList<QCheckBox*> all{m_autoRecord, m_speakerNames, m_calendar};
    if (m_summaries)
        all << m_summaries;
    all << m_taskbar;
    return all;
}

void ChoicesStep::refresh()
{
    m_autoRecord->setChecked(m_env.orchestrator.autoRecordEnabled());
    m_speakerNames->setChecked(m_env.orchestrator.speakerNamesEnabled());
    m_calendar->setChecked(m_env.orchestrator.calendarMatchingEnabled());
    m_taskbar->setChecked(m_env.dashboard.showInDock());
    m_accessibilityRow->setVisible(m_speakerNames->isChecked() && !m_env.permissions.accessibilityTrusted());
    if (m_summaries) {
        m_summaries->setChecked(m_env.orchestrator.summariesEnabled());
        m_note->setText(m_env.summaryModel.selected().note);
    }
}

void ChoicesStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startPreparations();
    refresh();
}

void ChoicesStep::startPreparations()
{
    const auto& languages = m_env.orchestrator.enabledLanguages();
    if (m_env.downloadSpeechModels &&
        std::find(languages.begin(), languages.end(), TranscriptionLocale::enUS) != languages.end())
        m_env.downloadSpeechModels();
    if (!m_env.prepareDiarization || m_env.diarizationStarted->exchange(true))
        return;
    // Nothing waits for it and nothing stops it; the thread lets itself go when it ends.
    QThread* worker = QThread::create(m_env.prepareDiarization);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

} // namespace nalto::ui
