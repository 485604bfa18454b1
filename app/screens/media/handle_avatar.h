#pragma once

// Opening a chat's photo full size: the group's photo for a group, else the
// partner's profile photo, kept only while its file exists. Only a one-to-one
// partner with an account id and a photo, who is neither the official
// account nor a pending contact request, gets the avatar actions, and only
// then is the partner told that the photo was viewed.

#include "app/screens/media/avatar_actions.h"
#include "app/screens/media/profile_pic_viewer.h"

#include <QColor>

#include <optional>

class QQuickItem;

namespace velkani {

class AppState;
class Conversation;

struct HandleAvatarView {
    ProfilePicView view;
    bool actions = false;
};

// What the viewer of `conversation` shows; the ring is the palette's accent
// colour when none is given.
HandleAvatarView handleAvatarFacts(
    const AppState& state, const Conversation& conversation, std::optional<QColor> ring = std::nullopt);

// The user's own photo while its file exists, else `initials`; labelled
// ":" and the own handle, or "You" without one. It never has actions.
ProfilePicView ownAvatarView(const AppState& state, const QString& initials);

// Opens the viewer of `conversation` over the window of `context`; "Reply
// to photo" calls `reply`.
void openHandleAvatar(QQuickItem* context, AppState& state, const Conversation& conversation, PhotoReply reply,
    std::optional<QColor> ring = std::nullopt);

} // namespace velkani
