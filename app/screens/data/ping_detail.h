#pragma once

// The detail sheet of one Ping, opened from its card: what to do, when,
// where it was set (the chat, or the quote alone once the chat is gone) and
// the actions Mark done / Not done yet, Edit and Delete. The content is read
// once when the sheet opens; every action closes the sheet first and only
// then acts, so the sheet never shows a stale result.

#include "app/models/ping.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PingDetail : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set once by the sheet; the rows below are read from the state then.
    Q_PROPERTY(QString pingId READ pingId WRITE setPingId NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    // The action as typed, or "—".
    Q_PROPERTY(QString action READ action NOTIFY changed)
    // "Today, 9:05 AM · in 2 h", or "… · Done".
    Q_PROPERTY(QString when READ when NOTIFY changed)
    // The third row: "chat" or "focus" (tappable, the chat still exists),
    // "quote" (the chat is gone, the quote alone), or empty for no row.
    Q_PROPERTY(QString place READ place NOTIFY changed)
    // The chat's display name and the quote in typographic marks, on two lines.
    Q_PROPERTY(QString placeText READ placeText NOTIFY changed)
public:
    using QObject::QObject;

    const QString& pingId() const { return m_pingId; }
    void setPingId(const QString& id);
    bool done() const { return m_done; }
    const QString& action() const { return m_action; }
    const QString& when() const { return m_when; }
    const QString& place() const { return m_place; }
    const QString& placeText() const { return m_placeText; }

Q_SIGNALS:
    void changed();

private:
    QString m_pingId;
    bool m_done = false;
    QString m_action;
    QString m_when;
    QString m_place;
    QString m_placeText;
};

// The card's title and the sheet's: the name, or "Ping" when it has none.
QString pingTitle(const Ping& ping);

// Opens the detail sheet of `ping` over `from` and, once it has closed, does
// what was chosen: "open" calls `open` with the Ping, Mark done / Not done
// yet flips its done mark, Edit opens the Ping editor on it, and Delete asks
// first and deletes only when confirmed.
QCoro::Task<> showPingDetail(QPointer<QQuickItem> from, Ping ping, std::function<void(const Ping&)> open);

} // namespace velkani
