#pragma once

// The receipt families of the application state, made together because the
// control dispatcher hands "rcpt" controls to the receipt handler.

#include "app/state/control_dispatch.h"
#include "app/state/receipt_out.h"
#include "app/state/receipts_in.h"

namespace velkani {

struct ReceiptFamilies {
    ReceiptFamilies(ControlContext context, ControlDispatchPorts dispatchPorts, ReceiptOutPorts outPorts)
        : receipts(context), dispatch(std::move(context), receipts, std::move(dispatchPorts)), out(std::move(outPorts))
    {
    }

    ReceiptsIn receipts;
    ControlDispatch dispatch;
    ReceiptOut out;
};

} // namespace velkani
