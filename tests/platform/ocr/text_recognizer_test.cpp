#include "platform/ocr/text_recognizer.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using platform::ocr::TextRecognizer;

namespace {

// Black lines of text on white, as a slide shows them.
QImage slide(const QStringList& lines)
{
    QImage image(1200, 120 + 70 * int(lines.size()), QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(60, 100 + 70 * i), lines[i]);
    return image;
}

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Tesseract's OpenMP teams would add threads of their own that stay for the life of the process
// (and spin while they wait); recognition has to run on the caller's thread alone.
TEST(TextRecognizerTest, ReadsTheLinesOnTheCallersThreadAlone)
{
    if (std::getenv("OMP_THREAD_LIMIT"))
        GTEST_SKIP() << "OMP_THREAD_LIMIT already keeps OpenMP to one thread here";
    const QImage image = slide({QStringLiteral("Quarterly revenue grew by twelve percent"),
                                QStringLiteral("Hiring plan for the second half"),
                                QStringLiteral("Next review in October")});
    auto recognizer = TextRecognizer::start();
    ASSERT_TRUE(recognizer.ok()) << recognizer.error().message;
    const int before = threadsOfThisProcess();

    // Several pages, as an on-screen pass reads them one after the other.
    for (int page = 0; page < 3; ++page) {
        const auto lines = recognizer->recognize(
            {image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine())});
        ASSERT_TRUE(lines.ok()) << lines.error().message;
        ASSERT_EQ(lines->size(), 3u);
        EXPECT_EQ((*lines)[0].text, "Quarterly revenue grew by twelve percent");
        EXPECT_EQ((*lines)[2].text, "Next review in October");
    }
    EXPECT_EQ(threadsOfThisProcess(), before);
}
