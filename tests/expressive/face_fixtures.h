#pragma once

// Small face pictures and cards for the tests of face cards and sets.

#include "app/expressive/face_card.h"

#include <QBuffer>
#include <QImage>

#include <vector>

namespace velkani::test {

// A real JPEG of edge by edge pixels.
inline QByteArray faceJpeg(int edge)
{
    QImage image(edge, edge, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Eight bytes that pass as a PNG mask: byte 0 is never examined.
inline QByteArray maskBytes(char first = '\x89')
{
    return QByteArray(1, first) + QByteArrayLiteral("PNG\r\n\x1a\n");
}

// 87 landmarks spread over the square, x then y, as the card stores them.
inline std::vector<double> landmarkList(int edge)
{
    std::vector<double> list;
    for (int i = 0; i < 87; ++i) {
        list.push_back(double(i % 10) * edge / 10.0 + 0.25);
        list.push_back(double(i / 10) * edge / 10.0 + 0.5);
    }
    return list;
}

inline FaceRig rigOf(int edge)
{
    Json list = Json::array();
    for (const double v : landmarkList(edge))
        list.push_back(v);
    return *FaceRig::fromList(list, edge);
}

} // namespace velkani::test
