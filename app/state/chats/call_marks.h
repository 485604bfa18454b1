#pragma once

// The call log as the home shell marks it: whether a missed call came after
// the calls were last seen, marking them seen (saved), and adding an entry
// (in memory at once, newest first, and to the database in the background,
// whose row id it then takes). Main thread only.

#include "app/models/call_log_entry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;
class SecureStore;
struct StoreBackedState;

class CallMarks {
public:
    // `owner` is the object whose end ends the background store.
    CallMarks(StoreBackedState& backed, std::shared_ptr<SecureStore> settings, MessageStore& messages,
        std::function<void()> notify, QObject* owner);

    // Any missed call newer than the seen time.
    bool hasUnseenMissed() const;
    // The newest call's time becomes the seen time, saved and notified when it changed.
    void markSeen();
    // Notified once.
    void add(CallLogEntry entry);

private:
    QCoro::Task<> storeRow(CallLogEntry entry);

    StoreBackedState& m_backed;
    std::shared_ptr<SecureStore> m_settings;
    MessageStore& m_messages;
    std::function<void()> m_notify;
    QPointer<QObject> m_owner;
};

} // namespace velkani
