#pragma once

// The Records view of the Calls tab: the recordings the tab's search keeps
// and the call notes of no recording, newest first, and every recording's
// tools (play, notes, transcript, translation, summary, rename, share,
// delete). Transcripts wait for the speech-model check first. A recording
// kept in Velkani only is played and transcribed here but never shared.
// CallRecordsList.qml and CallRecordingRow.qml draw it.

#include "app/util/json.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class CallRecordsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* page MEMBER m_page NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // [{kind: "rec" or "note", ts, ...}] newest first (see the source).
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool transcribing READ transcribing NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
public:
    explicit CallRecordsController(QObject* parent = nullptr);
    ~CallRecordsController() override;

    void classBegin() override { }
    void componentComplete() override;

    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    const QVariantList& items() const { return m_items; }
    bool transcribing() const { return m_transcribing; }
    bool empty() const { return m_items.isEmpty() && !m_transcribing; }

    // The player of an audio recording, owned by `owner`.
    Q_INVOKABLE QObject* audioRow(QQuickItem* owner, const QString& key);
    // Runs an options menu entry ("rename", "notes", "transcript", …).
    Q_INVOKABLE void pick(const QString& key, const QString& value);
    // The action icons.
    Q_INVOKABLE void notes(const QString& key) { pick(key, QStringLiteral("notes")); }
    Q_INVOKABLE void transcript(const QString& key) { pick(key, QStringLiteral("transcript")); }
    Q_INVOKABLE void summary(const QString& key) { pick(key, QStringLiteral("summary")); }
    // Makes a plain copy and asks the view to play it (videoReady).
    Q_INVOKABLE void playVideo(const QString& key);
    Q_INVOKABLE void releaseCopy(const QString& path);
    // The video player's share action; refused for a record-only recording.
    Q_INVOKABLE void share(const QString& key);
    // Opens an unattached note's text.
    Q_INVOKABLE void openNote(const QString& noteKey);

Q_SIGNALS:
    void changed();
    // A video recording's plain copy is ready to play; `shareable` says
    // whether its player offers Share.
    void videoReady(const QString& key, const QString& title, const QString& path, bool shareable);
    // The note editor is to open with these values.
    void editNote(const QVariantMap& note);

private:
    AppState* state();
    void rebuild();
    std::optional<Json> entryOf(const QString& key);
    QString whoOf(const QString& key);
    QCoro::Task<> runPick(QString key, QString value);
    // A plain copy of the recording while this list is there, else none.
    QCoro::Task<std::optional<QString>> plainCopy(QString key, bool exportCopy);
    QCoro::Task<> runShare(QString key);
    QCoro::Task<> runVideo(QString key);
    QCoro::Task<> runTranscribe(QString key);
    QCoro::Task<> runSummary(QString key);
    QCoro::Task<> openTranscript(QString transcriptKey, QString heading, QString key);
    QCoro::Task<> runNotes(QString key);
    QCoro::Task<> runRename(QString key);
    QCoro::Task<> runRenameTranscript(QString key);
    QCoro::Task<> runDeleteTranscript(QString key);
    QCoro::Task<> runDelete(QString key);
    // The transcript of `key`, made first when there is none; none when
    // it could not be (the user was told).
    QCoro::Task<std::optional<QString>> madeTranscript(QString key, QString notice);

    QPointer<QQuickItem> m_page;
    QString m_search;
    QVariantList m_items;
    bool m_transcribing = false;
    bool m_complete = false;
};

} // namespace velkani
