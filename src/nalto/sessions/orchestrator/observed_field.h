#pragma once
// How the coordinator's parts store an observed field: the new value goes in and is announced only
// when it differs from the stored one.

#include <QUuid>

#include <utility>

// Stores `value` in `field` and calls `announce`, unless the two are equal. True when it changed.
template <typename T, typename U, typename Announce>
bool assignObserved(T& field, U&& value, Announce&& announce)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    announce();
    return true;
}

// Takes `id` out of the set or table `field` and calls `announce`, unless it was not there.
template <typename Keyed, typename Announce>
bool assignWithoutKey(Keyed& field, const QUuid& id, Announce&& announce)
{
    if (!field.contains(id))
        return false;
    Keyed rest = field;
    rest.remove(id);
    return assignObserved(field, std::move(rest), std::forward<Announce>(announce));
}

// The setters of a part whose observed fields each announce a change through the part's
// `changed(Field)` signal: the part derives from ObservedFields<itself> beside QObject.
template <typename Part>
class ObservedFields {
protected:
    template <typename T, typename U, typename Field>
    bool assign(T& field, U&& value, Field which)
    {
        return assignObserved(field, std::forward<U>(value), [&] { emit static_cast<Part*>(this)->changed(which); });
    }
    template <typename Keyed, typename Field>
    bool assignWithout(Keyed& field, const QUuid& id, Field which)
    {
        return assignWithoutKey(field, id, [&] { emit static_cast<Part*>(this)->changed(which); });
    }
};
