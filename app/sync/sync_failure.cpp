/*
 * Turns any exception into a SyncFailure by rethrowing it; the SyncFailure catch comes first,
 * since that type is a std::exception too.
 */
#include "app/sync/sync_failure.h"

namespace velkani {

SyncFailure SyncFailure::of(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncFailure& failure) {
        return failure;
    } catch (const std::exception& other) {
        return SyncFailure(QString::fromUtf8(other.what()));
    } catch (...) {
        return SyncFailure(QStringLiteral("unknown error"));
    }
}

} // namespace velkani
