#pragma once
// Attachment fixtures made in the tests themselves: small PDFs written by hand, zip containers
// written with libzip, and short videos encoded with FFmpeg.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <utility>
#include <vector>

namespace fixtures {

struct PdfPage {
    QByteArray text;       // drawn near the top of the page; empty for a page without a text layer
    int width = 612;       // media box, in points
    int height = 792;
    int rotate = 0;
    bool topAndBottomBars = false; // a black bar along the top edge and a white bottom half
};
QByteArray makePdf(const std::vector<PdfPage>& pages);

QByteArray makeZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries);

// A w × h picture whose colour runs smoothly from corner to corner: it compresses well, and stored
// without compression it is as large as its pixels.
QImage smoothImage(int w, int h);


} // namespace fixtures

namespace fixtures {
// A short MPEG-4 clip of w × h frames, written to `path` and returned; `rotation` in degrees clockwise
// is stored as the track's display matrix. Every frame's top half is red and its bottom half blue.
QByteArray makeVideo(int width, int height, int rotation, const QString& path);
} // namespace fixtures
