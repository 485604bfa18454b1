#pragma once

// A secure-storage backend for tests that counts what reaches the platform
// and can hold its answers back (the keyring that does not answer), fail
// writes, or behave as if there were no Secret Service at all.

#include "app/data/data_errors.h"
#include "tests/support/memory_secure_backend.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace velkani::test {

class ProbeBackend final : public MemorySecureBackend {
public:
    // Every operation waits until release(); a read-all answers with the
    // entries it saw when it was called, like a reply already on its way.
    bool holdAll = false;
    // Only read-alls wait.
    bool holdReadAll = false;
    bool failWrites = false;
    bool unavailable = false;

    int reads = 0;
    int writes = 0;
    int removes = 0;
    int readAlls = 0;

    int platformCalls() const { return reads + writes + removes + readAlls; }
    size_t parked() const { return m_parked.size(); }

    // Lets every held operation go on, in the order they were called.
    void release()
    {
        holdAll = holdReadAll = false;
        auto parked = std::exchange(m_parked, {});
        for (auto handle : parked)
            handle.resume();
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        co_await gate(holdAll);
        co_return co_await MemorySecureBackend::read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        co_await gate(holdAll);
        if (failWrites)
            throw SecureStoreError("test write failure");
        co_await MemorySecureBackend::write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        ++removes;
        co_await gate(holdAll);
        co_await MemorySecureBackend::remove(key);
    }
    QCoro::Task<Entries> readAll() override
    {
        ++readAlls;
        auto seen = co_await MemorySecureBackend::readAll();
        co_await gate(holdAll || holdReadAll);
        co_return seen;
    }

private:
    struct Gate {
        ProbeBackend& backend;
        bool hold;
        bool await_ready() const noexcept { return !hold; }
        void await_suspend(std::coroutine_handle<> handle) { backend.m_parked.push_back(handle); }
        void await_resume() const { }
    };
    Gate gate(bool hold)
    {
        if (unavailable)
            throw SecureStoreUnavailable("test: no secret service");
        return Gate { *this, hold };
    }

    std::vector<std::coroutine_handle<>> m_parked;
};

} // namespace velkani::test
