/*
 * Encodes text with libqrencode into a square matrix of dark flags and paints that matrix as small
 * rectangles. The item encodes afresh on each paint, so its setters only store the value, signal
 * and ask for a repaint. Text that cannot be encoded gives a matrix with n = 0, which leaves just
 * the white background.
 */
#include "app/kit/accounts/velkani_qr.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace velkani {

QrMatrix encodeVelkaniQr(const QString& data)
{
    const QByteArray bytes = data.toUtf8();
    // Version 0 asks for the smallest version that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(
            int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    QrMatrix matrix;
    if (!code)
        return matrix;
    matrix.n = code->width;
    matrix.dark.resize(size_t(matrix.n) * size_t(matrix.n));
    // Each byte from libqrencode carries several flags about its module; the lowest bit is the one
    // that says dark.
    for (size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

void paintVelkaniQr(QPainter& painter, double side, const QString& data, const QColor& colour)
{
    const QrMatrix matrix = encodeVelkaniQr(data);
    if (matrix.n == 0)
        return;
    // The pitch may be fractional: 21 modules over 210 px give 10 px each, while over 200 px they
    // give about 9.52.
    const double pitch = side / matrix.n;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int r = 0; r < matrix.n; ++r) {
        for (int c = 0; c < matrix.n; ++c) {
            // Each square overlaps its right and lower neighbour by half a
            // pixel, so no hairline seams show between modules.
            if (matrix.at(r, c))
                painter.drawRect(QRectF(c * pitch, r * pitch, pitch + 0.5, pitch + 0.5));
        }
    }
    painter.restore();
}

VelkaniQr::VelkaniQr(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void VelkaniQr::setData(const QString& data)
{
    if (data == m_data)
        return;
    m_data = data;
    Q_EMIT dataChanged();
    update();
}

void VelkaniQr::setModuleColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    Q_EMIT moduleColourChanged();
    update();
}

void VelkaniQr::paint(QPainter* painter)
{
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    paintVelkaniQr(*painter, width(), m_data, m_colour);
}

} // namespace velkani
