#pragma once

// Which notice cards the chat list shows above its search field, and what
// their buttons do: the newer-history card, the network card (by verdict),
// the notifications-off card, the restore card and the phrase nudge.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ChatsCardsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The message database was written by a newer version of the app.
    Q_PROPERTY(bool newerHistory READ newerHistory NOTIFY changed)
    // "healthy", "offline", "unreachable" or "interfered".
    Q_PROPERTY(QString netVerdict READ netVerdict NOTIFY changed)
    Q_PROPERTY(bool notifOff READ notifOff NOTIFY changed)
    // Empty when no muted channel is known.
    Q_PROPERTY(QString mutedChannel READ mutedChannel NOTIFY changed)
    Q_PROPERTY(bool restoreNotice READ restoreNotice NOTIFY changed)
    Q_PROPERTY(bool phraseNudge READ phraseNudge NOTIFY changed)
public:
    explicit ChatsCardsController(QObject* parent = nullptr);

    bool newerHistory() const { return m_newerHistory; }
    QString netVerdict() const { return m_netVerdict; }
    bool notifOff() const { return m_notifOff; }
    QString mutedChannel() const { return m_mutedChannel; }
    bool restoreNotice() const { return m_restoreNotice; }
    bool phraseNudge() const { return m_phraseNudge; }

    // The restore card's close button: gone for good once the state notifies.
    Q_INVOKABLE void dismissRestoreNotice();
    // "Open Settings": whether a settings page opened (never on this desktop).
    Q_INVOKABLE bool openNotificationSettings(const QString& mutedChannel);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> dismiss();

    bool m_newerHistory = false;
    QString m_netVerdict = QStringLiteral("healthy");
    bool m_notifOff = false;
    QString m_mutedChannel;
    bool m_restoreNotice = false;
    bool m_phraseNudge = false;
};

} // namespace velkani
