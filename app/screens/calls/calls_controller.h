#pragma once

// The Calls tab's state: the view (Logs or Records), the bucket chip and
// the search both views share, the log's rows with their counts, the
// spotlight that lights a missed caller's newest entry for 3 s, and the
// tab's actions (call back, remove, clear, export). CallsScreen.qml draws
// it; the Records view's rows are CallRecordsController's.

#include "app/models/call_log_entry.h"
#include "app/util/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class CallsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The screen, for dialogs and the share panel.
    Q_PROPERTY(QQuickItem* page MEMBER m_page NOTIFY changed)
    Q_PROPERTY(int bucket READ bucket WRITE setBucket NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // False: Logs; true: Records.
    Q_PROPERTY(bool records READ records WRITE setRecords NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString exportLabel READ exportLabel NOTIFY changed)
    // The menu offers "Clear call history".
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)
    Q_PROPERTY(bool logEmpty READ logEmpty NOTIFY changed)
    // [{label, icon, count}] in chip order; the counts follow the search.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // One map per shown entry (see rowOf in the source).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "No calls match." or "No calls here yet." when no entry is shown.
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    // The lit entry's peer, "|" and time; empty when none is lit.
    Q_PROPERTY(QString spotlightKey READ spotlightKey NOTIFY changed)
public:
    // How long a spotlight stays lit.
    static constexpr std::chrono::milliseconds kSpotlightFor { 3000 };
    // The height of one log row, which the spotlight scrolls by.
    static constexpr int kRowHeight = 74;

    explicit CallsController(QObject* parent = nullptr);
    ~CallsController() override;

    void classBegin() override { }
    void componentComplete() override;

    int bucket() const { return m_bucket; }
    void setBucket(int bucket);
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    bool records() const { return m_records; }
    void setRecords(bool records);
    QString title() const;
    QString exportLabel() const;
    bool canClear() const { return !m_records && !m_logEmpty; }
    bool logEmpty() const { return m_logEmpty; }
    const QVariantList& chips() const { return m_chips; }
    const QVariantList& rows() const { return m_rows; }
    const QString& emptyLine() const { return m_emptyLine; }
    const QString& spotlightKey() const { return m_spotlightKey; }

    // A tap on a row's avatar or name: a group's chat opens, a person is
    // called back (by video after a video call).
    Q_INVOKABLE void openPeer(int row);
    // Asks, then removes the row's entry from the log.
    Q_INVOKABLE void removeEntry(int row);
    // Asks, then clears the whole log.
    Q_INVOKABLE void confirmClear();
    // The shown view's export.
    Q_INVOKABLE void exportShown();

    // The display label of the entry's chat, empty when there is none.
    QString _nameOf(const CallLogEntry& entry);

Q_SIGNALS:
    void changed();
    // The log list is to scroll to `y` (clamped by the view).
    void scrollTo(qreal y);

private:
    AppState* state();
    void rebuild();
    void takeSpotlight(const std::vector<CallLogEntry>& log);
    std::optional<CallLogEntry> entryAt(int row) const;
    QCoro::Task<> runRemove(CallLogEntry entry);
    QCoro::Task<> runClear();

    QPointer<QQuickItem> m_page;
    int m_bucket = 0;
    QString m_search;
    bool m_records = false;
    bool m_complete = false;
    bool m_building = false;
    bool m_logEmpty = true;
    QVariantList m_chips;
    QVariantList m_rows;
    std::vector<CallLogEntry> m_shown;
    QString m_emptyLine;
    QString m_spotlightKey;
    std::unique_ptr<ScheduledCall> m_spotlightTimer;
    std::optional<QString> m_pendingSpotlight;
};

} // namespace velkani
