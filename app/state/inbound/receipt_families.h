#pragma once

// The receipt and typing families of the sending side, made together
// because both send over the same peer checks and controls.

#include "app/state/send/receipt_out.h"
#include "app/state/send/typing_out.h"

namespace velkani {

struct ReceiptFamilies {
    ReceiptFamilies(ReceiptOutPorts outPorts, TypingOutPorts typingPorts)
        : out(std::move(outPorts)), typing(std::move(typingPorts))
    {
    }

    ReceiptOut out;
    TypingOut typing;
};

} // namespace velkani
