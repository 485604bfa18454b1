#pragma once

// Handing text and files to the user to pass on elsewhere. Phone hosts have
// a system share sheet; this host has the kit's small share panel, which the
// app widget installs as the current sheet. Tests install a recorder.

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

struct ShareFile {
    QString path;
    QString mime;
    // Made for this share alone: deleted once the sheet is done with it.
    bool temporary = false;

    bool operator==(const ShareFile&) const = default;
};

// What one share offers (immutable).
struct ShareRequest {
    QString text;
    QString subject;
    QList<ShareFile> files;

    bool operator==(const ShareRequest&) const = default;
};

class ShareSheet {
public:
    virtual ~ShareSheet() = default;

    // Offers `request` over the window of `context` and finishes once the
    // user is done with it; its files are no longer read after that.
    virtual QCoro::Task<> present(QObject* context, ShareRequest request) = 0;

    // The sheet shares go through; null while none is installed.
    static ShareSheet* current();
    // Makes `sheet` current (null: none) and answers the one it replaces.
    static ShareSheet* setCurrent(ShareSheet* sheet);
};

// Offers `request` through the current sheet, then deletes its temporary
// files, also when the sheet failed or there is none. Answers whether the
// sheet showed it. Never throws.
QCoro::Task<bool> shareThroughSheet(QObject* context, ShareRequest request);

} // namespace velkani
