#pragma once

// The player of a call recording: asks its path provider once for a plain
// file, plays it under the "call" playback turn, and hands the path back to
// its release callback when it goes. Opened by name, the provider answers
// the page's `path` and the release disposes it only when it is a temporary
// copy in the store's temporary folder.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class TurnPlayer;

class CallVideoPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The recording's plain file when the page is opened by name.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY inputChanged)
    // The QML VideoOutput the frames go to.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY inputChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY progressChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY progressChanged)
    // The position held within 0 .. duration (0 while there is no duration).
    Q_PROPERTY(qint64 shownPosition READ shownPosition NOTIFY progressChanged)
    // Stopped within the last 200 ms: the bar offers a replay.
    Q_PROPERTY(bool ended READ ended NOTIFY progressChanged)

public:
    using PathProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using Release = std::function<void(const QString&)>;

    explicit CallVideoPlayer(QObject* parent = nullptr);
    ~CallVideoPlayer() override;

    const QString& path() const { return m_path; }
    void setPath(const QString& path);
    QObject* videoOutput() const { return m_output; }
    void setVideoOutput(QObject* output);
    // Replace the defaults (the `path` property; disposing a temporary copy).
    void setLoad(PathProvider load) { m_load = std::move(load); }
    void setRelease(Release release) { m_release = std::move(release); }

    bool failed() const { return m_failed; }
    bool ready() const;
    bool playing() const;
    qint64 position() const;
    qint64 duration() const;
    qint64 shownPosition() const;
    bool ended() const;
    // Whole minutes, not wrapped at 60, and two-digit seconds: 0:07, 75:03.
    Q_INVOKABLE static QString clock(qint64 ms);
    // The path being played; empty until the provider answered one.
    const QString& playedPath() const { return m_played; }

    // Asks the provider and starts playing; once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seek(qint64 positionMs);

Q_SIGNALS:
    void inputChanged();
    void stateChanged();
    void progressChanged();

private:
    QCoro::Task<> loading();
    void onLoaded();
    void fail();

    QString m_path;
    QPointer<QObject> m_output;
    PathProvider m_load;
    Release m_release;
    TurnPlayer* m_media;
    QString m_played;
    bool m_started = false;
    bool m_failed = false;
};

} // namespace velkani
