/*
 * Builds a picker's list by walking each loaded conversation, dropping messages that fail the tab
 * or permission tests, and sorting the rest by time. The result holds its own DataItem values and
 * is computed afresh on each call.
 */
#include "app/state/media/data_items.h"

#include "app/state/media/media_hooks.h"
#include "app/state/media/media_permissions.h"

#include <QFileInfo>

#include <algorithm>

namespace velkani {

namespace {

bool tabWants(DataTab tab, const std::optional<MediaKind>& only, MediaKind kind)
{
    switch (tab) {
    case DataTab::media:
        // Without `only` the tab takes images and videos; with `only` set to video, an image fails
        // the comparison. The other tabs ignore `only`.
        return only ? kind == *only : (kind == MediaKind::image || kind == MediaKind::video);
    case DataTab::voice:
        return kind == MediaKind::voice;
    case DataTab::docs:
        return kind == MediaKind::file;
    }
    return false;
}

} // namespace

QList<DataItem> dataItems(
    const MediaSources& sources, const MediaPermissions& permissions, DataTab tab, std::optional<MediaKind> only)
{
    QList<DataItem> items;
    for (const Conversation& conversation : sources.conversationList()) {
        if (conversation.contact().demo())
            continue;
        for (const Message& m : conversation.messages()) {
            // The path is tested for presence here because the checks below dereference it.
            if (!tabWants(tab, only, m.mediaKind()) || m.deleted() || m.viewOnce() || m.mediaGone() || !m.mediaPath())
                continue;
            // Only what its sender lets the user pass on and keep.
            if (!sources.canForward(m) || !permissions.isSavable(m) || !QFileInfo::exists(*m.mediaPath()))
                continue;
            items.append(DataItem { conversation, m });
        }
    }
    // Newest first; messages with equal times keep the order in which the conversations were
    // walked.
    std::stable_sort(
        items.begin(), items.end(), [](const DataItem& a, const DataItem& b) { return a.message.t() > b.message.t(); });
    return items;
}

} // namespace velkani
