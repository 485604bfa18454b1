/*
 * Builds the message texts of the relay failures whose constructors take more than a fixed word.
 * Both base types copy the text as UTF-8 into std::runtime_error for what().
 */
#include "app/net/relay/relay_exception.h"

namespace velkani {

RelayException::RelayException(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

// The base class is initialised before the member, so the text is built while the parameter still
// holds its value: "b" gives "account_moved:b", and only then is the string moved.
RelayAccountMoved::RelayAccountMoved(QString endpoint)
    : RelayException(QStringLiteral("account_moved:") + endpoint), endpoint(std::move(endpoint))
{
}

RelayNoSigningKey::RelayNoSigningKey(int status) : RelayException(QStringLiteral("login unavailable (%1)").arg(status))
{
}

// Shares its text with RelayNoSigningKey, so only the type tells the two apart.
RelayNotRegistered::RelayNotRegistered(int status)
    : RelayException(QStringLiteral("login unavailable (%1)").arg(status))
{
}

AccountGoneException::AccountGoneException()
    : RelayException(QStringLiteral("fetchBundle failed (404): {\"error\":\"account_not_found\"}"))
{
}

RelayPlainError::RelayPlainError(const QString& word, int status)
    : std::runtime_error((word + u' ' + QString::number(status)).toStdString()), m_status(status)
{
}

} // namespace velkani
