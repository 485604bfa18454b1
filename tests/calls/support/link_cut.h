#pragma once

// Drops every UDP datagram of this process's private network namespace for
// a while (the call's media and ICE), or every one but those of some ports,
// with TCP left up. Fails the test when
// the process shares the host's network: links are only ever cut inside the
// namespace that tests/calls/support/private_network.sh makes.

#include <QString>
#include <QStringList>

namespace velkani::test {

class LinkCut {
public:
    // Ends with a test failure outside a private network namespace.
    LinkCut();
    ~LinkCut();
    LinkCut(const LinkCut&) = delete;
    LinkCut& operator=(const LinkCut&) = delete;

    bool ready() const { return m_ready; }
    void cut() { cutExcept({}); }
    // Cuts every UDP datagram but those each of `kept` matches (nft's
    // matches, such as {"udp", "dport", "3478"}).
    void cutExcept(const QList<QStringList>& kept);
    void restore();

private:
    bool nft(const QStringList& arguments);

    bool m_ready = false;
    bool m_cut = false;
};

} // namespace velkani::test
