#pragma once

// Installations of which the first gets a second device: a fresh
// installation linked to the first's account, with the first's words and
// handle sealed to its link key by an independent sealer standing in for
// the first device, as the link screen receives them.

#include "tests/e2e/installations_fixture.h"

namespace velkani::test {

class LinkedDevicesTest : public InstallationsTest {
public:
    // The installation's device id once the relay lists `count` devices of the account.
    static QString deviceOnceListed(PeerProcess& installation, size_t count);
    // Links the started, fresh installation `second` to `first`'s account
    // (for tests over other fixtures too); the first's and the second's
    // device ids once each sees both.
    static std::pair<QString, QString> link(PeerProcess& first, PeerProcess& second);
    // The installation's chats by the account they are with, the official
    // one left out: each message's text and its media's sealed and plain
    // digests, in the order stored.
    static std::map<std::string, Json> chatsByAccount(PeerProcess& installation);

protected:
    // Starts the next installation and links it to the first one's account.
    std::pair<QString, QString> linkSecondDevice();
};

} // namespace velkani::test
