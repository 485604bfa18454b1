#include "app/crypto/primitives/argon2id.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/util/worker.h"

#include <argon2.h>

#include <memory>

namespace velkani {

void argon2id(ByteView password, ByteView salt, const Argon2Params& params, std::span<std::uint8_t> out)
{
    const int rc = argon2id_hash_raw(params.passes, params.memoryKiB, params.lanes, password.data(), password.size(),
        salt.data(), salt.size(), out.data(), out.size());
    if (rc == ARGON2_MEMORY_ALLOCATION_ERROR || rc == ARGON2_THREAD_FAIL)
        throw CryptoBackendError("argon2id failed");
    if (rc != ARGON2_OK)
        throw CryptoArgumentError("argon2id parameters refused");
}

QCoro::Task<Secret<32>> argon2idOnWorker(QByteArray password, QByteArray salt, Argon2Params params)
{
    // The job's result travels through a copyable future; a shared pointer
    // keeps the key in one wiped Secret on its way back.
    auto job = [password = std::move(password), salt = std::move(salt), params]() mutable {
        struct WipeOnExit {
            QByteArray& bytes;
            ~WipeOnExit() { wipe(bytes); }
        } guard { password };
        auto out = std::make_shared<Secret<32>>();
        argon2id(bytesOf(password), bytesOf(salt), params, out->mutableBytes());
        return out;
    };
    // The job is a named local: GCC 12 mishandles lambda temporaries with
    // captures inside a co_await expression.
    auto key = co_await runOnWorker(std::move(job));
    co_return std::move(*key);
}

} // namespace velkani
