#pragma once

// The device's address book as linking sees it: whether the platform
// offers one, whether the app may read it, its entries, and the rows handed
// back to it. This desktop has none: the bridge answers "unsupported" and
// lists nothing. A platform that offers one installs its own bridge.

#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velkani {

struct AbEntry {
    QString name;
    QStringList phones;
};

class AddressBookBridge {
public:
    virtual ~AddressBookBridge() = default;

    // The installed bridge, else this desktop's.
    static AddressBookBridge& instance();
    // Installs a platform's bridge; null puts this desktop's back. The bridge outlives its use.
    static void setInstance(AddressBookBridge* bridge);

    virtual bool supported() const { return false; }
    virtual bool mayReadContacts() const { return false; }
    virtual std::vector<AbEntry> entries() const { return {}; }
    // Hands the rows over; the answer's "status" says what happened.
    virtual Json setRows(const Json& rows);
};

} // namespace velkani
