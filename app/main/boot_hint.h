#pragma once

// The two facts that choose the first screen before the account's settings
// have loaded: whether the current slot's account finished onboarding and
// whether its app lock is on. Kept per account slot in a tiny plain file in
// the application-support folder ("boot.hint", or "boot-<slot>.hint" for a
// non-empty slot) holding "o=<0|1>;l=<0|1>". Nothing secret, nothing
// personal. Main thread only.

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class BootHint {
public:
    // The flags as last loaded, saved or set; both false until then.
    static bool onboarded() { return s_onboarded; }
    static bool appLock() { return s_appLock; }
    // Sets both flags for this run; the file stays as it is.
    static void set(bool onboarded, bool appLock);

    // The hint file of `slot` inside `folder`, "/"-joined.
    static QString filePath(const QString& folder, const QString& slot);
    // The hint file of the current account slot in the application-support folder.
    static QString currentPath();
    // The file's content for the two flags, e.g. "o=1;l=0".
    static QByteArray encode(bool onboarded, bool appLock);

    // Reads the current slot's file. A missing file leaves both flags as they
    // are; an unreadable one sets both to false; otherwise each flag is true
    // exactly when the text contains "o=1" or "l=1".
    static QCoro::Task<> load();
    // Sets both flags, then writes the current slot's file over with an
    // immediate flush. A failed write is ignored: the flags hold for this run.
    static QCoro::Task<> save(bool onboarded, bool appLock);

private:
    static inline bool s_onboarded = false;
    static inline bool s_appLock = false;
};

} // namespace velkani
