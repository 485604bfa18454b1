/*
 * Holds both sides of the feature negotiation: the fixed list this build sends in headers and
 * joins, and the set taken from the relay's join reply. has() is the intersection of the two, so
 * it answers false for everything until noteJoin() has stored a list, and again after reset().
 */
#include "app/net/relay/relay_protocol.h"

namespace velkani {

const QStringList& RelayProtocol::capabilities()
{
    static const QStringList caps { QStringLiteral("send_batch"), QStringLiteral("ephemeral"),
        QStringLiteral("wake_class"), QStringLiteral("routing"), QStringLiteral("lost"), QStringLiteral("board_gate"),
        QStringLiteral("presence_many"), QStringLiteral("chunked_media") };
    return caps;
}

// The version and the comma-joined list come from the same source as joinPayload(), so HTTP
// requests and socket joins announce the same features.
QByteArray RelayProtocol::header()
{
    return QByteArray::number(kVersion) + ";caps=" + capabilities().join(u',').toUtf8();
}

Json RelayProtocol::joinPayload()
{
    Json caps = Json::array();
    for (const QString& cap : capabilities())
        caps.push_back(cap.toStdString());
    return Json { { "v", kVersion }, { "caps", caps } };
}

// The set is created on first use and shared by the whole process, so a join on either socket
// replaces what has() sees for both.
QSet<QString>& RelayProtocol::relayCaps()
{
    static QSet<QString> caps;
    return caps;
}

void RelayProtocol::noteJoin(const Json& proto)
{
    if (!proto.is_object())
        return;
    const auto it = proto.find("caps");
    if (it == proto.end() || !it->is_array())
        return;
    // The new set is built aside and then swapped in whole. Entries that are not strings are
    // skipped, and an empty list does clear the relay's features.
    QSet<QString> caps;
    for (const Json& item : *it) {
        if (item.is_string())
            caps.insert(qstr(item.get<std::string>()));
    }
    relayCaps() = std::move(caps);
}

void RelayProtocol::noteHeaders(const HttpHeaders&)
{
}

bool RelayProtocol::has(const QString& capability)
{
    return capabilities().contains(capability) && relayCaps().contains(capability);
}

void RelayProtocol::reset()
{
    relayCaps().clear();
}

} // namespace velkani
