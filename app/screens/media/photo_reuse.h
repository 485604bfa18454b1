#pragma once

// Reusing a photo seen full size: as the user's own profile picture, as the
// photo of a group the user administers, or posted as a Flash. Every notice
// shows only while the viewer that started the flow is still there.

#include "app/models/conversation.h"
#include "app/models/message.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// A photo with a file, not view-once, whose sender allowed saving and
// forwarding.
bool canUseAsAvatar(AppState& state, const Message& message);
// The groups (no Echo link, not ended) that list the user among their
// admins, in the state's list order.
QList<Conversation> avatarGroupsFor(AppState& state);

// Crops the photo to a square and makes it the user's profile picture.
QCoro::Task<> setMediaAsMyAvatar(QPointer<QQuickItem> context, AppState* state, Message message);
// The same for `group` when the user administers it, else for the group the
// user picks in the "Group Avatar" sheet; nothing without such a group.
QCoro::Task<> setMediaAsGroupAvatar(QPointer<QQuickItem> context, AppState* state, Message message, Conversation group);

// Posts a file as an image Flash; answers whether it went.
using FlashPoster = std::function<QCoro::Task<bool>(QString path)>;
// Writes the photo's bytes to "flash.jpg" in a new "flash_" folder of the
// system's temporary folder, posts it through `post` and removes the folder
// again, whether posting worked or not.
QCoro::Task<> flashMediaIt(QPointer<QQuickItem> context, AppState* state, Message message, FlashPoster post);

} // namespace velkani
