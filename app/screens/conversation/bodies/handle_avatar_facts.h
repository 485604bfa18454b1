#pragma once

// HandleAvatarFacts: the small avatar of a bubble's header rows: the initial
// of a label and, when its file is on disk, the picture of the account (or
// the user's own picture), read from the state on every notification.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// The label without its colons, trimmed: its first character upper-cased,
// or "?" when nothing is left.
QString handleInitial(const QString& label);

class HandleAvatarFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY inputsChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY inputsChanged)
    Q_PROPERTY(bool isMe READ isMe WRITE setIsMe NOTIFY inputsChanged)

    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    // Empty when no picture is known or its file is missing.
    Q_PROPERTY(QString photoPath READ photoPath NOTIFY changed)
public:
    explicit HandleAvatarFacts(QObject* parent = nullptr);

    const QString& accountId() const { return m_accountId; }
    void setAccountId(const QString& id);
    const QString& label() const { return m_label; }
    void setLabel(const QString& label);
    bool isMe() const { return m_isMe; }
    void setIsMe(bool on);

    QString initial() const { return handleInitial(m_label); }
    const QString& photoPath() const { return m_photoPath; }

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void rebuild();

    QString m_accountId;
    QString m_label;
    bool m_isMe = false;
    QString m_photoPath;
};

} // namespace velkani
