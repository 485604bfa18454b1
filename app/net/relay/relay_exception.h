#pragma once

// The typed failures of the relay REST client. RelayException is what
// callers test for; every other class derives directly from it and adds at
// most one field. Its message is the relay client's own failure text (the
// generic form "<operation> failed (<status>): <answer body>", an error word
// or a fixed sentence), and what() returns the same text.
//
// Beside the family: RelayPlainError (a few endpoints fail with it; it is no
// RelayException, so callers catching RelayException do not catch it) and
// RelayTypeError (a success answer that lacks a required field, or an id that
// cannot go into a request path). Time-outs and network failures stay
// NetErrors.

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velkani {

class RelayException : public std::runtime_error {
public:
    explicit RelayException(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class RelayAccountMoved : public RelayException {
public:
    explicit RelayAccountMoved(QString endpoint);
    QString endpoint;
};

class RelayAccountGone : public RelayException {
public:
    RelayAccountGone() : RelayException(QStringLiteral("account_gone")) { }
};

class RelayAlreadyRegistered : public RelayException {
public:
    RelayAlreadyRegistered() : RelayException(QStringLiteral("identity already registered")) { }
};

class RelayNoSigningKey : public RelayException {
public:
    explicit RelayNoSigningKey(int status);
};

class RelayNotRegistered : public RelayException {
public:
    explicit RelayNotRegistered(int status);
};

class AccountGoneException : public RelayException {
public:
    AccountGoneException();
};

class RelayTooLarge : public RelayException {
public:
    explicit RelayTooLarge(std::optional<qint64> maxBytes)
        : RelayException(QStringLiteral("too_large")), maxBytes(maxBytes)
    {
    }
    std::optional<qint64> maxBytes;
};

class RelayOldBackupsNotYet : public RelayException {
public:
    explicit RelayOldBackupsNotYet(std::optional<QDateTime> availableAt)
        : RelayException(QStringLiteral("not_yet")), availableAt(std::move(availableAt))
    {
    }
    std::optional<QDateTime> availableAt;
};

class RelayDeviceAfterReset : public RelayException {
public:
    RelayDeviceAfterReset() : RelayException(QStringLiteral("device_after_reset")) { }
};

class RelayPinNoRecovery : public RelayException {
public:
    RelayPinNoRecovery() : RelayException(QStringLiteral("no_recovery")) { }
};

class RelayDeviceBlocked : public RelayException {
public:
    RelayDeviceBlocked() : RelayException(QStringLiteral("device_blocked")) { }
};

class RelayDeviceAuthRequired : public RelayException {
public:
    RelayDeviceAuthRequired() : RelayException(QStringLiteral("device_auth_required")) { }
};

class RelayDeviceTooNew : public RelayException {
public:
    explicit RelayDeviceTooNew(qint64 settlesIn)
        : RelayException(QStringLiteral("device_too_new")), settlesIn(settlesIn)
    {
    }
    qint64 settlesIn; // seconds
};

class RelayPinNoReset : public RelayException {
public:
    RelayPinNoReset() : RelayException(QStringLiteral("no_reset")) { }
};

class RelayPinResetNotDue : public RelayException {
public:
    explicit RelayPinResetNotDue(std::optional<QDateTime> resetDueAt)
        : RelayException(QStringLiteral("reset_not_due")), resetDueAt(std::move(resetDueAt))
    {
    }
    std::optional<QDateTime> resetDueAt;
};

class RelayPinResetStarted : public RelayException {
public:
    explicit RelayPinResetStarted(std::optional<QDateTime> resetDueAt)
        : RelayException(QStringLiteral("reset_started")), resetDueAt(std::move(resetDueAt))
    {
    }
    std::optional<QDateTime> resetDueAt;
};

class RelayPinLocked : public RelayException {
public:
    explicit RelayPinLocked(std::optional<QDateTime> until)
        : RelayException(QStringLiteral("pin_locked")), until(std::move(until))
    {
    }
    std::optional<QDateTime> until;
};

class RelayPinWrong : public RelayException {
public:
    explicit RelayPinWrong(qint64 triesLeft) : RelayException(QStringLiteral("pin_wrong")), triesLeft(triesLeft) { }
    qint64 triesLeft;
};

class RelayPinRequired : public RelayException {
public:
    RelayPinRequired() : RelayException(QStringLiteral("pin_required")) { }
};

// A failure outside the family: "devices 500", "provision 404" and the like.
class RelayPlainError : public std::runtime_error {
public:
    RelayPlainError(const QString& word, int status);
    int status() const { return m_status; }

private:
    int m_status;
};

// A success answer that lacks a required field or has it in the wrong type,
// or an id that cannot go into a request path. The text names the field only.
class RelayTypeError : public std::runtime_error {
public:
    explicit RelayTypeError(const std::string& what) : std::runtime_error(what) { }
};

} // namespace velkani
