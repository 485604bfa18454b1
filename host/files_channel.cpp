#include "host/files_channel.h"
#include "host/channel_arguments.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

std::optional<std::int64_t> intArg(const EncodableMap& map, QStringView key)
{
    const EncodableValue* value = map.find(key);
    const std::int64_t* number = value ? value->get<std::int64_t>() : nullptr;
    return number ? std::optional(std::int64_t(std::int32_t(*number))) : std::nullopt;
}

// The picture of "copyFile" when its arguments carry a whole one.
QImage pictureArg(const EncodableValue& arguments)
{
    const EncodableMap* map = arguments.map();
    const EncodableValue* rgba = map ? map->find(u"rgba") : nullptr;
    const QByteArray* bytes = rgba ? rgba->get<QByteArray>() : nullptr;
    const std::optional<std::int64_t> w = map ? intArg(*map, u"w") : std::nullopt;
    const std::optional<std::int64_t> h = map ? intArg(*map, u"h") : std::nullopt;
    if (!bytes || !w || !h || *w <= 0 || *h <= 0 || bytes->size() < *w * *h * 4)
        return {};
    const QImage view(
        reinterpret_cast<const uchar*>(bytes->constData()), int(*w), int(*h), int(*w * 4), QImage::Format_RGBA8888);
    return view.copy();
}

bool copyFile(const EncodableValue& arguments)
{
    const QString path = textArgument(arguments, u"path");
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (path.isEmpty() || !clipboard)
        return false;
    auto* data = new QMimeData;
    const QUrl url = QUrl::fromLocalFile(path);
    data->setUrls({ url });
    // File managers of this desktop paste a copied file from this form.
    data->setData(u"x-special/gnome-copied-files"_s, "copy\n" + url.toEncoded());
    const QImage picture = pictureArg(arguments);
    if (!picture.isNull())
        data->setImageData(picture);
    clipboard->setMimeData(data);
    return true;
}

std::optional<QString> copiedFile(const QMimeData& data)
{
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url.toLocalFile();
    }
    return std::nullopt;
}

EncodableValue fileInfo(const QString& path, const QString& mime)
{
    return EncodableMap { { u"path"_s, path }, { u"mime"_s, mime }, { u"name"_s, QFileInfo(path).fileName() } };
}

EncodableValue clipboardFile()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return {};
    if (const std::optional<QString> path = copiedFile(*data))
        return fileInfo(*path, QString());
    if (!data->hasImage())
        return {};
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    const QString path = QDir::temp().filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + u"_pasted.bmp"_s);
    if (picture.isNull() || !picture.save(path, "BMP"))
        return {};
    return fileInfo(path, u"image/bmp"_s);
}

bool clipboardHasFile()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && (copiedFile(*data) || data->hasImage());
}

MethodResult answer(const MethodCall& call)
{
    if (call.method == u"open"_s) {
        const QString path = textArgument(call.arguments, u"path");
        return MethodResult::success(!path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
    }
    // This desktop has no program chooser to show: the app offers the share
    // panel instead.
    if (call.method == u"openWith"_s)
        return MethodResult::success(false);
    if (call.method == u"copyFile"_s)
        return MethodResult::success(copyFile(call.arguments));
    if (call.method == u"clipboardHasFile"_s)
        return MethodResult::success(clipboardHasFile());
    if (call.method == u"clipboardFile"_s)
        return MethodResult::success(clipboardFile());
    return MethodResult::notImplemented();
}

} // namespace

FilesChannel::FilesChannel(channels::BinaryMessenger& messenger) : m_channel(messenger, u"velkani/files"_s)
{
    m_channel.setHandler(
        [](const MethodCall& call, channels::MethodChannel::ResultCallback reply) { reply(answer(call)); });
}

FilesChannel::~FilesChannel()
{
    m_channel.setHandler({});
}

} // namespace velkani::host
