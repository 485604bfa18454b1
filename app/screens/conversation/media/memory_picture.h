#pragma once

// MemoryPicture: a picture decoded from bytes held in memory (a revealed
// view-once photo never touches the disk in the clear, a link card's
// thumbnail travels inside its message), drawn whole inside the item or,
// with `crop`, filling it with what overflows cut off; `radius` rounds its
// corners. Bytes that do not decode set `failed`.

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class MemoryPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY pictureChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY pictureChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureChanged)
    Q_PROPERTY(bool crop READ crop WRITE setCrop NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
public:
    explicit MemoryPicture(QQuickItem* parent = nullptr);

    const QByteArray& bytes() const { return m_bytes; }
    void setBytes(const QByteArray& bytes);
    bool failed() const { return m_picture.isNull(); }
    QSize pictureSize() const { return m_picture.size(); }
    bool crop() const { return m_crop; }
    void setCrop(bool crop);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pictureChanged();
    void shapeChanged();

private:
    QByteArray m_bytes;
    QImage m_picture;
    bool m_crop = false;
    qreal m_radius = 0;
};

} // namespace velkani
