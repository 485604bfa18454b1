#pragma once

// A face reaction drawn for sharing as a picture: the installed pack the
// reference names, its template's first frame with the named character's
// face (or the template's own character), rendered to a 512-pixel PNG.

#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_pack.h"
#include "app/expressive/mm_ref.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The installed reaction pack of that id (its manifest in the stickers
// folder); none when it is not installed or does not read.
std::optional<MmPack> installedReactionPack(const QString& id);
// The PNG of the reaction; none when its pack or template is not on this
// device. A pack picture that does not decode throws.
QCoro::Task<std::optional<QByteArray>> reactionPng(MmAssets& assets, MmRef ref);

} // namespace velkani
