/*
 * Computes thumbnail boxes from a picture's proportions and lays out album tiles. The free
 * functions hold the rules and take optionals; the QML class turns zero or negative sizes into
 * "none given" and calls them. For albums it also finds the conversation and message in the loaded
 * state, and returns an empty list when either is absent.
 */
#include "app/screens/conversation/media/media_thumb_geometry.h"

#include "app/models/media_album.h"
#include "app/models/message.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QMap>

#include <algorithm>

namespace velkani {

namespace {

constexpr double kDefaultWidth = 260;
constexpr double kDefaultPhotoHeight = 200;
constexpr double kMinSide = 140;
constexpr double kMaxSide = 320;
constexpr double kMaxFreeWidth = 260;
constexpr int kAlbumTiles = 4;
constexpr double kAlbumWindowShare = 0.72;
constexpr double kAlbumMaxSide = 280;

} // namespace

QSizeF photoThumbSize(double reportedWidth, double reportedHeight, std::optional<double> width)
{
    double w = width.value_or(kDefaultWidth);
    // Sides below 1 count as unknown, which also keeps the divisions below away from zero.
    if (reportedWidth < 1 || reportedHeight < 1)
        return { w, kDefaultPhotoHeight };
    const double aspect = reportedWidth / reportedHeight;
    double h = w / aspect;
    // Without a given width, 1000 by 4000 starts at 260 by 1040; the height is cut to 320, the
    // width becomes 80 and is then raised to 140. A given width is never changed, only the height
    // is.
    if (h > kMaxSide) {
        h = kMaxSide;
        if (!width)
            w = kMaxSide * aspect;
    } else if (h < kMinSide) {
        h = kMinSide;
        if (!width)
            w = kMinSide * aspect;
    }
    // A wide 4000 by 1000 picture gets height 140 and width 560 above, and ends at 260 by 140.
    // After this clamp the box may no longer have the picture's proportions.
    if (!width)
        w = std::clamp(w, kMinSide, kMaxFreeWidth);
    return { w, h };
}

double videoThumbHeight(double width, std::optional<double> fixedHeight, double reportedWidth, double reportedHeight)
{
    if (fixedHeight)
        return *fixedHeight;
    if (reportedWidth > 0 && reportedHeight > 0)
        return std::clamp(width * reportedHeight / reportedWidth, kMinSide, kMaxSide);
    // A width of 260 gives 146.25, while 200 gives 112.5 and is raised to 140.
    return std::clamp(width * 9 / 16, kMinSide, kMaxSide);
}

QList<AlbumTile> albumTiles(const QList<Message>& present, int announced, double side)
{
    // The larger count wins, so the grid has room for items still to come and also for more than
    // were announced.
    const int n = std::max(announced, int(present.size()));
    QMap<qint64, QString> byPosition;
    // A message without an index takes position 0, and of two at the same position the later one
    // in the list stays.
    for (const Message& m : present)
        byPosition.insert(m.albumIdx().value_or(0), m.id());
    QList<AlbumTile> tiles;
    const QList<QRectF> rects = MediaAlbum::tileRects(n, side);
    for (int i = 0; i < std::min(int(rects.size()), kAlbumTiles); ++i) {
        // With n = 7 the fourth tile carries 3; with n = 4 it carries 0.
        const int overflow = i == kAlbumTiles - 1 && n > kAlbumTiles ? n - kAlbumTiles : 0;
        tiles.append({ rects[i], byPosition.value(i), overflow });
    }
    return tiles;
}

QSizeF MediaThumbGeometry::photoSize(double reportedWidth, double reportedHeight, double width) const
{
    return photoThumbSize(reportedWidth, reportedHeight, width > 0 ? std::optional(width) : std::nullopt);
}

double MediaThumbGeometry::videoHeight(
    double width, double fixedHeight, double reportedWidth, double reportedHeight) const
{
    return videoThumbHeight(
        width, fixedHeight > 0 ? std::optional(fixedHeight) : std::nullopt, reportedWidth, reportedHeight);
}

double MediaThumbGeometry::albumSide(double windowWidth) const
{
    // A window 360 wide gives 259.2; one 400 wide would give 288 and is held to 280.
    return std::min(windowWidth * kAlbumWindowShare, kAlbumMaxSide);
}

QVariantList MediaThumbGeometry::albumTiles(const QString& contactId, const QString& messageId, double side) const
{
    QVariantList out;
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    if (!conversation)
        return out;
    const auto it
        = std::ranges::find_if(conversation->messages(), [&](const Message& m) { return m.id() == messageId; });
    if (it == conversation->messages().end())
        return out;
    const QList<Message> members = MediaAlbum::membersOf(conversation->messages(), *it);
    // The namespace is spelled out because this method's own name hides the free function.
    for (const AlbumTile& tile : velkani::albumTiles(members, int(it->albumN().value_or(0)), side))
        out.append(QVariantMap { { QStringLiteral("x"), tile.rect.x() }, { QStringLiteral("y"), tile.rect.y() },
            { QStringLiteral("width"), tile.rect.width() }, { QStringLiteral("height"), tile.rect.height() },
            { QStringLiteral("messageId"), tile.messageId }, { QStringLiteral("overflow"), tile.overflow } });
    return out;
}

} // namespace velkani
