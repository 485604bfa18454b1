#pragma once

// The sheets, pickers and pages the attach flows wait on, over the window
// of `context`: each answers none (or nothing) when it was dismissed or
// the context is in no window.

#include "app/screens/conversation/attach/attach_flow.h"
#include "app/state/media/data_items.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

// Opens the route `file` of the conversation folder over the window of
// `context`; the value it closed with, invalid when dismissed or when it
// could not open.
QCoro::Task<QVariant> awaitRoute(QQuickItem* context, QString file, QVariantMap properties);

// "Folders" (the computer) or "Velkani · Data".
QCoro::Task<std::optional<PickSource>> askPickSource(QQuickItem* context, QString what, QString title);
// The system's picker for several photos and videos, or files of any type.
QCoro::Task<QList<PickedFile>> pickFilesFromComputer(QQuickItem* context, bool media);
// The same for files of the given extensions ("gif"; none: any type), one
// or `several`.
QCoro::Task<QList<PickedFile>> pickFilesOfType(QQuickItem* context, QStringList extensions, bool several);
// The picker with these properties of its dialog.
QCoro::Task<QList<PickedFile>> pickThroughDialog(QQuickItem* context, QVariantMap properties);
// The caption sheet: the trimmed text ("" sends without one), none when cancelled.
QCoro::Task<std::optional<QString>> showCaptionSheet(
    QQuickItem* context, int count, bool isVideo, std::optional<QByteArray> preview, QString initial);
// The camera screen's review of a picked video: {"path", "isVideo",
// "viewOnce"}, none when cancelled.
QCoro::Task<std::optional<QVariantMap>> showVideoReview(QQuickItem* context, QString path);
// The camera screen: the capture's map, none when cancelled.
QCoro::Task<std::optional<QVariantMap>> showCamera(QQuickItem* context);

// The pick-from-Data sheet over the offered tabs: the picked items (in
// picking order with `multi`), none when dismissed or nothing was picked.
QCoro::Task<std::optional<QList<DataItem>>> pickFromData(QQuickItem* context, AppState& state, QList<DataTab> tabs,
    std::optional<DataTab> initial = std::nullopt, std::optional<MediaKind> mediaOnly = std::nullopt,
    bool multi = true);

} // namespace velkani
