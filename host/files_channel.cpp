#include "host/files_channel.h"

#include "host/channel_arguments.h"
#include "host/private_temp.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

// Pictures with more pixels than this are not put on the clipboard (a
// quarter of a gigabyte of pixels); the file goes alone.
constexpr qint64 kMaxClipboardPixels = qint64(1) << 26;
// Bytes of a file's start read to tell a program or script.
constexpr qint64 kMagicBytes = 16;
// Bounds the portal's answer to an "open with" request.
constexpr int kPortalCallLimitMs = 5000;

// The low 32 bits of an integer argument, as a signed number.
std::optional<qint64> intArg(const EncodableValue& arguments, QStringView key)
{
    const std::optional<std::int64_t> number = integerArgument(arguments, key);
    return number ? std::optional(qint64(std::int32_t(*number))) : std::nullopt;
}

// The picture of "copyFile" when its arguments carry a whole one of a size
// the clipboard takes.
QImage pictureArg(const EncodableValue& arguments)
{
    const EncodableMap* map = arguments.map();
    const EncodableValue* rgba = map ? map->find(u"rgba") : nullptr;
    const QByteArray* bytes = rgba ? rgba->get<QByteArray>() : nullptr;
    const std::optional<qint64> w = intArg(arguments, u"w");
    const std::optional<qint64> h = intArg(arguments, u"h");
    if (!bytes || !w || !h || *w <= 0 || *h <= 0 || *w * *h > kMaxClipboardPixels || bytes->size() < *w * *h * 4)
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

// A pasted picture as a BMP file of its own in the private folder; none, and
// nothing left behind, when it cannot be written whole.
std::optional<QString> savePasted(const QImage& picture)
{
    const std::optional<QString> path = createPrivateTempFile(QString(), u"_pasted.bmp"_s);
    if (!path)
        return std::nullopt;
    if (picture.isNull() || !picture.save(*path, "BMP")) {
        QFile::remove(*path);
        return std::nullopt;
    }
    return path;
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
    const std::optional<QString> path = savePasted(qvariant_cast<QImage>(data->imageData()));
    return path ? fileInfo(*path, u"image/bmp"_s) : EncodableValue();
}

bool clipboardHasFile()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && (copiedFile(*data) || data->hasImage());
}

// Opens the file in the user's program for its type (xdg-open on this
// desktop, the portal in a sandbox).
bool openFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile() || FilesChannel::wouldRun(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The window name the desktop portal places its dialog over.
QString portalParent(QWindow* window)
{
    if (!window || QGuiApplication::platformName() != u"xcb"_s)
        return QString();
    return u"x11:"_s + QString::number(window->winId(), 16);
}

// Asks the desktop portal for its chooser of the program to open the file
// with; true when the portal took the request.
bool openWith(const QString& path, QWindow* window)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QDBusUnixFileDescriptor file(fd);
    ::close(fd);
    QDBusMessage request = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s,
        u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.OpenURI"_s, u"OpenFile"_s);
    request << portalParent(window) << QVariant::fromValue(file)
            << QVariantMap { { u"ask"_s, true }, { u"writable"_s, false } };
    const QDBusMessage reply = QDBusConnection::sessionBus().call(request, QDBus::Block, kPortalCallLimitMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

FilesChannel::FilesChannel(channels::BinaryMessenger& messenger, ViewWindow viewWindow)
    : m_channel(messenger, u"velkani/files"_s), m_viewWindow(std::move(viewWindow))
{
    m_channel.setHandler(
        [this](const MethodCall& call, channels::MethodChannel::ResultCallback reply) { reply(answer(call)); });
}

FilesChannel::~FilesChannel()
{
    m_channel.setHandler({});
}

bool FilesChannel::wouldRun(const QString& path)
{
    const QFileInfo info(path);
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray start = file.read(kMagicBytes);
    // Programs and scripts of any name, whatever the database says of them.
    if (start.startsWith("#!")
        || start.startsWith("\x7f"
                            "ELF"))
        return true;
    static const QStringList running { u"application/x-executable"_s, u"application/x-sharedlib"_s,
        u"application/x-shellscript"_s, u"application/x-desktop"_s, u"application/x-ms-dos-executable"_s,
        u"application/x-msdownload"_s, u"application/x-java-archive"_s };
    const QMimeDatabase types;
    for (const QMimeType& type :
        { types.mimeTypeForFile(info, QMimeDatabase::MatchContent), types.mimeTypeForFile(info) }) {
        for (const QString& name : running)
            if (type.inherits(name))
                return true;
    }
    return false;
}

MethodResult FilesChannel::answer(const MethodCall& call) const
{
    if (call.method == u"open"_s)
        return MethodResult::success(openFile(textArgument(call.arguments, u"path")));
    if (call.method == u"openWith"_s)
        return MethodResult::success(
            openWith(textArgument(call.arguments, u"path"), m_viewWindow ? m_viewWindow() : nullptr));
    if (call.method == u"copyFile"_s)
        return MethodResult::success(copyFile(call.arguments));
    if (call.method == u"clipboardHasFile"_s)
        return MethodResult::success(clipboardHasFile());
    if (call.method == u"clipboardFile"_s)
        return MethodResult::success(clipboardFile());
    return MethodResult::notImplemented();
}

} // namespace velkani::host
