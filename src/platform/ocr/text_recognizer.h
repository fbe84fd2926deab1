#pragma once
// Text recognition on an image held in memory: Tesseract 5 with its LSTM engine, automatic page
// segmentation and the English data with its dictionary. One recogniser serves one thread; starting
// it reads the language data once.

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace platform::ocr {

struct Error {
    enum class Kind {
        noLanguageData, // the recogniser could not start: its language data is missing or damaged
        badImage,       // an image without pixels, or one whose rows do not fit its buffer
        failed,         // recognition itself failed
    };
    Kind kind;
    std::string message; // a whole sentence
};

// 8-bit pixels, row by row: 1 byte per pixel (grey), 3 (RGB) or 4 (RGBA).
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    int bytesPerLine = 0;
};

// One recognised line of text with its box in pixels, origin at the top left.
struct TextLine {
    std::string text; // UTF-8, without the line's trailing break
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class TextRecognizer {
public:
    // Starts Tesseract with the language ("eng"); the data comes from Tesseract's own folder unless
    // `dataPath` names one.
    static brisko::Result<TextRecognizer, Error> start(const std::string& language = "eng",
                                                       const std::string& dataPath = {});

    TextRecognizer(TextRecognizer&&) noexcept;
    TextRecognizer& operator=(TextRecognizer&&) noexcept;
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;
    ~TextRecognizer();

    // The image's lines in Tesseract's order, empty ones left out.
    brisko::Result<std::vector<TextLine>, Error> recognize(const ImageView& image);

private:
    explicit TextRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api);
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace platform::ocr
