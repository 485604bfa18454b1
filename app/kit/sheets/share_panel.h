#pragma once

// The share sheet of this host: a small kit panel that offers to save the
// shared file where the user picks ("Save as…") and to copy the share to the
// clipboard ("Copy"). The app widget makes it the current share sheet.

#include "app/platform/share_sheet.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// What the panel shows of one share: its text and its first file.
class ShareOffer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the share panel")
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool hasFile READ hasFile CONSTANT)
    // The file's own name, offered as the name to save under.
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
public:
    explicit ShareOffer(ShareRequest request, QObject* parent = nullptr);

    QString text() const { return m_request.text; }
    bool hasFile() const { return !m_request.files.isEmpty(); }
    QString fileName() const;

    // Copies the file to the local file `target` the user picked in the
    // save dialog, replacing what is there; false when that failed.
    Q_INVOKABLE bool saveTo(const QUrl& target) const;
    // The text, and a picture file as an image beside it, to the clipboard.
    Q_INVOKABLE void copy() const;

private:
    ShareRequest m_request;
};

class SharePanelSheet : public ShareSheet {
public:
    static SharePanelSheet& instance();

    // Opens the panel over the window of `context` (an item) and finishes
    // when it closes; at once when `context` is in no window.
    QCoro::Task<> present(QObject* context, ShareRequest request) override;
};

} // namespace velkani
