#pragma once
// How an attached file was read for the meeting's On screen text, and why a reading gave no text.
// The raw values are what an attachment record keeps as its reading engine and reading error.

#include "base/result.h"
#include "platform/ocr/text_recognizer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <optional>

namespace OnScreenReader {

enum class Engine {
    vision, // the local vision-language model
    ocr,    // text recognition (Tesseract)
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

// The pixels an image is decoded at, at most, before either reader sees it.
constexpr int pixelBudget = 2'000'000;

// The first image of the bytes decoded upright once, scaled so that it holds at most about
// `maxPixels` pixels (never enlarged); none for bytes that are no image this machine decodes.
std::optional<QImage> downscaled(const QByteArray& bytes, int maxPixels = pixelBudget);

// A recognised piece of text and its box, in coordinates from 0 to 1 with the origin at the lower left.
struct TextPiece {
    QString text;
    QRectF box; // x, y: the lower-left corner
};

// Stable reading order: pieces whose top edges are more than 0.01 apart read from the top down, the
// others from the left.
void sortInReadingOrder(QList<TextPiece>& pieces);

// Reads images with text recognition; started once per run and used on one thread.
class TextReader {
public:
    static brisko::Result<TextReader, platform::ocr::Error> start();

    // The image's lines in reading order joined with "\n"; the empty text when it shows none.
    brisko::Result<QString, platform::ocr::Error> recognizeText(const QImage& image);

private:
    explicit TextReader(platform::ocr::TextRecognizer recognizer) : m_recognizer(std::move(recognizer)) {}
    platform::ocr::TextRecognizer m_recognizer;
};

// What the vision model is told and asked when it transcribes an image.
QString visionInstructions();
QString visionPrompt();

// A vision model's transcription without its complete reasoning blocks, trimmed; a block that is
// opened and never closed stays.
QString withoutReasoning(QStringView reply);

} // namespace OnScreenReader
