/*
 * Answers a passkey request on this host with an exception, delivered when the caller awaits the
 * task.
 */
#include "app/platform/phone_services.h"

#include "app/platform/platform_errors.h"

namespace velkani {

QCoro::Task<PasskeyResult> PasskeyBridge::assertion(QByteArray, QByteArray, std::optional<QStringList>)
{
    throw MissingHandlerError("velkani/passkey is iOS/Android-only");
    // Never reached, but it makes this function a coroutine.
    co_return {};
}

} // namespace velkani
