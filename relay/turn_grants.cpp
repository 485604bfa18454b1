/*
 * Builds an account's TURN answer by signing a username that carries its own expiry, so no grant
 * has to be stored. Settings are read on each call, so a changed secret or lifetime shows in the
 * next answer.
 */
#include "relay/turn_grants.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace velkani::relay {

TurnGrants::TurnGrants(TurnSettings settings, std::function<qint64()> nowMs)
    : settings(std::move(settings)), m_nowMs(std::move(nowMs))
{
    if (!m_nowMs)
        m_nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString TurnGrants::credentialFor(const QByteArray& secret, const QString& username)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(username.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
}

std::optional<Json> TurnGrants::answerFor(const QString& account) const
{
    if (settings.secret.isEmpty() || settings.uris.isEmpty())
        return std::nullopt;
    // Whole seconds first: at 1000500 ms with a ttl of 3600 the username starts with 4600.
    const QString username = QString::number(m_nowMs() / 1000 + settings.ttlS) + u':' + account;
    Json urls = Json::array();
    for (const QString& uri : settings.uris)
        urls.push_back(uri.toStdString());
    const Json server { { "urls", std::move(urls) }, { "username", username.toStdString() },
        { "credential", credentialFor(settings.secret, username).toStdString() } };
    return Json { { "servers", Json::array({ server }) }, { "ttl", settings.ttlS } };
}

} // namespace velkani::relay
