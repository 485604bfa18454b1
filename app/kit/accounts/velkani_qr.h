#pragma once

// QR codes of invite links and linking, sync and recovery payloads: byte
// mode, error correction M, the smallest version that holds the text. The
// painter draws modules only; callers put the code on a white margin.

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QPainter;

namespace velkani {

// The dark modules, row by row, of the code for `data`; empty (n = 0) when
// the text does not fit a version-40 code.
struct QrMatrix {
    int n = 0;
    std::vector<bool> dark;
    bool at(int row, int column) const { return dark[size_t(row) * size_t(n) + size_t(column)]; }
};
QrMatrix encodeVelkaniQr(const QString& data);

// Paints the modules of `data` in `colour` over a square of `side` px from
// the painter's origin; nothing when the text does not fit.
void paintVelkaniQr(QPainter& painter, double side, const QString& data, const QColor& colour);

// The on-screen code: a white square with the modules painted over it.
class VelkaniQr : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(QColor moduleColour READ moduleColour WRITE setModuleColour NOTIFY moduleColourChanged)
public:
    explicit VelkaniQr(QQuickItem* parent = nullptr);

    QString data() const { return m_data; }
    void setData(const QString& data);
    QColor moduleColour() const { return m_colour; }
    void setModuleColour(const QColor& colour);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void dataChanged();
    void moduleColourChanged();

private:
    QString m_data;
    QColor m_colour = Qt::black;
};

} // namespace velkani
