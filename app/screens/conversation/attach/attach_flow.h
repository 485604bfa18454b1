#pragma once

// AttachFlow: what the composer's attach row sends from the computer and
// the camera. Photos and videos picked together go videos first, each
// reviewed before it is sent, then the photos as one batch under one
// caption (scaled and re-encoded as JPEG within the photo limits; GIFs go
// unchanged). Files go under one caption, GIFs and still images as
// pictures. An item over the single-blob limit (the relay media limit less
// 4,096 bytes) goes as a chunked large item when it is a file or a video
// and the relay takes those, or is refused with a notice. The first item
// sent takes the armed reply; photo batches and captures take the one-shot
// view-once switch and lifetime. The sheets, pickers and pages the flows
// wait on are hooks, the screen's own by default.

#include "app/screens/conversation/composer/composer_controller.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;
class Conversation;
class ConversationController;

// The whole of the file at `path`; none when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);

// A file picked on the computer: its path, its name and, from the photo
// picker, the type it was given.
struct PickedFile {
    QString path;
    QString name;
    std::optional<QString> type;
};

enum class PickSource { device, data };

class AttachFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ComposerController* composer READ composer WRITE setComposer NOTIFY composerChanged)
public:
    static constexpr qint64 kSingleBlobHeadroom = 4096;
    static constexpr int kFailureMs = 1400;

    explicit AttachFlow(QObject* parent = nullptr);
    ~AttachFlow() override;

    ComposerController* composer() const { return m_composer; }
    void setComposer(ComposerController* composer);

    // An attach row entry: "media", "file" or "camera".
    Q_INVOKABLE void attach(const QString& key);

    QCoro::Task<> attachMedia();
    QCoro::Task<> attachFiles();
    QCoro::Task<> attachFromDevice();
    QCoro::Task<> attachFileFromDevice();
    // Files in order; videos at once, the rest under one caption.
    QCoro::Task<> sendDeviceFiles(QList<PickedFile> files);
    QCoro::Task<> attachCamera();
    // Reviews the scratch copy of a video and sends it; the copy is gone after.
    QCoro::Task<> attachPickedVideo(QString path);
    // A capture or review result: {"path", "isVideo", "viewOnce"}.
    QCoro::Task<> sendCaptured(QVariantMap result);
    // True when the item was sent or refused here, false when it fits one blob.
    QCoro::Task<bool> largeItem(QString path, QString name, qint64 size, bool isVideo, QString caption = {});
    // True (with a notice) when `size` does not fit one blob.
    bool tooLarge(qint64 size);
    // The caption sheet, again with the text kept while the think-twice
    // check sends the user back to edit: the trimmed text, or none when
    // cancelled.
    QCoro::Task<std::optional<QString>> caption(int count, bool isVideo, std::optional<QByteArray> preview);

    // The largest item that goes as one blob: the relay media limit less 4,096.
    qint64 singleBlobLimit() const;
    // "Optional — it sends with the item." or the line for `count` items.
    static QString captionLine(int count);
    // The refusal of an item over the single-blob limit.
    static QString tooLargeNotice(qint64 relayLimit, qint64 size);
    static QString overCeilingNotice(qint64 size);
    static inline const QString kNoChunkedNotice
        = QStringLiteral("This relay cannot take a file this large yet — try again after it updates.");
    // "<scratch>/<prefix>_<ms>_<name>", the name made safe for a path.
    static QString scratchCopyPath(const QString& name, QStringView prefix = u"pick");

    // The chat the flow is in, whether the screen is still open on `contactId`,
    // and a notice over the screen: shared with the paste and Data flows.
    ConversationController* chat() const;
    QString contactId() const;
    bool alive(const QString& contactId) const;
    void show(const QString& text, const QString& kind, int durationMs);

    // The hooks the flows wait on.
    std::function<QCoro::Task<std::optional<PickSource>>(QString what, QString title)> askSource;
    // The computer's picker: photos and videos (`media`) or files of any type.
    std::function<QCoro::Task<QList<PickedFile>>(bool media)> pickFromComputer;
    std::function<QCoro::Task<std::optional<QString>>(
        int count, bool isVideo, std::optional<QByteArray> preview, QString initial)>
        captionSheet;
    // The camera screen's review of a picked video, or the camera screen
    // itself: the result map, none when cancelled.
    std::function<QCoro::Task<std::optional<QVariantMap>>(QString path)> review;
    std::function<QCoro::Task<std::optional<QVariantMap>>()> camera;
    std::function<void(QString text, QString kind, int durationMs)> notice;
    // The hurtful-text check of a caption: false sends the user back to edit.
    std::function<QCoro::Task<bool>(QString text)> thinkTwice;

Q_SIGNALS:
    void composerChanged();
    // The Data choice of the attach sheet: "media" or "docs".
    void fromDataRequested(const QString& tab);

private:
    AppState* state() const;
    const Conversation* conversation() const;
    void showError(const QString& text);
    QCoro::Task<> runFromDevice();
    QCoro::Task<> runPickedVideo(QString path);
    QCoro::Task<> runCaptured(QVariantMap result);
    QCoro::Task<> sendOneFile(PickedFile file, QString caption);
    QQuickItem* page() const;

    QPointer<ComposerController> m_composer;
};

} // namespace velkani
