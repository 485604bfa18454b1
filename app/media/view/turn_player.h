#pragma once

// One QMediaPlayer with its audio output, played under the app's one
// playing turn on behalf of its owner, which holds the turn: playing takes
// the turn (the holder before it stops) and a later claim elsewhere pauses
// this player. It tells when its media first loaded and when it failed (a
// player error or media the platform cannot play); ending the player gives
// the turn back.

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace velkani {

class TurnPlayer : public QObject {
    Q_OBJECT
public:
    // How `end` lets the player go: at once with its source cleared, or
    // after the current event (safe inside the player's own signals).
    enum class End { Now, Later };

    // `kind` labels the turn ("video", "call"); `owner` holds it and owns this.
    TurnPlayer(const char* kind, QObject* owner);
    ~TurnPlayer() override;

    // A new player of `source` sending its frames to `output` (none: no
    // video), looping when `loop`; the one before ends at once.
    void open(const QUrl& source, QObject* output, bool loop = false);
    void end(End when);

    bool isOpen() const { return m_player != nullptr; }
    // Opened, and its media loaded at least once.
    bool loaded() const { return m_player != nullptr && m_loaded; }
    bool playing() const;
    qint64 position() const;
    qint64 duration() const;
    float bufferProgress() const;
    QUrl source() const;
    QMediaPlayer::MediaStatus status() const;
    void setVideoOutput(QObject* output);

    // Takes the turn and plays.
    void play();
    void pause();
    void stop();
    void setPosition(qint64 ms);

Q_SIGNALS:
    void loadedOnce();
    void failed();
    // Any other change of the media's status.
    void statusChanged();
    void playbackStateChanged();
    void positionChanged();
    void durationChanged();
    void bufferProgressChanged();

private:
    void onStatus();

    const char* m_kind;
    QObject* m_owner;
    QPointer<QObject> m_output;
    QMediaPlayer* m_player = nullptr;
    bool m_loaded = false;
};

} // namespace velkani
