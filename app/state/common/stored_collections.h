#pragma once

// The id sets and per-peer maps the settings load restores beside the
// key maps of stored_maps.h: conversation organisation, profiles and what
// is known of peers' devices. A set is a JSON list of ids; a map a JSON object.

#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <map>

namespace velkani {

struct StoredCollections {
    // Peer key material and sealing.
    QSet<QString> peerPqPinned;
    QSet<QString> sealedAnnouncedTo;
    QSet<QString> muted;
    QSet<QString> echoOptOut;
    // Conversation organisation.
    QSet<QString> legacyNoSave;
    QSet<QString> requests;
    QSet<QString> verified;
    QSet<QString> blocked;
    QSet<QString> keepOriginals;
    QSet<QString> peersKeepOriginals;
    QSet<QString> archived;
    QSet<QString> faceAudience;
    QSet<QString> protectedByMe;
    QSet<QString> protectedByPeer;
    QSet<QString> renamedContacts;
    // Profiles and lists.
    QSet<QString> starred;
    std::map<QString, Json> stickerPacks;
    std::map<QString, Json> circles;
    std::map<QString, QString> circleOf;
    std::map<QString, qint64> pfpViews;
    std::map<QString, QString> peerCallerTunes;
    std::map<QString, QString> peerStatuses;
    std::map<QString, QString> peerAvatars;
    std::map<QString, QString> peerFaceCards;
    // Peers and their devices.
    std::map<QString, QString> peerHandles;
    std::map<QString, Json> peerDevices;
    std::map<QString, Json> peerSignedDevices;
    std::map<QString, Json> peerDeviceSpk;
};

} // namespace velkani
