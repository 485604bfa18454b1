#pragma once

// The platform's secure storage for the current user as the secure store
// sees it: four asynchronous operations over full text keys and text values.
// Failures are thrown as SecureStoreError (SecureStoreUnavailable when there
// is no storage at all).

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class SecureBackend {
public:
    using Entries = std::vector<std::pair<QString, QString>>;

    virtual ~SecureBackend() = default;

    // The value under `key`, or none when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the entry.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry; removing an absent key succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Every entry of the installation, of every build flavour and slot.
    virtual QCoro::Task<Entries> readAll() = 0;

    // The process's storage: the desktop's Secret Service unless another was
    // installed.
    static SecureBackend& instance();
    // Installs `backend` as the process's storage (nullptr restores the
    // Secret Service). The caller keeps ownership and must outlive its use.
    static void setInstance(SecureBackend* backend);
};

} // namespace velkani
