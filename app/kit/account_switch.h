#pragma once

// AccountSwitch (QML singleton): what the account switcher menu lists and
// the move into another remembered account once that account was proved.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class AccountSwitch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Restart = std::function<QCoro::Task<>()>;

    static AccountSwitch* instance();
    static AccountSwitch* create(QQmlEngine*, QJSEngine*);

    // The other accounts as {slot, label} maps, read afresh on every call.
    Q_INVOKABLE QVariantList others() const;
    // Makes `slot` the active, signed-in slot and restarts the app's root in it.
    Q_INVOKABLE void switchTo(const QString& slot);

    // How the app's root restarts; set by the root when it mounts.
    void setRestart(Restart restart) { m_restart = std::move(restart); }

private:
    AccountSwitch() = default;
    QCoro::Task<> _switch(QString slot);

    Restart m_restart;
};

} // namespace velkani
