#pragma once

// SealedPicture: a picture whose file is sealed at rest, read and opened
// through the file store and drawn from memory. While the plain bytes are
// read the status is Loading; then they decode off the main thread (at most
// `cacheWidth` pixels wide when set) while the previous picture stays on
// screen. No bytes, or bytes that do not decode, give Error.
//
// When someone listens to `loaded`, the bytes are first decoded at 100 px
// wide and `loaded` reports that frame's width and height: the picture's
// proportions, known before the full picture is drawn.

#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class SealedPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    // The media key text; empty when the file has none.
    Q_PROPERTY(QString mediaKey READ mediaKey WRITE setMediaKey NOTIFY mediaKeyChanged)
    Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
    // Decode at most this many pixels wide; 0 decodes at full size.
    Q_PROPERTY(int cacheWidth READ cacheWidth WRITE setCacheWidth NOTIFY cacheWidthChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
public:
    // How the picture fills the item: whole inside it, covering it (the
    // overflow cut evenly), or stretched to it.
    enum class Fit { Contain, Cover, Fill };
    Q_ENUM(Fit)
    enum class Status { Loading, Decoding, Ready, Error };
    Q_ENUM(Status)

    // The width of the frame decoded to learn the proportions.
    static constexpr int kProportionsWidth = 100;

    explicit SealedPicture(QQuickItem* parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString& path);
    QString mediaKey() const { return m_key; }
    void setMediaKey(const QString& key);
    Fit fit() const { return m_fit; }
    void setFit(Fit fit);
    int cacheWidth() const { return m_cacheWidth; }
    void setCacheWidth(int width);
    Status status() const { return m_status; }
    bool hasPicture() const { return !m_picture.isNull(); }

Q_SIGNALS:
    void pathChanged();
    void mediaKeyChanged();
    void fitChanged();
    void cacheWidthChanged();
    void statusChanged();
    void pictureChanged();
    void loaded(int width, int height);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    // Reads again once the properties set together are all in.
    void reload();
    QCoro::Task<> _load();
    void setStatus(Status status);

    QString m_path;
    QString m_key;
    Fit m_fit = Fit::Contain;
    int m_cacheWidth = 0;
    Status m_status = Status::Loading;
    QImage m_picture;
    bool m_pictureDirty = false;
    bool m_reloadPending = false;
    // Bumped by every load: a load that finishes after a newer one started
    // is dropped.
    quint64 m_generation = 0;
};

} // namespace velkani
