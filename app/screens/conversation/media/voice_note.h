#pragma once

// The card that plays a voice note inside its bubble. It plays a plain
// temporary copy of the sealed note with a player of its own, prepared once
// the note is here, and deletes the copy when it goes (also one that
// finished after it went). Only one note, video or call plays at a time: the
// card takes its turn through the playback arbiter and keeps its place when
// another player takes it. A note gone at the relay is fetched again on a
// retry, and the card follows the state so it turns into the player once
// the note arrives.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

class QAudioOutput;
class QMediaPlayer;

namespace velkani {

class VoiceNotePlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputChanged)
    // The message is a voice note (nothing else is ever prepared).
    Q_PROPERTY(bool voice READ voice NOTIFY inputChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY inputChanged)
    Q_PROPERTY(bool gone READ gone NOTIFY inputChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY stateChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY stateChanged)
    // Played part, 0..1 (0 while the length is unknown).
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    // "Unavailable · tap to retry", "Voice note" or the time, translated.
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)

public:
    explicit VoiceNotePlayer(QObject* parent = nullptr);
    ~VoiceNotePlayer() override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    bool voice() const;
    bool hasFile() const;
    bool gone() const;
    bool playing() const { return m_playing; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    double progress() const;
    QString statusText() const;
    // The plain copy being played; empty while none.
    const QString& copyPath() const { return m_copy; }

    // Whole minutes, ":" and two-digit seconds, no hours: 3725 gives "62:05".
    static QString formatDuration(qint64 seconds);

    Q_INVOKABLE void toggle();
    // Fetches a gone note again; nothing while a fetch runs or when not gone.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void inputChanged();
    void stateChanged();

private:
    // Tells the card when the note arrived or went, and prepares it once here.
    void follow();
    QCoro::Task<> fetchAgain();
    void ensurePlayer();
    QCoro::Task<bool> prepare();
    QCoro::Task<> toggling();
    void stopByOther();

    QString m_contactId;
    QString m_messageId;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QString m_copy;
    bool m_loading = false;
    bool m_fetching = false;
    bool m_hadFile = false;
    bool m_wasGone = false;
    bool m_prepared = false;
    bool m_playing = false;
    bool m_completed = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
};

} // namespace velkani
