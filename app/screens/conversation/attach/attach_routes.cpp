/*
 * Opens the sheets, dialogs and camera screens that the attach flows wait on, and turns what they
 * close with into typed results. Sheets go through awaitRoute(), the computer's file picker
 * through pickThroughDialog(), and camera and review through showCameraCapture(). A dismissed
 * sheet gives none and a dismissed file dialog an empty list, so callers test for those instead of
 * catching errors.
 */
#include "app/screens/conversation/attach/attach_routes.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/screens/camera/camera_routes.h"
#include "app/screens/conversation/attach/data_picker.h"
#include "app/screens/media/picker_folder.h"

#include <QFileInfo>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kFolder = u"qrc:/qt/qml/Velkani/Screens/conversation/"_s;

} // namespace

// Gives back whatever value the page closed with, untyped. Each caller has to check it, since a
// dismissed page may close with something else than its usual answer.
QCoro::Task<QVariant> awaitRoute(QQuickItem* context, QString file, QVariantMap properties)
{
    auto closing = routeClosed(velkani::openRoute(context, QUrl(kFolder + file), std::move(properties)));
    const QVariant value = co_await std::move(closing);
    co_return value;
}

QCoro::Task<std::optional<PickSource>> askPickSource(QQuickItem* context, QString what, QString title)
{
    auto asking = awaitRoute(context, u"PickSourceSheet.qml"_s, { { u"what"_s, what }, { u"title"_s, title } });
    const QVariant choice = co_await std::move(asking);
    if (choice.toString() == u"device")
        co_return PickSource::device;
    if (choice.toString() == u"data")
        co_return PickSource::data;
    // Any other value, as from a dismissed sheet, counts as no choice.
    co_return std::nullopt;
}

QCoro::Task<QList<PickedFile>> pickFilesFromComputer(QQuickItem* context, bool media)
{
    return pickThroughDialog(context, { { u"media"_s, media } });
}

QCoro::Task<QList<PickedFile>> pickFilesOfType(QQuickItem* context, QStringList extensions, bool several)
{
    return pickThroughDialog(
        context, { { u"media"_s, false }, { u"extensions"_s, extensions }, { u"several"_s, several } });
}

QCoro::Task<QList<PickedFile>> pickThroughDialog(QQuickItem* context, QVariantMap properties)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    // The dialog needs a QML engine to be built and a window to belong to. Without either the
    // result is the same empty list as for a cancelled pick.
    if (!engine || !context->window())
        co_return {};
    QQmlComponent component(engine, QUrl(kFolder + u"AttachFileDialog.qml"_s));
    properties.insert(u"parentWindow"_s, QVariant::fromValue<QObject*>(context->window()));
    properties.insert(u"currentFolder"_s, pickerStartFolder());
    QObject* dialog = component.createWithInitialProperties(properties);
    if (!dialog)
        co_return {};
    // The window becomes the owner, so the dialog is destroyed with it if it closes during the
    // wait. Otherwise deleteLater() below removes the dialog.
    dialog->setParent(context->window());
    QMetaObject::invokeMethod(dialog, "open");
    auto closing = routeClosed(dialog);
    const QVariant chosen = co_await std::move(closing);
    dialog->deleteLater();
    // The dialog's list of addresses, or the same wrapped for JavaScript.
    const QVariant plain
        = chosen.metaType() == QMetaType::fromType<QJSValue>() ? chosen.value<QJSValue>().toVariant() : chosen;
    // If the value does not convert to a list of URLs as a whole, its entries are converted one by
    // one.
    QList<QUrl> urls = plain.value<QList<QUrl>>();
    if (urls.isEmpty())
        for (const QVariant& entry : plain.toList())
            urls.append(entry.toUrl());
    QList<PickedFile> files;
    for (const QUrl& url : urls) {
        // Addresses that are not local files are left out, since the flows read by path. No type
        // is set, so callers tell videos and GIFs by name or content.
        if (url.isLocalFile())
            files.append(PickedFile { url.toLocalFile(), QFileInfo(url.toLocalFile()).fileName(), std::nullopt });
    }
    co_return files;
}

QCoro::Task<std::optional<QString>> showCaptionSheet(
    QQuickItem* context, int count, bool isVideo, std::optional<QByteArray> preview, QString initial)
{
    auto asking = awaitRoute(context, u"CaptionSheet.qml"_s,
        { { u"count"_s, count }, { u"isVideo"_s, isVideo },
            { u"previewUrl"_s,
                preview ? u"data:image;base64,"_s + QString::fromLatin1(preview->toBase64()) : QString() },
            { u"initial"_s, initial } });
    const QVariant text = co_await std::move(asking);
    // A string means the sheet was confirmed, even an empty one; anything else is a cancel.
    // Trimming turns a caption of blanks into "", which the caller sends as no caption.
    if (text.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return text.toString().trimmed();
}

QCoro::Task<std::optional<QVariantMap>> showVideoReview(QQuickItem* context, QString path)
{
    return showCameraCapture(context, { false, {}, std::move(path) });
}

QCoro::Task<std::optional<QVariantMap>> showCamera(QQuickItem* context)
{
    return showCameraCapture(context, {});
}

QCoro::Task<std::optional<QList<DataItem>>> pickFromData(QQuickItem* context, AppState& state, QList<DataTab> tabs,
    std::optional<DataTab> initial, std::optional<MediaKind> mediaOnly, bool multi)
{
    // The sheet gets a bare pointer, and this coroutine owns the picker. It has to live through
    // the wait, because the picks are read from it after the sheet has closed.
    auto picker = std::make_unique<DataPicker>(state, std::move(tabs), initial, mediaOnly, multi);
    auto asking = awaitRoute(context, u"DataPickerSheet.qml"_s, { { u"picker"_s, QVariant::fromValue(picker.get()) } });
    const QVariant used = co_await std::move(asking);
    // Picks count when the sheet closed with true. Closing it otherwise, or with nothing picked,
    // gives none, so a returned list is never empty.
    if (used != QVariant(true) || picker->picked().isEmpty())
        co_return std::nullopt;
    co_return picker->picked();
}

} // namespace velkani
