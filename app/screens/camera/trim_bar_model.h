#pragma once

// TrimBarModel: the trim bar under a reviewed video. It asks the host for
// ten frames of the video for its film strip, and keeps the kept range as
// fractions of the length, moved by dragging either handle and held at
// least `minGap` apart. Every move reports the range in whole milliseconds
// and where the player should show. The frame files are the bar's own: it
// deletes them when it goes or shows another video.

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class TrimBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(int lengthMs MEMBER m_lengthMs NOTIFY changed)
    // The track: the bar's width less both handles.
    Q_PROPERTY(double trackWidth MEMBER m_trackWidth NOTIFY changed)
    Q_PROPERTY(QStringList frames READ frames NOTIFY framesChanged)
    Q_PROPERTY(double start READ start NOTIFY changed)
    Q_PROPERTY(double end READ end NOTIFY changed)
public:
    static constexpr int kFrameCount = 10;

    explicit TrimBarModel(QObject* parent = nullptr);
    ~TrimBarModel() override;

    // One second of video as a fraction of the track, held to 0.02..0.5;
    // 0.05 without a length.
    static double minGapFor(int lengthMs);

    const QString& path() const { return m_path; }
    // Asks for the frames of the new path.
    void setPath(const QString& path);
    const QStringList& frames() const { return m_frames; }
    double start() const { return m_start; }
    double end() const { return m_end; }

    // A horizontal drag of `dx` pixels on the start or the end handle.
    Q_INVOKABLE void dragStart(double dx);
    Q_INVOKABLE void dragEnd(double dx);

Q_SIGNALS:
    void pathChanged();
    void changed();
    void framesChanged();
    void rangeChanged(int startMs, int endMs);
    void seekWanted(int ms);

private:
    QCoro::Task<> loadFrames(QString path);
    double track() const { return m_trackWidth > 0 ? m_trackWidth : 1; }
    int msAt(double fraction) const;
    void report(double moved);
    void dropFrames();

    QString m_path;
    int m_lengthMs = 0;
    double m_trackWidth = 1;
    QStringList m_frames;
    double m_start = 0;
    double m_end = 1;
};

} // namespace velkani
