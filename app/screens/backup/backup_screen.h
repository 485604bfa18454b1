#pragma once

// The logic of the Back-up & Restore screen, behind BackupScreen.qml: the
// status card (last and next backup, a run's progress), the plan's
// controls, the place rows with their switches, and the actions: "Back up
// now" with its summary notice, saving a sealed backup file into a chosen
// folder and handing one to the share panel. Read anew on every change of
// the state.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class BackupScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString lastLine READ lastLine NOTIFY changed)
    Q_PROPERTY(QString nextLine READ nextLine NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // 0..1, or -1 while a run has no measure yet.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool weekly READ weekly NOTIFY changed)
    Q_PROPERTY(int weekday READ weekday NOTIFY changed)
    Q_PROPERTY(bool media READ media NOTIFY changed)
    Q_PROPERTY(int keep READ keep NOTIFY changed)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    Q_PROPERTY(QString frequencyNote READ frequencyNote NOTIFY changed)
    Q_PROPERTY(QString mediaNote READ mediaNote NOTIFY changed)
    Q_PROPERTY(QString keepNote READ keepNote NOTIFY changed)
    // [{id, title, icon, line, failing, on}] in list order.
    Q_PROPERTY(QVariantList places READ places NOTIFY changed)
public:
    explicit BackupScreenController(QObject* parent = nullptr);

    const QString& lastLine() const { return m_lastLine; }
    const QString& nextLine() const { return m_nextLine; }
    bool running() const { return m_running; }
    double progress() const { return m_progress; }
    const QString& note() const { return m_note; }
    bool weekly() const { return m_weekly; }
    int weekday() const { return m_weekday; }
    bool media() const { return m_media; }
    int keep() const { return m_keep; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    QString timeLabel() const;
    const QString& frequencyNote() const { return m_frequencyNote; }
    QString mediaNote() const;
    const QString& keepNote() const { return m_keepNote; }
    const QVariantList& places() const { return m_places; }

    Q_INVOKABLE QString keepLabel(int keep) const;
    Q_INVOKABLE void setWeekly(bool weekly);
    Q_INVOKABLE void setWeekday(int weekday);
    Q_INVOKABLE void setMedia(bool media);
    Q_INVOKABLE void setKeep(int keep);
    Q_INVOKABLE void setTime(int hour, int minute);
    Q_INVOKABLE void setPlaceOn(const QString& placeId, bool on);
    // The run and its notice over `page`.
    Q_INVOKABLE void backupNow(QQuickItem* page);
    // Seals a backup file; `folderWanted` asks for the folder to save it in.
    Q_INVOKABLE void saveFile(QQuickItem* page);
    // Moves the sealed file into `folder`; an empty one cancels and leaves
    // the file in the private temporary folder.
    Q_INVOKABLE void saveInto(QQuickItem* page, const QUrl& folder);
    // Seals a backup file and hands it to the share panel.
    Q_INVOKABLE void shareFile(QQuickItem* page);

Q_SIGNALS:
    void changed();
    void folderWanted();

private:
    void rebuild();
    template <typename Change> void changePlan(Change change);
    QCoro::Task<> runBackupNow(QPointer<QQuickItem> page);
    QCoro::Task<> runSaveFile(QPointer<QQuickItem> page);
    QCoro::Task<> runShareFile(QPointer<QQuickItem> page);

    QString m_lastLine;
    QString m_nextLine;
    bool m_running = false;
    double m_progress = -1;
    QString m_note;
    bool m_weekly = false;
    int m_weekday = 7;
    bool m_media = true;
    int m_keep = 3;
    int m_hour = 3;
    int m_minute = 0;
    QString m_frequencyNote;
    QString m_keepNote;
    QVariantList m_places;
    // The sealed file waiting for its folder.
    std::optional<QString> m_sealed;
};

} // namespace velkani
