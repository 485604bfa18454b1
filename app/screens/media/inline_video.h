#pragma once

// One chat video on screen: streamed through the loopback stream server
// when it is sealed in chunks, else played from a plain viewing copy. Each
// player owns at most one copy and one stream registration at a time and
// gives both back when it unloads; a load overtaken by an unload (or a
// newer load) cleans up what it made. Plays only while holding the
// process's playback turn.

#include "app/models/message.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class TurnPlayer;

// The end check of a looping video: true once the position is within 350 ms
// of the duration, or when it wrapped (smaller than `last`, which was past
// half the duration). `last` takes the position.
bool videoReachedEnd(qint64 position, qint64 duration, qint64& last);

class InlineVideoPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputChanged)
    // The caller's copy of the message (a Message in a QVariant), played
    // while it is not among the loaded messages.
    Q_PROPERTY(QVariant heldMessage READ heldMessage WRITE setHeldMessage NOTIFY inputChanged)
    // Loads while true; unloads when it turns false.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputChanged)
    // The QML VideoOutput the frames go to.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY inputChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool streaming READ streaming NOTIFY stateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY progressChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY progressChanged)

public:
    explicit InlineVideoPlayer(QObject* parent = nullptr);
    ~InlineVideoPlayer() override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QVariant& heldMessage() const { return m_held; }
    void setHeldMessage(const QVariant& message);
    bool active() const { return m_active; }
    void setActive(bool on);
    QObject* videoOutput() const { return m_output; }
    void setVideoOutput(QObject* output);

    bool failed() const { return m_failed; }
    bool ready() const;
    bool playing() const;
    bool streaming() const { return m_streaming; }
    qint64 position() const;
    qint64 duration() const;
    // The viewing copy this player owns; empty while none.
    const QString& temporaryPath() const { return m_tmpPath; }
    // What the player plays: the stream address or the copy; empty while none.
    QUrl source() const;
    // Loads still waiting for their copy or address, current or overtaken.
    int loadsInFlight() const { return m_loadsInFlight; }

    Q_INVOKABLE void togglePlay();

Q_SIGNALS:
    void inputChanged();
    void stateChanged();
    void progressChanged();
    // The video played to its end for the first time.
    void playedOnce();

private:
    std::optional<Message> message() const;
    std::optional<Message> held() const;
    void load();
    void unload();
    QCoro::Task<> loading(quint64 generation, Message message);
    void onLoaded();
    void fail();
    void watchEnd();

    QString m_contactId;
    QString m_messageId;
    QVariant m_held;
    bool m_active = false;
    QPointer<QObject> m_output;
    TurnPlayer* m_media;
    std::optional<Message> m_playing;
    QString m_tmpPath;
    bool m_failed = false;
    bool m_streaming = false;
    bool m_endedOnce = false;
    qint64 m_lastPosition = 0;
    quint64 m_generation = 0;
    int m_loadsInFlight = 0;
};

} // namespace velkani
