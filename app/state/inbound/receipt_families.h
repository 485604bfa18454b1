#pragma once

// The receipt and typing families of the application state, made together
// because the control dispatcher hands "rcpt" controls to the receipt handler.

#include "app/state/inbound/control_dispatch.h"
#include "app/state/inbound/receipts_in.h"
#include "app/state/send/family/receipt_out.h"
#include "app/state/send/family/typing_out.h"

namespace velkani {

struct ReceiptFamilies {
    ReceiptFamilies(ControlContext context, ControlDispatchPorts dispatchPorts, ReceiptOutPorts outPorts,
        TypingOutPorts typingPorts)
        : receipts(context), dispatch(std::move(context), receipts, std::move(dispatchPorts)), out(std::move(outPorts)),
          typing(std::move(typingPorts))
    {
    }

    ReceiptsIn receipts;
    ControlDispatch dispatch;
    ReceiptOut out;
    TypingOut typing;
};

} // namespace velkani
