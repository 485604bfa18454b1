#pragma once

// The finding and restoring part of the restore-backup page, behind
// RestoreBackupScreen.qml: both regions of Velkani Cloud (when a recovery
// phrase is stored) and every place but e-mail and cloud places searched at
// once, what each found listed together newest first with a sentence for
// a place that holds none, and one of them restored with its progress
// until the done view.

#include "app/backup/backup_destination.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <utility>
#include <vector>

namespace velkani {

class RestoreSearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    // [{key, label, icon, when, size}] newest first.
    Q_PROPERTY(QVariantList found READ found NOTIFY changed)
    // One sentence per place searched that had none or failed, in the order set.
    Q_PROPERTY(QStringList messages READ messages NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // 0..1, or -1 for a bar without a measure.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // Empty until a restore succeeded, then the done view's sentence.
    Q_PROPERTY(QString done READ done NOTIFY changed)
public:
    explicit RestoreSearchController(QObject* parent = nullptr);

    bool searching() const { return !m_searching.empty(); }
    QVariantList found() const;
    QStringList messages() const;
    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    const QString& status() const { return m_status; }
    const QString& error() const { return m_error; }
    const QString& done() const { return m_done; }

    Q_INVOKABLE void lookEverywhere();
    // Before the page for adding a place opens: how many places there are.
    Q_INVOKABLE void noteOwnServer();
    // Once it closed: searches, one after another, every place added
    // meanwhile but e-mail places.
    Q_INVOKABLE void lookInAdded();
    // Asks over `page`, then restores the found backup of that key.
    Q_INVOKABLE void restore(QQuickItem* page, const QString& key);
    // Imports a backup file the user picked.
    Q_INVOKABLE void fromFile(const QUrl& file);

Q_SIGNALS:
    void changed();

private:
    struct Found {
        std::shared_ptr<BackupDestination> destination;
        QString label;
        QString kind;
        RemoteBackup backup;
        QString key() const { return label + u'-' + backup.name; }
    };

    QCoro::Task<> runLookEverywhere();
    QCoro::Task<> runLookInAdded(size_t known);
    QCoro::Task<> lookIn(QString key, QString label, QString kind, std::shared_ptr<BackupDestination> destination);
    QCoro::Task<> runRestore(QPointer<QQuickItem> page, Found found);
    QCoro::Task<> runFromFile(QString path);
    // The done view for a count, else the import's sentence or `fallback`.
    void finishRestore(std::optional<qint64> count, const QString& fallback);
    void setMessage(const QString& key, std::optional<QString> message);

    // The number of places when the page for adding one opened.
    std::optional<size_t> m_placesBefore;
    std::vector<Found> m_found;
    std::set<QString> m_searching;
    std::vector<std::pair<QString, QString>> m_messages;
    bool m_busy = false;
    double m_progress = -1;
    QString m_status;
    QString m_error;
    QString m_done;
};

} // namespace velkani
