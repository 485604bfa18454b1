#pragma once

// My profile picture's sheets: whether a picture is set, who opened it
// full-screen ("Seen by …" and the list, newest first), and the flows that
// set it from a file, a picked photo or the Data tab (each through the
// circle cropper), view it and remove it. The picture itself is sealed,
// sent and removed by the state.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;

class ProfilePictureController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasPicture READ hasPicture CONSTANT)
    Q_PROPERTY(QString seenBy READ seenBy CONSTANT)
public:
    // The picker's longest side and JPEG quality for a picked photo.
    static constexpr int kPickedSide = 1600;
    static constexpr int kPickedQuality = 90;

    explicit ProfilePictureController(QObject* parent = nullptr);

    bool hasPicture() const { return m_hasPicture; }
    QString seenBy() const { return m_seenBy; }

    static QString seenByText(int viewers);
    // The time since a view, in whole units rounded down; a future stamp is "just now".
    static QString viewAgo(qint64 nowMs, qint64 viewedAtMs);
    // One map per viewer, newest first: initials, avatarPath, accountId, name, ago.
    static QVariantList viewersOf(AppState& state, qint64 nowMs);
    // The photo in `bytes` scaled to fit kPickedSide, as JPEG of kPickedQuality;
    // none when the bytes hold no image.
    static std::optional<QByteArray> pickedPhoto(const QByteArray& bytes);

    Q_INVOKABLE QVariantList viewers() const;
    Q_INVOKABLE void viewMine(QQuickItem* from);
    // A file the picker chose: `scaled` for the photo picker's size limit.
    Q_INVOKABLE void useFile(QQuickItem* from, const QUrl& file, bool scaled);
    Q_INVOKABLE void useFromData(QQuickItem* from);
    Q_INVOKABLE void remove(QQuickItem* from);

private:
    static QCoro::Task<> cropAndSet(QPointer<QQuickItem> from, QByteArray bytes);
    static QCoro::Task<> pickFromDataAndSet(QPointer<QQuickItem> from);
    static QCoro::Task<> confirmRemove(QPointer<QQuickItem> from);

    bool m_hasPicture = false;
    QString m_seenBy;
};

} // namespace velkani
