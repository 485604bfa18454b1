#pragma once

// Pictures and a face-shaped rig for the tests of face textures, living
// faces and the compositor.

#include "app/expressive/face_rig.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

namespace velkani::test {

inline QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// A picture with detail everywhere: a colour ramp across, a ramp down and a
// few discs, so resizing or misplaced pixels show.
inline QImage patternImage(int edge)
{
    QImage image(edge, edge, QImage::Format_RGB32);
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            image.setPixel(x, y, qRgb(x * 255 / edge, y * 255 / edge, (x + y) * 127 / edge));
    QPainter p(&image);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(edge * 0.3, edge * 0.4), edge * 0.1, edge * 0.1);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(edge * 0.7, edge * 0.6), edge * 0.12, edge * 0.08);
    return image;
}

// The 87 landmarks of a plausible face in a 320 square, in the usual layout:
// jaw 0..16 from the image's left, brows, nose, eyes 36..41 and 42..47
// (upper lid 37, 38; lower lid 40, 41), mouth 48..59 and 60..67 from the
// left corner over the top, and the forehead arc 68..86 from the side of 0.
inline std::vector<QPointF> faceLandmarks()
{
    std::vector<QPointF> p;
    const double pi = std::numbers::pi;
    for (int i = 0; i <= 16; ++i) {
        const double t = pi - pi * i / 16;
        p.emplace_back(160 + 120 * std::cos(t), 150 + 150 * std::sin(t));
    }
    for (int i = 0; i < 5; ++i)
        p.emplace_back(70 + 17.5 * i, 110 - 2.5 * i);
    for (int i = 0; i < 5; ++i)
        p.emplace_back(180 + 17.5 * i, 100 + 2.5 * i);
    for (int i = 0; i < 4; ++i)
        p.emplace_back(160, 120 + 20 * i);
    for (int i = 0; i < 5; ++i)
        p.emplace_back(140 + 10 * i, 195);
    for (const double cx : { 110.0, 210.0 })
        for (const QPointF d :
            { QPointF(-25, 0), QPointF(-10, -8), QPointF(10, -8), QPointF(25, 0), QPointF(10, 8), QPointF(-10, 8) })
            p.push_back(QPointF(cx, 135) + d);
    for (int k = 0; k < 12; ++k) {
        const double t = pi + k * pi / 6;
        p.emplace_back(160 + 40 * std::cos(t), 235 + 18 * std::sin(t));
    }
    for (int k = 0; k < 8; ++k) {
        const double t = pi + k * pi / 4;
        p.emplace_back(160 + 28 * std::cos(t), 235 + 6 * std::sin(t));
    }
    for (int j = 0; j <= 18; ++j) {
        const double t = pi + j * pi / 18;
        p.emplace_back(160 + 120 * std::cos(t), 150 + 140 * std::sin(t));
    }
    return p;
}

inline FaceRig rigFrom(const std::vector<QPointF>& landmarks, int edge = 320)
{
    Json list = Json::array();
    for (const QPointF& q : landmarks) {
        list.push_back(q.x());
        list.push_back(q.y());
    }
    return *FaceRig::fromList(list, edge);
}

inline FaceRig faceRig()
{
    return rigFrom(faceLandmarks());
}

} // namespace velkani::test
