/*
 * Turns a group and one change to it into the JSON message that carries its metadata. The same
 * epoch goes into the short group header and into the metadata map, and the signature covers that
 * map alone.
 */
#include "app/state/groups/group_meta_writer.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/util/canonical_json.h"

namespace velkani {

Json groupMetaMessage(const Group& group, const GroupMetaChange& change, const VelkaniIdentity* signer)
{
    // The group's stored form already writes its lists as JSON.
    const Json stored = group.toJson();
    Json meta { { "gid", group.id() }, { "e", group.epoch() }, { "name", group.name() },
        { "members", stored["members"] }, { "admins", stored["admins"] }, { "op", change.op }, { "by", change.by } };
    if (!change.handles.empty()) {
        Json handles = Json::object();
        for (const auto& [account, handle] : change.handles)
            handles[account.toStdString()] = handle;
        meta["hs"] = std::move(handles);
    }
    meta["desc"] = group.description();
    // A missing key stands for the default, here a group that has not ended.
    if (group.ended())
        meta["ended"] = true;
    if (stored.contains("pins"))
        meta["pins"] = stored["pins"];
    if (change.avatar)
        meta["av"] = *change.avatar;
    if (group.flags() != 0)
        meta["flags"] = group.flags();
    if (group.echo())
        meta["echo"] = group.echo()->toWire();
    Json message { { "grp", { { "id", group.id() }, { "e", group.epoch() } } }, { "grp_meta", meta } };
    // The map must be complete by now, as a later key would break the signature. The canonical
    // form gives the same bytes whatever order the keys were set in.
    if (signer)
        message["sig"] = base64(bytesOf(signer->sign(bytesOf(canonicalJson(meta)))));
    if (change.ownHandle && !change.ownHandle->isEmpty())
        message["h"] = *change.ownHandle;
    return message;
}

} // namespace velkani
