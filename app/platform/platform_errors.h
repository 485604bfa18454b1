#pragma once

// Failures of calls to the host's channels. Bridges catch them, log them and
// answer a neutral value; they never reach the bridges' callers.

#include <QString>

#include <stdexcept>

namespace velkani {

// The host answered the call with an error; the text carries the host's
// short error code, never its message.
class ChannelCallError : public std::runtime_error {
public:
    explicit ChannelCallError(const QString& code) : std::runtime_error("host error " + code.left(40).toStdString()) { }
};

// Nothing on the host serves the channel or the method (also the fixed
// failure of bridges to services only phone hosts offer).
class MissingHandlerError : public std::runtime_error {
public:
    MissingHandlerError() : std::runtime_error("no handler serves the call") { }
    explicit MissingHandlerError(const char* what) : std::runtime_error(what) { }
};

// The host answered with a value of an unexpected kind.
class BadAnswerError : public std::runtime_error {
public:
    BadAnswerError() : std::runtime_error("the host answered an unexpected kind of value") { }
};

} // namespace velkani
