#include "platform/ocr/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <string_view>

#include <dlfcn.h>

namespace platform::ocr {

namespace {

// Tesseract spreads parts of its network over OpenMP teams of four threads at normal priority, whose
// members spin while they wait for work. Beside the app's own threads that oversubscribes the
// processor: on a busy computer a page then takes many times longer and the threads that must stay
// responsive (the user interface, the recorder) wait for a core. Recognition therefore runs on the
// calling thread alone. The OpenMP runtime keeps this limit per thread; it is looked up wherever
// Tesseract's runtime was loaded from, so a Tesseract built without OpenMP is left as it is.
void recognizeOnThisThreadAlone()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto setMaxActiveLevels =
        reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setMaxActiveLevels)
        setMaxActiveLevels(0);
}

} // namespace

TextRecognizer::TextRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api) : m_api(std::move(api)) {}
TextRecognizer::TextRecognizer(TextRecognizer&&) noexcept = default;
TextRecognizer& TextRecognizer::operator=(TextRecognizer&&) noexcept = default;
TextRecognizer::~TextRecognizer()
{
    if (m_api)
        m_api->End();
}

brisko::Result<TextRecognizer, Error> TextRecognizer::start(const std::string& language, const std::string& dataPath)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract writes its notes (the guessed resolution, …) to its debug file, which would be the
    // standard error stream.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    if (api->Init(dataPath.empty() ? nullptr : dataPath.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                  &names, &values, false)
        != 0)
        return brisko::fail(Error{Error::Kind::noLanguageData,
                                  "Text recognition couldn't start: the \"" + language + "\" language data of Tesseract "
                                      "is missing or damaged."});
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return TextRecognizer(std::move(api));
}

brisko::Result<std::vector<TextLine>, Error> TextRecognizer::recognize(const ImageView& image)
{
    const bool supported = image.bytesPerPixel == 1 || image.bytesPerPixel == 3 || image.bytesPerPixel == 4;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || !supported
        || image.bytesPerLine < image.width * image.bytesPerPixel)
        return brisko::fail(Error{Error::Kind::badImage, "The image for text recognition has no usable pixels."});

    recognizeOnThisThreadAlone();
    m_api->SetImage(image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerLine);
    if (m_api->Recognize(nullptr) != 0) {
        m_api->Clear();
        return brisko::fail(Error{Error::Kind::failed, "Text recognition failed on the image."});
    }

    std::vector<TextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    constexpr auto level = tesseract::RIL_TEXTLINE;
    if (it && !it->Empty(level)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            if (!text)
                continue;
            std::string_view line(text.get());
            while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
                line.remove_suffix(1);
            if (line.empty())
                continue;
            TextLine out{std::string(line), 0, 0, 0, 0};
            it->BoundingBox(level, &out.left, &out.top, &out.right, &out.bottom);
            lines.push_back(std::move(out));
        } while (it->Next(level));
    }
    m_api->Clear();
    return lines;
}

} // namespace platform::ocr
