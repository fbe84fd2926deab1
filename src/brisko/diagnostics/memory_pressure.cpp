#include "brisko/diagnostics/memory_pressure.h"

#include "platform/process/process_info.h"

#include <charconv>
#include <memory>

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

std::optional<int> levelIn(platform::process::KernelFile& file)
{
    // Two lines of about 70 characters.
    char buffer[256];
    const auto text = file.read(buffer);
    if (!text)
        return std::nullopt;
    return pressureLevel(*text);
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
    platform::process::KernelFile file(path);
    return levelIn(file);
}

PressureSource systemPressureSource(std::string path)
{
    // Shared by the copies of the source; kept open between samples.
    auto file = std::make_shared<platform::process::KernelFile>(std::move(path));
    return [file] { return levelIn(*file).value_or(0); };
}

} // namespace brisko::diagnostics
