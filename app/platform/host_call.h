#pragma once

// The common way bridges call the host and read its loosely typed answers.

#include "channels/method_channel.h"

#include <QString>

#include <optional>

namespace velkani {

// Throws MissingHandlerError for a not-implemented answer and
// ChannelCallError for an error answer; nothing for a success.
void throwIfFailed(const channels::MethodResult& result);

// Calls `method` and answers the success value, or throws as above.
// `channel` must outlive the call.
QCoro::Task<channels::EncodableValue> callHost(
    channels::MethodChannel& channel, QString method, channels::EncodableValue arguments = {});

// The text form of any channel value: texts unchanged, numbers and booleans
// written out, "null" for none; lists and maps as "[a, b]" and "{k: v}".
QString textOf(const channels::EncodableValue& value);

// The value of an integer or a real; none for anything else.
std::optional<double> numberOf(const channels::EncodableValue& value);

} // namespace velkani
