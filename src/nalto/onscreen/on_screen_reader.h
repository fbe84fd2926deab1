#pragma once
// How an attached file was read for the meeting's On screen text, and why a reading gave no text.
// The raw values are what an attachment record keeps as its reading engine and reading error.

#include <QString>
#include <QStringView>
#include <optional>

namespace OnScreenReader {

enum class Engine {
    vision, // the local vision-language model
    ocr,    // text recognition
};

QString rawValue(Engine engine);
std::optional<Engine> engineFromRaw(QStringView raw);

enum class Failure {
    unreadable,
    interrupted,
};

QString rawValue(Failure failure);
std::optional<Failure> failureFromRaw(QStringView raw);
// The sentence shown as the meeting's On screen error.
QString description(Failure failure);

} // namespace OnScreenReader
