#pragma once

// The verbs of the full-screen media viewers' header and the operations
// behind them, which other screens call as well: copying a message's media
// to the clipboard, saving a plain copy into Downloads, sharing one and
// opening a document in its default program. Every plain copy is made
// through the state and only as far as the sender allowed saving.

#include "app/models/message.h"

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class FileBridge;

// The bridge the file operations hand files to the host through; none until
// the app sets it, and then the operations that need it fail quietly.
FileBridge* mediaFileBridge();
void setMediaFileBridge(FileBridge* bridge);

// The type handed outside for `message`: its media name's extension in the
// registered table, else by kind (image and sticker "image/jpeg", video
// "video/mp4", voice "audio/mp4", else "application/octet-stream").
QString mediaMimeFor(const Message& message);

// The header menu's verbs in their fixed order: none for view-once;
// "forward" when forwarding is allowed; "share", "save", "copy" when saving
// is; "delete" when the caller can delete.
QStringList mediaMenuVerbs(AppState& state, const Message& message, bool canDelete);

// A picture for the clipboard: RGBA bytes, rows top to bottom without gaps.
struct ClipboardPixels {
    QByteArray rgba;
    int width = 0;
    int height = 0;
};
// Decodes the image file at `path` (format from its content), scaled so that
// its longer side is at most 4,096 px; none when it does not decode.
std::optional<ClipboardPixels> clipboardPixels(const QString& path);

// Whether a plain copy may open in its default program at once: only when
// its content is a PDF, an image, a text or an office document and its name
// does not end in an extension that runs something. Others ask first.
bool opensAtOnce(const QString& path);

// Gives a plain copy that is handed outside a name without an extension
// that runs something and owner read/write permission only; the copy's
// path afterwards (the same when nothing changed, none when it could not be
// renamed: the copy is then deleted).
std::optional<QString> disarmOutsideCopy(const QString& path);

// The operations; each reports over `context` while it is still there.
QCoro::Task<> copyMediaToClipboard(QQuickItem* context, AppState* state, Message message);
QCoro::Task<> downloadSealedMedia(QQuickItem* context, AppState* state, Message message);
QCoro::Task<> shareSealedMedia(QQuickItem* context, AppState* state, Message message);
// Opens the document in its default program. A file that is not known to be
// harmless asks first (`askFirst` is called) unless `confirmed`; when the
// default program does not start, the share panel offers a fresh copy.
QCoro::Task<> openDocument(
    QQuickItem* context, AppState* state, Message message, bool confirmed, std::function<void()> askFirst);

// The header of one message in a full-screen viewer.
class MediaViewerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    // The viewer's own copy of the message (a Message in a QVariant), used
    // while it is not among the loaded messages: an item known only from
    // the stored media index.
    Q_PROPERTY(QVariant heldMessage READ heldMessage WRITE setHeldMessage NOTIFY changed)
    // The viewer offers "delete" (the pager does, the video screen does not).
    Q_PROPERTY(bool canDelete READ canDelete WRITE setCanDelete NOTIFY changed)
    Q_PROPERTY(QStringList verbs READ verbs NOTIFY changed)
    // The information button shows (a message that is not view-once).
    Q_PROPERTY(bool infoShown READ infoShown NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)

public:
    explicit MediaViewerController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QVariant& heldMessage() const { return m_held; }
    void setHeldMessage(const QVariant& message);
    bool canDelete() const { return m_canDelete; }
    void setCanDelete(bool on);
    QStringList verbs() const;
    bool infoShown() const;
    QString kind() const;

    // Runs a menu verb over `page`; "delete" is the viewer's to run, told
    // over deleteAsked().
    Q_INVOKABLE void run(const QString& verb, QQuickItem* page);
    Q_INVOKABLE void openDocument(QQuickItem* page, bool confirmed);
    // Opens the "Media info" sheet of the message over `page`.
    Q_INVOKABLE void showInfo(QQuickItem* page);
    // The label of a verb, translated.
    Q_INVOKABLE static QString verbLabel(const QString& verb);

Q_SIGNALS:
    void changed();
    void deleteAsked(const QString& messageId);
    // The document may run something: the page asks and calls
    // openDocument(page, true) when the user agrees.
    void openNeedsConfirm();

private:
    std::optional<Message> message() const;

    QString m_contactId;
    QString m_messageId;
    QVariant m_held;
    bool m_canDelete = false;
};

} // namespace velkani
