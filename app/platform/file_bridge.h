#pragma once

// Clipboard and shell operations on files done by the host over the channel
// "velkani/files". Every failure is logged and answers false (or none).

#include "channels/method_channel.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

// A file the clipboard holds.
struct ClipboardFile {
    QString mime;
    QString name;
    QString path;

    bool operator==(const ClipboardFile&) const = default;
};

class FileBridge {
public:
    // `messenger` must outlive the object.
    explicit FileBridge(channels::BinaryMessenger& messenger);

    // The clipboard's file; none when it holds none.
    QCoro::Task<std::optional<ClipboardFile>> clipboardFile();
    // Puts the file (and, when given, its picture as RGBA pixels) on the clipboard.
    QCoro::Task<bool> copyFile(QString path, QString mime, std::optional<QByteArray> rgba = std::nullopt,
        std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt);
    // Opens the file with its default program, or lets the user choose one.
    QCoro::Task<bool> open(QString path, QString mime);
    QCoro::Task<bool> openWith(QString path, QString mime);

private:
    QCoro::Task<bool> call(QString method, channels::EncodableMap arguments);

    channels::MethodChannel m_channel;
};

} // namespace velkani
