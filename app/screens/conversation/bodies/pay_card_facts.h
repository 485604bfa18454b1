#pragma once

// PayCardFacts: the payment-request card of a pay message, read from the
// state on every notification (amount, note, UPI ID, paid, my own
// request), and its "Mark as paid", which marks the request once and tells
// the requester.

#include "app/screens/conversation/bubble/message_follower.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class PayCardFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    // The message is a payment request.
    Q_PROPERTY(bool pay READ pay NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(QString amount READ amount NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString vpa READ vpa NOTIFY changed)
    Q_PROPERTY(bool paid READ paid NOTIFY changed)
public:
    explicit PayCardFacts(QObject* parent = nullptr);

    bool pay() const { return m_pay; }
    bool mine() const { return m_mine; }
    const QString& amount() const { return m_amount; }
    const QString& note() const { return m_note; }
    const QString& vpa() const { return m_vpa; }
    bool paid() const { return m_paid; }

    Q_INVOKABLE void markPaid();

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;

    bool m_pay = false;
    bool m_mine = false;
    QString m_amount;
    QString m_note;
    QString m_vpa;
    bool m_paid = false;
};

} // namespace velkani
