#pragma once
// The one way the dashboard's state objects change an observed field: store the value and emit the
// field's change signal, only when the value really changed.

namespace nalto::ui {

template <typename Owner, typename T>
void assignObserved(Owner& owner, T& field, const T& value, void (Owner::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(owner.*changed)();
}

} // namespace nalto::ui
