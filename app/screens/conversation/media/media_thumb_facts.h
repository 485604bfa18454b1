#pragma once

// MediaThumbFacts: what the thumbnail of one photo or video message draws:
// its sealed file (for a video, the poster beside its sealed copy) and key.
// A missing poster is asked of the state once per build; the state makes
// each poster once and notifies. Also a sticker's picture. View-once items
// have no thumbnail here but the sender's own until it is opened.

#include "app/screens/conversation/bubble/message_follower.h"

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class MediaThumbFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    // "photo", "video", "sticker", or empty for any other message and
    // view-once items but the sender's own unopened one.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    // The sealed picture to draw (the photo, or the video's poster); empty
    // while there is none on this device.
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString mediaKey READ mediaKey NOTIFY changed)
    // The message's own file is on this device.
    Q_PROPERTY(bool local READ local NOTIFY changed)
public:
    using MessageFollower::MessageFollower;

    const QString& kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& mediaKey() const { return m_mediaKey; }
    bool local() const { return m_local; }

    // Opens the media pager on a photo or the player on a video; fetches the
    // media first when it is not here.
    Q_INVOKABLE void open(QQuickItem* from);

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;

    QString m_kind;
    QString m_path;
    QString m_mediaKey;
    bool m_local = false;
};

} // namespace velkani
