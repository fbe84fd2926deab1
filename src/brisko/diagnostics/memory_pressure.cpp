#include "brisko/diagnostics/memory_pressure.h"

#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace brisko::diagnostics {

namespace {

constexpr double stallPercent = 10.0;

// The "avg10=" figure of the line that starts with `kind`; none when there is no such line.
std::optional<double> avg10(std::string_view text, std::string_view kind)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(kind) || line.size() == kind.size() || line[kind.size()] != ' ')
            continue;
        constexpr std::string_view key = "avg10=";
        const std::size_t figure = line.find(key);
        if (figure == std::string_view::npos)
            return std::nullopt;
        double value = 0;
        const char* first = line.data() + figure + key.size();
        if (std::from_chars(first, line.data() + line.size(), value).ec != std::errc())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

QString pressureLabel(int level)
{
    switch (level) {
    case 2:
        return QStringLiteral("critical");
    case 1:
        return QStringLiteral("warn");
    default:
        return QStringLiteral("normal");
    }
}

std::optional<int> pressureLevel(std::string_view psiText)
{
    const auto some = avg10(psiText, "some");
    const auto full = avg10(psiText, "full");
    if (!some && !full)
        return std::nullopt;
    if (full && *full >= stallPercent)
        return 2;
    if (some && *some >= stallPercent)
        return 1;
    return 0;
}

std::optional<int> readPressureLevel(const std::string& path)
{
    // Read straight into a buffer on the stack: the sampler does this every half second.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[256];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    return pressureLevel(std::string_view(buffer, std::size_t(size)));
}

PressureSource systemPressureSource(std::string path)
{
    return [path = std::move(path)] { return readPressureLevel(path).value_or(0); };
}

} // namespace brisko::diagnostics
