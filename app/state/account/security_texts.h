#pragma once

// The sentences of account control: what the user reads for a relay refusal,
// the title and line of each security notice the relay keeps, and which
// notices need the person's attention. Times read "at hh:mm on d/m/yyyy" in
// local time, or "later" when none is given.

#include "app/util/json.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace velkani {

// The user's sentence for a relay refusal; none for any other failure.
std::optional<QString> accountControlSentence(const std::exception& error);
QString whenSentence(const std::optional<QDateTime>& time);

QString securityNoticeTitle(const Json& notice);
QString securityNoticeLine(const Json& notice);
// Whether the notice asks for an alert: not this device's own joining, not
// this device's own PIN change within 300 s of `pinChangeSentAt`, not a
// fast-lane lost report made from one of the account's devices.
bool needsPerson(const Json& notice, const std::optional<QString>& myDeviceId,
    const std::optional<QDateTime>& pinChangeSentAt, const QDateTime& now);

} // namespace velkani
