/*
 * Splits an SFTP secret into named parts, trying JSON first. Text that parses to something other
 * than an object, such as 1234, is kept unchanged as the password.
 */
#include "app/backup/place_secret.h"

#include "app/backup/lenient_json.h"

namespace velkani {

std::map<QString, QString> PlaceSecret::sftp(const std::optional<QString>& secret)
{
    std::map<QString, QString> parts;
    if (!secret || secret->isEmpty())
        return parts;
    const Json value = LenientJson::parse(secret);
    if (!value.is_object()) {
        parts[QStringLiteral("pw")] = *secret;
        return parts;
    }
    for (const auto& [key, item] : value.items())
        parts[qstr(key)] = LenientJson::textOf(item);
    return parts;
}

} // namespace velkani
