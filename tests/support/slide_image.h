#pragma once
// A shared slide as a meeting app shows one: black lines of 40 px DejaVu Sans on a white 1280 × 720
// picture, as PNG bytes.

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

inline QByteArray slidePng(const QStringList& lines)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPoint(80, 120 + 110 * i), lines[i]);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(image));
    return bytes;
}

} // namespace testsupport
