#pragma once

// The settings' three ways out of an account on this device: logging out
// (the data stays sealed here), deleting the identity on this device, and
// deleting the account at the relay and then here. Each asks first, stops
// at the first refusal or once the screen is gone, and leaves the welcome
// (or terms) page as the only route when the account is gone. A typed PIN
// lives only in the check that hands it to the state.

#include <QCoro/QCoroTask>
#include <QPointer>

class QQuickItem;

namespace velkani {

QCoro::Task<> confirmLogOut(QPointer<QQuickItem> from);
QCoro::Task<> confirmDeleteIdentity(QPointer<QQuickItem> from);
QCoro::Task<> confirmDeleteEverywhere(QPointer<QQuickItem> from);

} // namespace velkani
