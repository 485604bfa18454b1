#pragma once

// The profile photo viewer: one contact's, group's or the user's own photo
// full size over the window, fading in over black in 200 ms; without a
// photo the initials 220 px across on the ring colour. The label stands at
// the top with a close button; the actions, when given, at the bottom. A
// tap anywhere outside the actions closes it.

#include "app/screens/media/avatar_actions.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

class QQuickItem;

namespace velkani {

struct ProfilePicView {
    // A photo file that exists; none draws the initials.
    std::optional<QString> photoPath;
    QString initials;
    QString label;
    QColor ring;
    bool group = false;
    bool focus = false;
    bool official = false;
};

// Opens the viewer over the window of `context` (nothing when it is in no
// window); the viewer owns the actions.
void openProfilePicViewer(QQuickItem* context, const ProfilePicView& view, std::unique_ptr<AvatarActions> actions);

} // namespace velkani
