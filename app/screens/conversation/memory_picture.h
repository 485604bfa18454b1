#pragma once

// MemoryPicture: a picture decoded from bytes held in memory (a revealed
// view-once photo never touches the disk in the clear), drawn whole inside
// the item. Bytes that do not decode set `failed`.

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
public:
    explicit MemoryPicture(QQuickItem* parent = nullptr);

    const QByteArray& bytes() const { return m_bytes; }
    void setBytes(const QByteArray& bytes);
    bool failed() const { return m_picture.isNull(); }
    QSize pictureSize() const { return m_picture.size(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pictureChanged();

private:
    QByteArray m_bytes;
    QImage m_picture;
};

} // namespace velkani
