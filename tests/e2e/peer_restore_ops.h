#pragma once

// What a peer program does for the account-recovery requests of its tests:
// a cloud place and a handle change (which writes the profile snapshot),
// edits and deletions of stored messages between backup runs, circles,
// stars, call notes and a sealed recording beside the chats, the restore
// from the 12 words with the account PIN answered, what a place lists and a
// restore from it, and what a restored chat holds with its media files'
// digests. Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerRestoreOps {
public:
    explicit PeerRestoreOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    QCoro::Task<Json> answer(Json request);

private:
    QCoro::Task<Json> cloudPlace(Json request);
    QCoro::Task<Json> setHandle(Json request);
    // "storeEdit" {"chat", "id", "text"} and "storeDelete" {"chat", "id"}.
    QCoro::Task<Json> changeStored(Json request);
    // Two circles ("Family" with "seeded0", "Work" with "seeded1"), the
    // chats "seeded2" and "seeded3" starred, two call notes and a sealed
    // recording of 300 KiB with its index entry.
    QCoro::Task<Json> seedKept();
    // {"circles": {name: [chat ids]}, "starred": [chat ids], "notes": [...],
    // "recordings": {name: {"entry", "sealed", "plain"}}}.
    QCoro::Task<Json> kept();
    // {"result": the restore's sentence or marker, or null} for "words"
    // with "pin" typed when the relay asks for it.
    QCoro::Task<Json> restoreWords(Json request);
    // {"account", "handle", "offer", "relay"}.
    Json restored() const;
    // {"entries": [{"name", "size"}]} of the folder place at "path", or of
    // the cloud region "region" when one is given.
    QCoro::Task<Json> backupsIn(Json request);
    // {"messages": n} or {"error": the import's sentence}, for "path" and "name".
    QCoro::Task<Json> restoreFrom(Json request);
    // {"chats": {chat id: [{"id", "text", "media": sha256 hex of the sealed
    // file or null, "plain": sha256 hex of its opened content or null}]}}.
    QCoro::Task<Json> holdings();

    QPointer<AppState> m_state;
};

} // namespace velkani::test
