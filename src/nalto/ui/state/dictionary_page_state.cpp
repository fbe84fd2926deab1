#include "nalto/ui/state/dictionary_page_state.h"

#include "nalto/ui/state/observed_field.h"

namespace nalto::ui {

void DictionaryPageState::setSearch(const QString& text)
{
    assignObserved(*this, m_search, text, &DictionaryPageState::searchChanged);
}

void DictionaryPageState::setMatchCount(int count)
{
    assignObserved(*this, m_matchCount, count, &DictionaryPageState::matchCountChanged);
}

void DictionaryPageState::setTermCount(int count)
{
    assignObserved(*this, m_termCount, count, &DictionaryPageState::termCountChanged);
}

} // namespace nalto::ui
