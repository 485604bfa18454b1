#pragma once

// PasteDropFlow: files pasted into the composer and files dropped on the
// conversation, sent like files picked on the computer (AttachFlow). A
// pasted item goes as one blob or not at all: a video through its review
// page from a "paste_" scratch copy, a BMP picture (a copied screenshot)
// converted to PNG off the main thread, anything else after its caption
// sheet. Dropped files go through the computer's file route; folders
// cannot be sent. Neither works in a Focus collection.

#include "app/platform/file_bridge.h"
#include "app/screens/conversation/attach/attach_flow.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PasteDropFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AttachFlow* attach READ attach WRITE setAttach NOTIFY attachChanged)
public:
    static constexpr int kNoticeMs = AttachFlow::kFailureMs;

    explicit PasteDropFlow(QObject* parent = nullptr);

    AttachFlow* attach() const { return m_attach; }
    void setAttach(AttachFlow* attach);

    Q_INVOKABLE void pasteMedia();
    Q_INVOKABLE void sendDropped(const QStringList& paths, int folders);

    QCoro::Task<> _pasteMedia();
    QCoro::Task<> _sendDropped(QStringList paths, int folders);

    // The name a pasted BMP leaves under: ".bmp" becomes ".png", any other
    // name "pasted.png".
    static QString pngNameFor(const QString& name);
    // The picture re-encoded as PNG off the main thread; none when it does
    // not decode.
    static QCoro::Task<std::optional<QByteArray>> bmpToPng(QByteArray bytes);

    // The clipboard's file; the host's, through the app's file bridge, by default.
    std::function<QCoro::Task<std::optional<ClipboardFile>>()> clipboardFile;

Q_SIGNALS:
    void attachChanged();

private:
    QCoro::Task<> runPaste(ClipboardFile item, QString contactId);

    QPointer<AttachFlow> m_attach;
};

} // namespace velkani
