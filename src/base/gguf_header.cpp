#include "base/gguf_header.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>

namespace gguf {

namespace {

// The value types of GGUF's key/value records.
enum Type : std::uint32_t {
    uint8 = 0, int8, uint16, int16, uint32, int32, float32, boolean, string, array, uint64, int64, float64,
};

std::optional<std::size_t> fixedSize(std::uint32_t type)
{
    switch (type) {
    case uint8: case int8: case boolean: return 1;
    case uint16: case int16: return 2;
    case uint32: case int32: case float32: return 4;
    case uint64: case int64: case float64: return 8;
    default: return std::nullopt;
    }
}

template <typename T>
std::optional<T> read(std::istream& in)
{
    T value{};
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return in ? std::optional<T>(value) : std::nullopt;
}

bool skip(std::istream& in, std::uint64_t bytes)
{
    in.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    return bool(in);
}

// Reads a string record; `keep` false skips its bytes.
std::optional<std::string> readString(std::istream& in, bool keep)
{
    const auto length = read<std::uint64_t>(in);
    if (!length)
        return std::nullopt;
    if (!keep)
        return skip(in, *length) ? std::optional<std::string>(std::string()) : std::nullopt;
    // A key longer than this is no key a loader looks up; only its length matters then.
    if (*length > 256)
        return skip(in, *length) ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string text(*length, '\0');
    in.read(text.data(), static_cast<std::streamsize>(*length));
    return in ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

bool skipValue(std::istream& in, std::uint32_t type)
{
    if (const auto size = fixedSize(type))
        return skip(in, *size);
    if (type == string)
        return readString(in, false).has_value();
    return false;
}

} // namespace

bool alignmentIsReadable(std::istream& in)
{
    std::array<char, 4> magic{};
    in.read(magic.data(), magic.size());
    if (!in || std::string(magic.data(), magic.size()) != "GGUF")
        return true;
    const auto version = read<std::uint32_t>(in);
    const auto tensors = read<std::uint64_t>(in);
    const auto records = read<std::uint64_t>(in);
    if (!version || !tensors || !records)
        return true;
    for (std::uint64_t i = 0; i < *records; ++i) {
        const auto key = readString(in, true);
        const auto type = read<std::uint32_t>(in);
        if (!key || !type)
            return true;
        if (*key == "general.alignment" && *type != uint32)
            return false;
        if (*type == array) {
            const auto element = read<std::uint32_t>(in);
            const auto count = read<std::uint64_t>(in);
            if (!element || !count)
                return true;
            if (const auto size = fixedSize(*element)) {
                if (*count > UINT64_MAX / *size || !skip(in, *count * *size))
                    return true;
                continue;
            }
            if (*element != string)
                return true;
            for (std::uint64_t n = 0; n < *count; ++n)
                if (!readString(in, false))
                    return true;
            continue;
        }
        if (!skipValue(in, *type))
            return true;
    }
    return true;
}

bool alignmentIsReadable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return !in || alignmentIsReadable(in);
}

} // namespace gguf
