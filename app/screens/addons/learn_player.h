#pragma once

// The learn video player: plays one verified local file under the app's
// playback arbiter (starting it stops whatever else played; a later claim
// pauses it). A tap pauses while playing, restarts after the end and
// otherwise plays on. A file the platform cannot play sets `failed`.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class TurnPlayer;

class LearnPlayerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY inputChanged)
    // The QML VideoOutput the frames go to.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY inputChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool ended READ ended NOTIFY stateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY stateChanged)
public:
    explicit LearnPlayerController(QObject* parent = nullptr);
    ~LearnPlayerController() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    QObject* videoOutput() const { return m_output; }
    void setVideoOutput(QObject* output);

    bool ready() const;
    bool failed() const { return m_failed; }
    bool playing() const;
    // Loaded, not playing, and at or past the end.
    bool ended() const;
    qint64 position() const;

    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void inputChanged();
    void stateChanged();

private:
    void load();
    void fail();

    QUrl m_source;
    QPointer<QObject> m_output;
    TurnPlayer* m_media;
    bool m_failed = false;
};

} // namespace velkani
