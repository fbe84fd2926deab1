#pragma once
// Image decoding and encoding shared by attachment storage, the attachment reader and the on-screen
// reading: which image types AI apps take as they are, an image's pixel size as shown (orientation
// applied), a decoded bitmap no larger than a given size, and encoding a bitmap into a file format.
// Qt's image I/O does the common formats, libheif the HEIC/HEIF ones and libpng the quick PNGs of
// answers. Nothing here throws or keeps state beyond the once-built type set.

#include "platform/types/uniform_type.h"

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

namespace ImageFiles {

// Image bytes already in memory together with the type their content shows.
struct ImageSource {
    QByteArray bytes;
    platform::UniformType type = platform::UniformType::data();
    bool heif = false;
};

// A source over the bytes, or none when they are no image format this machine decodes.
std::optional<ImageSource> makeSource(const QByteArray& bytes);

// The identifiers of PNG, JPEG, GIF and WebP: the image types AI apps take unchanged.
const QSet<QString>& acceptedTypes();

// The first image's size with its orientation applied (quarter turns swap width and height).
std::optional<QSize> pixelSize(const ImageSource& source);

// The first image decoded upright, its longer side at most maxPixelSize (never enlarged).
std::optional<QImage> thumbnail(const ImageSource& source, int maxPixelSize);

// The bitmap encoded in the given type, with a lossy quality from 0 to 1 when given; none when this
// machine cannot write the type or the encoding fails (never an empty buffer).
std::optional<QByteArray> encode(const QImage& image, const platform::UniformType& type,
                                 std::optional<double> quality = std::nullopt);

// The bitmap as PNG written for speed over size (no row filter, the lightest compression), for images
// made to be sent at once rather than kept; none when the encoding fails.
std::optional<QByteArray> encodeQuickPng(const QImage& image);

// The size w × h brought within a long edge and a pixel budget, keeping its shape: scaled by the
// smaller of the two scales when the edge is too long, else by the pixel scale when there are too
// many pixels; sides floored and at least 1. Sizes below 1 pixel stay as they are.
QSize fittedSize(QSize size, double maxEdge, double maxPixels);

} // namespace ImageFiles
