#pragma once

// AlbumTileFacts: what one album tile shows of its message (the sealed file
// and key, photo or video) and what a tap on it does: fetch the media when
// it is gone or held back on mobile data, play a video, or open the media
// pager on a photo.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Message;

// A tap on a photo or video: fetch it when it is gone or held back on
// mobile data (nothing while its fetch is under way), else play the video
// or open the media pager on the photo.
void openThumbMedia(QQuickItem* from, const QString& contactId, const QString& messageId);
// Asks the state for the video's poster once the current frame is done.
void askPoster(AppState* state, const Message& message);

class AlbumTileFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
public:
    using QObject::QObject;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);

    // {path, mediaKey, video}; the path is empty without a local file (and
    // for a video without its poster). `revision` only makes QML ask again.
    Q_INVOKABLE QVariantMap itemFor(const QString& messageId, int revision) const;
    Q_INVOKABLE void open(QQuickItem* from, const QString& messageId);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_contactId;
};

} // namespace velkani
