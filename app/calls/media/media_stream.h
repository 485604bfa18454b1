#pragma once

// Tracks and streams of the media engine. A track is one source of audio or
// video, local (microphone, camera, screen) or received; a stream groups
// tracks under one id, as streams are announced in session descriptions.
// Main thread only: engines deliver every signal there.

#include <QObject>
#include <QString>
#include <QVideoFrame>

#include <memory>
#include <vector>

namespace velkani {

class MediaStreamTrack : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString id() const = 0;
    // "audio" or "video".
    virtual QString kind() const = 0;
    virtual QString label() const = 0;
    virtual bool enabled() const = 0;
    // A disabled track sends silence or black frames; it stays negotiated.
    virtual void setEnabled(bool enabled) = 0;
    // Releases the source for good; the track then counts as ended.
    virtual void stop() = 0;
    virtual bool ended() const = 0;

Q_SIGNALS:
    // A video frame of this track, with its clockwise rotation in degrees.
    void frame(const QVideoFrame& frame, int rotation);
    void endedChanged();
};

using TrackPtr = std::shared_ptr<MediaStreamTrack>;

class MediaStream {
public:
    explicit MediaStream(QString id) : m_id(std::move(id)) { }

    QString id() const { return m_id; }
    const std::vector<TrackPtr>& tracks() const { return m_tracks; }
    std::vector<TrackPtr> audioTracks() const { return tracksOfKind(QStringLiteral("audio")); }
    std::vector<TrackPtr> videoTracks() const { return tracksOfKind(QStringLiteral("video")); }

    // A track already in the stream is not added twice.
    void addTrack(TrackPtr track);
    void removeTrack(const TrackPtr& track);
    // Stops every track and empties the stream.
    void dispose();

private:
    std::vector<TrackPtr> tracksOfKind(const QString& kind) const;

    QString m_id;
    std::vector<TrackPtr> m_tracks;
};

using StreamPtr = std::shared_ptr<MediaStream>;

} // namespace velkani
