#pragma once

// The findability screen: whether people who already have the user's number
// can find this account, and by which of the numbers findable now. The
// screen only chooses; the state publishes and withdraws the beacons. In
// its first-run form it can only be left by its buttons. It closes with
// true (to the opener's RouteResult) after a save or "Not now"; going back
// reports nothing. Rebuilt from the state on every notification.

#include "app/screens/discovery/discovery_choice.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class DiscoveryScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool firstRun READ firstRun WRITE setFirstRun NOTIFY changed)
    // Where true goes when the screen closes by a button. A RouteResult.
    Q_PROPERTY(QObject* outcome READ outcome WRITE setOutcome NOTIFY changed)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // [{id, title, line, ticked, tickable}] in slot order; texts translated.
    Q_PROPERTY(QVariantList options READ optionRows NOTIFY changed)
    Q_PROPERTY(bool hasNumber READ hasNumber NOTIFY changed)
    Q_PROPERTY(QString listHeading READ listHeading NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    // This installation holds two or more accounts.
    Q_PROPERTY(bool perAccount READ perAccount NOTIFY changed)
public:
    explicit DiscoveryScreenController(QObject* parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    bool firstRun() const { return m_firstRun; }
    void setFirstRun(bool firstRun);
    QObject* outcome() const { return m_outcome; }
    void setOutcome(QObject* outcome);
    bool on() const { return m_on; }
    bool saving() const { return m_saving; }
    const QString& errorText() const { return m_error; }
    QVariantList optionRows() const;
    bool hasNumber() const;
    QString listHeading() const;
    QString primaryLabel() const;
    bool perAccount() const;

    Q_INVOKABLE void setOn(bool on);
    // Ticks or unticks the row's number; not while saving.
    Q_INVOKABLE void _toggle(const QString& id);
    // The primary button.
    Q_INVOKABLE void _save(QQuickItem* page);
    // "Not now" of the first-run form.
    Q_INVOKABLE void _skip(QQuickItem* page);
    // Going back: refused (false) in the first-run form.
    Q_INVOKABLE bool leave(QQuickItem* page);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QCoro::Task<> saveChoice(QPointer<QQuickItem> page);
    // Shows the success notice for the switch and closes with true.
    void finish(QQuickItem* page, bool notice);
    void fail(const QString& sentence);

    bool m_firstRun = false;
    QPointer<QObject> m_outcome;
    bool m_started = false;
    bool m_on = false;
    bool m_saving = false;
    QString m_error;
    QSet<QString> m_ticked;
    DiscoveryChoice::Slots m_slots;
    QList<FindableOption> m_options;
    QStringList m_own;
};

} // namespace velkani
