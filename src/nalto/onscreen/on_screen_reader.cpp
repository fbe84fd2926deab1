#include "nalto/onscreen/on_screen_reader.h"

namespace OnScreenReader {

QString rawValue(Engine engine)
{
    return engine == Engine::vision ? QStringLiteral("qwen3.5-9b-vision") : QStringLiteral("apple-vision-ocr");
}

std::optional<Engine> engineFromRaw(QStringView raw)
{
    if (raw == u"qwen3.5-9b-vision")
        return Engine::vision;
    if (raw == u"apple-vision-ocr")
        return Engine::ocr;
    return std::nullopt;
}

QString rawValue(Failure failure)
{
    return failure == Failure::unreadable ? QStringLiteral("unreadable") : QStringLiteral("interrupted");
}

std::optional<Failure> failureFromRaw(QStringView raw)
{
    if (raw == u"unreadable")
        return Failure::unreadable;
    if (raw == u"interrupted")
        return Failure::interrupted;
    return std::nullopt;
}

QString description(Failure failure)
{
    if (failure == Failure::unreadable)
        return QStringLiteral("Nalto couldn't read the files shown during the call.");
    return QStringLiteral("Nalto stopped before it finished reading the files. What it read is kept.");
}

} // namespace OnScreenReader
