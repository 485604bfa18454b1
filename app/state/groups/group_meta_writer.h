#pragma once

// The group-metadata message a member sends after changing a group: the
// group's id and epoch in "grp", its metadata in "grp_meta" (carrying the id
// and epoch inside too, so the signature binds them), and the Ed25519
// signature of the member over the metadata's canonical JSON in "sig".

#include "app/models/group.h"
#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>

namespace velkani {

class VelkaniIdentity;

struct GroupMetaChange {
    // One of the operations of the metadata ("create", "add", "rename", ...).
    QString op;
    // The member who made the change and signs it.
    QString by;
    // Handles of members, where known.
    std::map<QString, QString> handles;
    // The group photo reference {"blobId", "key", ...}.
    std::optional<Json> avatar;
    // The sender's own handle.
    std::optional<QString> ownHandle;
};

// Optional members only when they carry something; without a signer no "sig".
Json groupMetaMessage(const Group& group, const GroupMetaChange& change, const VelkaniIdentity* signer);

} // namespace velkani
