#pragma once

// The loading views of a Flash's picture and of its recording. The picture
// view asks the state for the opened bytes. The media view asks for a plain
// temporary copy, plays it once (audio holds the playback turn while it
// plays), reports position and length as the player changes and its end
// once; when it goes it stops the player, gives the turn back and hands the
// copy back, also when the copy arrives after it went.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

class QAudioOutput;
class QMediaPlayer;

namespace velkani {

class AppState;
struct StoryItem;

// The live item `id` of `author`, as the state holds it now.
std::optional<StoryItem> storyItemOf(AppState& state, const QString& author, const QString& id);

class StoryPictureLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY changed)
    Q_PROPERTY(QString storyId READ storyId WRITE setStoryId NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QByteArray bytes READ bytes NOTIFY changed)
public:
    using QObject::QObject;

    const QString& author() const { return m_author; }
    void setAuthor(const QString& author);
    const QString& storyId() const { return m_storyId; }
    // A different item asks again.
    void setStoryId(const QString& id);
    bool loading() const { return m_loading; }
    bool failed() const { return !m_loading && m_bytes.isEmpty(); }
    const QByteArray& bytes() const { return m_bytes; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load(QString id);

    QString m_author;
    QString m_storyId;
    bool m_loading = false;
    QByteArray m_bytes;
};

class StoryMediaPlayer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY inputChanged)
    Q_PROPERTY(QString storyId READ storyId WRITE setStoryId NOTIFY inputChanged)
    // A video plays into `videoOutput` and leaves the playback turn alone.
    Q_PROPERTY(bool video READ video WRITE setVideo NOTIFY inputChanged)
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY inputChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
public:
    explicit StoryMediaPlayer(QObject* parent = nullptr);
    ~StoryMediaPlayer() override;

    void classBegin() override { }
    void componentComplete() override;

    const QString& author() const { return m_author; }
    void setAuthor(const QString& author);
    const QString& storyId() const { return m_storyId; }
    void setStoryId(const QString& id);
    bool video() const { return m_video; }
    void setVideo(bool video);
    QObject* videoOutput() const { return m_output; }
    void setVideoOutput(QObject* output);
    bool failed() const { return m_failed; }
    bool ready() const { return m_ready; }
    // The plain copy it plays; empty while none.
    const QString& copyPath() const { return m_copy; }

Q_SIGNALS:
    void inputChanged();
    void stateChanged();
    // Position and/or length in ms; -1: not given.
    void tick(qint64 positionMs, qint64 totalMs);
    // Playback ran to its end; once.
    void done();

private:
    QCoro::Task<> load();
    void play(const QString& copy);
    void fail();
    void finish();

    QString m_author;
    QString m_storyId;
    bool m_video = false;
    QPointer<QObject> m_output;
    bool m_completed = false;
    QString m_copy;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    bool m_failed = false;
    bool m_ready = false;
    bool m_done = false;
};

} // namespace velkani
