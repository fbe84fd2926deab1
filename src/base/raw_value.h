#pragma once
// Reading a value back from the raw text its type writes for it (its `rawValue`): the one place
// that walks a type's values, so each raw text is written once, beside the value it names.

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

namespace brisko {

namespace detail {

template <typename E>
std::optional<E> fromRawValueIn(QStringView raw, std::span<const E> values, QString (*rawValue)(E))
{
    for (E value : values)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace detail

// The first of `values` whose `rawValue` is `raw`; none for a text none of them writes.
template <typename E>
std::optional<E> fromRawValue(QStringView raw, std::initializer_list<E> values, QString (*rawValue)(E))
{
    return detail::fromRawValueIn(raw, std::span<const E>(values.begin(), values.size()), rawValue);
}

template <typename E, std::size_t N>
std::optional<E> fromRawValue(QStringView raw, const std::array<E, N>& values, QString (*rawValue)(E))
{
    return detail::fromRawValueIn(raw, std::span<const E>(values), rawValue);
}

} // namespace brisko
