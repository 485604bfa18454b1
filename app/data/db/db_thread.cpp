/*
 * Creates the serial queue on first use; every caller shares it.
 */
#include "app/data/db/db_thread.h"

namespace velkani {

SerialQueue& databaseThread()
{
    static SerialQueue queue;
    return queue;
}

} // namespace velkani
