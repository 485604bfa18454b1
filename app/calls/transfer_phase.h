#pragma once

#include <QString>

namespace velkani {

// The phases of one archive transfer, in the order screens compare them.
enum class TransferPhase { idle, preparing, waiting, connecting, transferring, verifying, importing, done, failed };

// The phase's name as logs carry it.
QString transferPhaseName(TransferPhase phase);

} // namespace velkani
