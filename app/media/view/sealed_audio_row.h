#pragma once

// SealedAudioRow: the play/pause row of audio kept sealed at rest (voice
// notes of the Data tab, call recordings). It prepares a playable plain copy
// only when first needed (through `load`, handed back to `release` when the
// row goes), and finds the length without playing: from the MP4 header of
// the decrypted bytes, else from its player. Lengths are cached for the
// whole process by probe key, keys that could not be measured are never
// measured again, and the measuring of all rows runs one row at a time in
// the order the rows started.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QAudioOutput;
class QMediaPlayer;

namespace velkani {

class SealedAudioRow : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputChanged)
    // The length when the caller knows it (ms); below 0: unknown, so probed.
    Q_PROPERTY(qint64 knownDurationMs READ knownDurationMs WRITE setKnownDurationMs NOTIFY inputChanged)
    // The cache key of the item; empty: nothing is probed or cached.
    Q_PROPERTY(QString probeKey READ probeKey WRITE setProbeKey NOTIFY inputChanged)
    // The label under which the row claims the playback arbiter.
    Q_PROPERTY(QString playbackKind READ playbackKind WRITE setPlaybackKind NOTIFY inputChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY stateChanged)
    // The length shown: the player's, else the known one, else the probed one; 0: none.
    Q_PROPERTY(qint64 lengthMs READ lengthMs NOTIFY stateChanged)
    // Played part, 0..1 (0 while the length is unknown); the dragged one
    // while the bar is dragged.
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    // The length as m:ss ("—:—" without one); "0:12 / 1:05" once playing,
    // paused part-way or dragged.
    Q_PROPERTY(QString timeText READ timeText NOTIFY stateChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY stateChanged)

public:
    using Load = std::function<QCoro::Task<std::optional<QString>>()>;
    using Release = std::function<void(QString path)>;
    using HeaderBytes = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    // The wait for the player's length while probing.
    static constexpr std::chrono::milliseconds kPlayerProbeTimeout { 3000 };

    explicit SealedAudioRow(QObject* parent = nullptr);
    ~SealedAudioRow() override;

    // Set before start(): the plain copy to play, its release, and the
    // decrypted bytes for the header probe (optional).
    Load load;
    Release release;
    HeaderBytes headerBytes;

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    qint64 knownDurationMs() const;
    void setKnownDurationMs(qint64 ms);
    const QString& probeKey() const { return m_probeKey; }
    void setProbeKey(const QString& key);
    const QString& playbackKind() const { return m_playbackKind; }
    void setPlaybackKind(const QString& kind);
    bool playing() const { return m_playing; }
    bool busy() const { return m_busy; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 lengthMs() const;
    double progress() const;
    QString timeText() const;
    bool dragging() const { return m_drag.has_value(); }
    // Whole minutes, not wrapped at 60, and two-digit seconds: 75:03.
    static QString clock(qint64 ms);
    // The plain copy's path once made; empty before.
    const QString& plainPath() const { return m_plainPath; }

    // Wires the player's events and queues the length probe when needed.
    // Called once, by QML when the row is complete; rows made in C++ call it.
    void start();

    // Plays or pauses; a copy that cannot be made or played shows "Could not
    // open this item." over `context`.
    Q_INVOKABLE void toggle(QQuickItem* context);
    // Moves to `fraction` (0..1) of the length and plays; nothing without
    // a playable copy or a length.
    Q_INVOKABLE void seek(double fraction);
    // A drag on the bar shows its place and seeks only once it ends; a
    // cancelled one does not seek.
    Q_INVOKABLE void dragTo(double fraction);
    Q_INVOKABLE void endDrag();
    Q_INVOKABLE void cancelDrag();
    // Stops playing (the owner stops the row before deleting its file).
    Q_INVOKABLE void stop();

    // Prepares the source once (calls share one pending load): true when the
    // player has its source.
    QCoro::Task<bool> _load();
    // Measures the length for `key` (run from the process-wide chain).
    QCoro::Task<> _probeLength(QString key);

    // The process-wide caches, by probe key.
    static std::optional<std::chrono::microseconds> knownLength(const QString& key);
    static bool isUnreadable(const QString& key);

    void classBegin() override { }
    void componentComplete() override { start(); }

Q_SIGNALS:
    void inputChanged();
    void stateChanged();
    // The item could not be opened for playing; the screen tells the user
    // over `context`.
    void openFailed(QQuickItem* context);
    // The load in progress settled (with or without a source).
    void loadSettled();

private:
    QCoro::Task<std::optional<std::chrono::microseconds>> _probeFromPlayer();
    QCoro::Task<> toggling(QPointer<QQuickItem> context);
    QCoro::Task<> seeking(double fraction);
    // Claims the arbiter for this row and plays from where the player is.
    void resume();
    qint64 shownPositionMs() const;
    void stopByOther();

    QString m_title;
    std::optional<std::chrono::microseconds> m_knownDuration;
    QString m_probeKey;
    QString m_playbackKind = QStringLiteral("voice");
    QMediaPlayer* m_player;
    QAudioOutput* m_audio;
    QString m_plainPath;
    enum class LoadState { none, pending, ready };
    LoadState m_loadState = LoadState::none;
    bool m_started = false;
    bool m_playing = false;
    bool m_busy = false;
    bool m_completed = false;
    qint64 m_playerDurationMs = 0;
    qint64 m_positionMs = 0;
    std::optional<std::chrono::microseconds> m_probedDuration;
    std::optional<double> m_drag;
};

} // namespace velkani
