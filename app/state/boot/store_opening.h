#pragma once

// Opening the account's message database: `initStore` (key from the stored
// phrase, the opening, the inbox or the seeding of an empty database, the
// repairs, call log, stories, timers, the sweep, scheduled sends and the
// official chat, then the second store in every case), and the boot's
// bounded wait for it with its log entries.
//
// One opening runs at a time: a caller that comes while one runs awaits
// that one. The steps hold the state weakly; an opening whose state is gone
// ends at its next step. Main thread only.

#include "app/state/common/completion.h"
#include "app/util/json.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class StoreOpener {
public:
    // How long the boot waits for the opening before showing what it has.
    static constexpr std::chrono::seconds kBootWait { 12 };
    // The error text of a boot wait that ran out.
    static constexpr QStringView kTimeoutText = u"timeout";

    // The opening that runs, or a new one started now: its completion.
    static Completion start(QPointer<AppState> state);
    // Starts the opening and waits for it at most kBootWait, logging the
    // outcome, then publishes data ready and hands the opening to the
    // early-inbox drain. Never fails.
    static QCoro::Task<> boot(QPointer<AppState> state);

    // "p" of "lifecycle"/"store_path": the path's last three non-empty parts
    // joined by "/", or the whole path when it has three or fewer.
    static QString pathTail(const QString& path);
    // Each entry of the stored JSON list, as a map; a malformed value or
    // entry ends the list there.
    static std::vector<Json> decodeScheduledSends(const std::optional<QString>& text);

private:
    static QCoro::Task<> run(QPointer<AppState> state, Completion done);
    // Steps from the key derivation to the final notification; a failure
    // ends them and is thrown.
    static QCoro::Task<> openAndLoad(QPointer<AppState> state, QString phrase);
    // An existing inbox: loaded, demo chats dropped, repairs run.
    static QCoro::Task<> loadInbox(QPointer<AppState> state);
    // The wire-id sets of the conversations whose history is not all loaded.
    static QCoro::Task<> loadPastWires(QPointer<AppState> state);
    static QCoro::Task<> loadCallsAndStories(QPointer<AppState> state);
    // "boot_store_ok", the newer-build version and "store_path".
    static void logOpened(AppState& state);
};

} // namespace velkani
