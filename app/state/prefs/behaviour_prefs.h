#pragma once

// The behaviour, privacy and notification choices of the settings screens:
// one setter per choice. Each stores the value in the state first, saves it
// under its own secure-store key, usually logs one event and notifies. The
// awaited setters hand a failed save to the caller after the value changed
// in memory, and then neither log nor notify; the old value returns at the
// next start. Setters that choose from a fixed set ignore any other value.
// Main thread only.

#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace velkani {

struct PrefsHooks;

class BehaviourPrefs {
public:
    // The hooks outlive the choices.
    explicit BehaviourPrefs(const PrefsHooks& hooks) : m_hooks(hooks) { }

    void setLowPower(bool on);
    void setShowE2eBanner(bool on);
    void setCalmMode(bool on);
    QCoro::Task<> setSafetyNudge(bool on);
    QCoro::Task<> setSafetyBlur(bool on);
    QCoro::Task<> setSendFullQuality(bool on);
    QCoro::Task<> setLinkPreviews(bool on);
    // Stores the trimmed text; only an https or loopback address becomes the
    // address the next connection dials.
    QCoro::Task<> setRelayUrl(QString url);
    // Whether the chosen relay answers its health check; false without
    // asking when the chosen address may not be dialled.
    QCoro::Task<bool> testRelay();
    QCoro::Task<> setShowNotifAvatars(bool on);
    QCoro::Task<> setShowMessagePreviews(bool on);
    QCoro::Task<> setNotifyPolicy(QString policy);
    QCoro::Task<> setQuickActions(QStringList names);
    QCoro::Task<> setDoubleTapAction(QString action);
    QCoro::Task<> setMenuItem(QString name, bool on);
    QCoro::Task<> setTestingTools(bool on);
    void markTourSeen();
    QCoro::Task<> askNotificationPermission();

    // https, or any scheme on a loopback host.
    static bool dialable(const QString& url);
    // The quick actions as saved: joined by ",", "none" for an empty list.
    static QString quickActionsText(const QStringList& names);

private:
    // Waits for a setter's save; once it succeeded, logs the change and
    // notifies while the family lives. A failed save reaches the caller.
    QCoro::Task<> logAfterSave(QCoro::Task<> save, QString cat, QString action, Json data);

    const PrefsHooks& m_hooks;
    // The address last chosen in this run; the connection's own until then.
    QString m_chosenRelay;
    const LifeToken m_life;
};

} // namespace velkani
