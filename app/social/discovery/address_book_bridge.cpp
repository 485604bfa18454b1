/*
 * Hands out one process-wide bridge: the installed pointer if set, else a function-local static
 * whose setRows ignores the rows and answers "unsupported".
 */
#include "app/social/discovery/address_book_bridge.h"

namespace velkani {

namespace {

AddressBookBridge* g_installed = nullptr;

} // namespace

AddressBookBridge& AddressBookBridge::instance()
{
    static AddressBookBridge desktop;
    return g_installed ? *g_installed : desktop;
}

void AddressBookBridge::setInstance(AddressBookBridge* bridge)
{
    g_installed = bridge;
}

Json AddressBookBridge::setRows(const Json&)
{
    return Json { { "status", "unsupported" } };
}

} // namespace velkani
