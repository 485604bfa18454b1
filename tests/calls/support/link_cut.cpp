/*
 * Runs the nft tool to keep one table of its own for the object's lifetime, and fills or flushes a
 * single output chain in it to cut and restore the link. `m_ready` says the table exists and gates
 * everything else; `m_cut` makes a second cut or a second restore do nothing.
 */
#include "tests/calls/support/link_cut.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kTable = u"velkani_link_cut"_s;

// A namespace of our own has the loopback interface and nothing else.
bool onlyLoopback()
{
    QFile devices(u"/proc/self/net/dev"_s);
    if (!devices.open(QIODevice::ReadOnly))
        return false;
    // Two heading lines, then one line per interface.
    const QList<QByteArray> lines = devices.readAll().trimmed().split('\n');
    // Trimming removes the final newline, so loopback alone gives three lines; a further interface
    // makes four and fails the check.
    return lines.size() == 3 && lines.at(2).trimmed().startsWith("lo:");
}

} // namespace

LinkCut::LinkCut()
{
    if (!onlyLoopback()) {
        ADD_FAILURE() << "not in a private network namespace; run under tests/calls/support/private_network.sh";
        return;
    }
    m_ready = nft({ u"add"_s, u"table"_s, u"inet"_s, kTable });
}

LinkCut::~LinkCut()
{
    // Deleting the table takes its chain and rules along, so a link still cut comes back here.
    if (m_ready)
        nft({ u"delete"_s, u"table"_s, u"inet"_s, kTable });
}

void LinkCut::cutExcept(const QList<QStringList>& kept)
{
    if (!m_ready || m_cut)
        return;
    m_cut = nft({ u"add"_s, u"chain"_s, u"inet"_s, kTable, u"out"_s, u"{ type filter hook output priority 0; }"_s });
    // Rules are tried in order, so the accepts must precede the drop. {"udp", "dport", "3478"}
    // becomes "add rule inet velkani_link_cut out udp dport 3478 accept".
    for (const QStringList& match : kept) {
        if (m_cut)
            m_cut = nft(
                QStringList { u"add"_s, u"rule"_s, u"inet"_s, kTable, u"out"_s } + match + QStringList { u"accept"_s });
    }
    m_cut = m_cut
        && nft({ u"add"_s, u"rule"_s, u"inet"_s, kTable, u"out"_s, u"meta"_s, u"l4proto"_s, u"udp"_s, u"drop"_s });
    EXPECT_TRUE(m_cut) << "the link was not cut";
}

void LinkCut::restore()
{
    if (!m_cut)
        return;
    m_cut = false;
    EXPECT_TRUE(nft({ u"flush"_s, u"chain"_s, u"inet"_s, kTable, u"out"_s })) << "the link was not restored";
}

bool LinkCut::nft(const QStringList& arguments)
{
    QProcess process;
    process.start(u"nft"_s, arguments);
    // The wait also returns false when nft could not be started, which is why errorString is
    // reported beside its error output.
    if (!process.waitForFinished(10'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "nft " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString() << process.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace velkani::test
