#pragma once

// The safety number page's logic behind SafetyNumberScreen.qml: the number
// of one one-to-one conversation, computed once per visit when the
// conversation is given (a key that arrives later shows on the next visit),
// laid out in three lines of four groups, and the contact's verified mark,
// which follows the state and never recomputes the number. The page holds
// the window's capture protection while it lives.

#include "app/platform/screen_security.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SafetyNumberController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY contactIdChanged)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    // True until the one computation of the visit has answered.
    Q_PROPERTY(bool computing READ computing NOTIFY changed)
    // The laid-out number; empty when there is none.
    Q_PROPERTY(QString number READ number NOTIFY changed)
public:
    explicit SafetyNumberController(QObject* parent = nullptr);
    ~SafetyNumberController() override;

    QString contactId() const { return m_contactId; }
    // The first conversation given starts the computation; later ones are ignored.
    void setContactId(const QString& contactId);
    QString name() const;
    bool verified() const;
    bool computing() const { return !m_answered; }
    QString number() const { return m_number; }

    Q_INVOKABLE void setVerified(bool on);

Q_SIGNALS:
    void contactIdChanged();
    void changed();

private:
    std::optional<QString> accountId() const;
    QCoro::Task<> compute();

    std::unique_ptr<SecureScreenState> m_secure;
    QString m_contactId;
    QString m_number;
    bool m_answered = false;
};

} // namespace velkani
