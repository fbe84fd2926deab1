#include "nalto/sessions/orchestrator/coordinator_adapters.h"

SummaryModel::State::Kind SummaryModelAdapter::state() const
{
    return m_model.state().kind;
}

void SummaryModelAdapter::download()
{
    m_model.download();
}

void SummaryModelAdapter::setOnReady(std::function<void()> onReady)
{
    m_model.onReady = std::move(onReady);
}

bool PowerSourceAdapter::onBattery() const
{
    return m_power.onBattery();
}

bool PowerSourceAdapter::hasBattery() const
{
    return m_power.hasBattery();
}

void PowerSourceAdapter::setOnChange(std::function<void()> onChange)
{
    m_power.setOnChange(std::move(onChange));
}

brisko::diagnostics::StepConditions PowerSourceAdapter::conditions() const
{
    return brisko::diagnostics::StepConditions::current(m_power.service());
}

void CallRemindersAdapter::startObserving()
{
    m_reminders->startObserving(m_wake);
}

void LiveModelsAdapter::prepare(std::vector<TranscriptionLocale> languages, std::function<bool()> when, bool live)
{
    m_models.prepare(std::move(languages), std::move(when), live);
}

void LiveModelsAdapter::resume()
{
    m_models.resume();
}

void LiveModelsAdapter::cancel()
{
    m_models.cancel();
}

bool LiveModelsAdapter::isPreparing() const
{
    return m_models.isPreparing();
}
