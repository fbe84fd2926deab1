#pragma once
// Settings a benchmark reads from its environment, so that a smoke run can be small and a real
// measurement full size.

#include <cstdlib>
#include <string>

namespace benchenv {

// The variable as a positive whole number, else `fallback`.
inline int number(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The variable's text when it has one, else `fallback`.
inline std::string text(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}

} // namespace benchenv
