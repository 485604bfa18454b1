#pragma once

// AvatarPhoto: an avatar's picture, covering its box (cropping the overflow)
// and cut to the scalloped circle. A path ending in ".enc" is a sealed file
// read through AvatarPhotoCache; a photo it cannot get is retried after 0.4,
// 1.2, 3 and 8 s and then given up until the path changes. Anything else is a
// plain image file. While `showing` is false the caller shows its fallback.

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>
#include <memory>

namespace velkani {

class ScheduledCall;

class AvatarPhoto : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY pictureChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY pictureChanged)
    Q_PROPERTY(int retries READ retries NOTIFY pictureChanged)
public:
    static constexpr std::array<std::chrono::milliseconds, 4> kRetryDelays = { std::chrono::milliseconds(400),
        std::chrono::milliseconds(1200), std::chrono::milliseconds(3000), std::chrono::milliseconds(8000) };

    explicit AvatarPhoto(QQuickItem* parent = nullptr);
    ~AvatarPhoto() override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    bool showing() const { return !m_picture.isNull(); }
    bool failed() const { return m_failed; }
    int retries() const { return m_retries; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void pathChanged();
    void pictureChanged();

private:
    void _start();
    void loaded(const QString& path, const std::optional<QByteArray>& bytes, bool threw);
    void show(const QImage& picture);

    QString m_path;
    QImage m_picture;
    bool m_failed = false;
    int m_retries = 0;
    std::unique_ptr<ScheduledCall> m_retryTimer;
    // A timer that fired is kept until the next one, never destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_firedTimer;
};

} // namespace velkani
