#pragma once

namespace velkani {

// The phases of one archive transfer, in the order screens compare them.
enum class TransferPhase { idle, preparing, waiting, connecting, transferring, verifying, importing, done, failed };

} // namespace velkani
