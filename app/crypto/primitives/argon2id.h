#pragma once

// Argon2id (RFC 9106, version 0x13) through libargon2, as a blocking core
// and as a job on the worker pool for callers on the main thread.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <span>

namespace velkani {

struct Argon2Params {
    std::uint32_t memoryKiB = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
};

// Fails with an argument error when libargon2 refuses the parameters (for
// example memory below 8 KiB per lane) and a backend error otherwise.
void argon2id(ByteView password, ByteView salt, const Argon2Params& params, std::span<std::uint8_t> out);

// The same on the worker pool. The inputs are copied into the job and wiped
// when it ends.
QCoro::Task<Secret<32>> argon2idOnWorker(QByteArray password, QByteArray salt, Argon2Params params);

} // namespace velkani
