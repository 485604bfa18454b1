#pragma once

// The post-quantum self-test: before the system trusts the native library
// it checks, on this device, that ML-KEM-768, ML-KEM-1024 and ML-DSA-65
// behave structurally and reproduce the packaged known-answer vectors. The
// first run's result is kept for the life of the process.

#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/pq_kem.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <string_view>

namespace velkani {

struct PqKatResult {
    bool passed = false;
    QString code; // "kat_ok", "kat_fail" or "kat_novectors"
    QString detail; // a sentence; for failures it names the failed check
};

class PqKat {
public:
    // The process's result: the first call runs the test, later calls get
    // the kept result. A call while the first run is going runs its own.
    static QCoro::Task<PqKatResult> run();

    // One run over the given implementations and the folder that holds
    // "assets/pq/" (":" for the packaged resources), without touching the
    // kept result. The implementations must outlive the run.
    static QCoro::Task<PqKatResult> runWith(
        const PqKem* kem768, const PqKem* kem1024, const MlDsaNativeSig* dsa, QString assetRoot);

    // Hex text to bytes: every non-hex character is dropped first, a last
    // single digit is ignored.
    static QByteArray decodeHex(std::string_view text);
};

} // namespace velkani
