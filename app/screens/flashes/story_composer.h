#pragma once

// The "New Flash" sheet: a text up to 280 characters, photos and videos
// picked from the computer (photos scaled to the state's picker limits),
// one audio file, and the way to the Flashbacks. Once content is chosen the
// sheet closes first and the posting runs afterwards; picked items post one
// after another in picked order, and those that fail are counted in one
// notice once the last is done.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

// Opens the composer over the window of `context`; completes when it closes
// (posting it started may still run).
QCoro::Task<> showStoryComposer(QQuickItem* context);

class StoryComposerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The sheet's content, whose window the posting and its notice use.
    Q_PROPERTY(QQuickItem* sheet READ sheet WRITE setSheet NOTIFY changed)
    Q_PROPERTY(int maxChars READ maxChars CONSTANT)
public:
    static constexpr int kMaxChars = 280;
    // Posts one picked item; true when it was posted.
    using PostingJob = std::function<QCoro::Task<bool>()>;

    using QObject::QObject;

    QQuickItem* sheet() const { return m_sheet; }
    void setSheet(QQuickItem* sheet);
    static int maxChars() { return kMaxChars; }

    // False, and nothing posted, for a blank text.
    Q_INVOKABLE bool flashText(const QString& text);
    // Photos and videos from the computer, in picked order.
    Q_INVOKABLE void flashFiles(const QList<QUrl>& files);
    Q_INVOKABLE void flashAudio(const QUrl& file);
    Q_INVOKABLE void openFlashbacks();

    // Runs the jobs strictly one after another; a job that throws or gives
    // false is skipped. The number that did not post.
    static QCoro::Task<int> flashMany(std::vector<PostingJob> jobs);
    // The job that posts the file at `path` as a video or as a picture.
    static PostingJob fileJob(QPointer<AppState> state, QString path);

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickItem> m_sheet;
};

} // namespace velkani
