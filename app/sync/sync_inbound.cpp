/*
 * Takes in one announced blob: the constructor picks file or memory, add counts, hashes and stores
 * each piece, and finish compares count and digest before handing the result out. Until finish
 * succeeds the object owns the file and its destructor deletes it; afterwards the file is the
 * caller's.
 */
#include "app/sync/sync_inbound.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/random.h"
#include "app/sync/sync_failure.h"
#include "app/util/clock.h"

#include <QtEndian>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString inboundTag()
{
    static quint64 counter = 0;
    const QByteArray random = randomBytes(4);
    const quint32 salt = qFromBigEndian<quint32>(random.constData());
    return QString::number(++counter) + u'-' + QString::number(salt, 16);
}

} // namespace

QString syncInboundPath(const QString& folder)
{
    return folder + u"/sync-in-"_s + QString::number(Clock::instance().sinceEpoch().count()) + u'-' + inboundTag()
        + u".vlkb"_s;
}

SyncInbound::SyncInbound(QString kind, qint64 length, std::optional<QString> path)
    : m_kind(std::move(kind)), m_length(length), m_path(std::move(path))
{
    if (m_path && m_length > 0) {
        m_file = std::make_unique<QFile>(*m_path);
        // NewOnly makes opening fail if the file exists, so nothing is overwritten.
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("could not write the received file");
    }
}

SyncInbound::~SyncInbound()
{
    if (!m_kept)
        abandon();
}

void SyncInbound::add(const QByteArray& bytes)
{
    // Checked before anything is hashed or stored: with 10 announced and 8 in, 3 more make 11 and
    // throw.
    m_count += bytes.size();
    if (m_count > m_length)
        throw SyncFailure(u"more bytes than announced"_s);
    m_sha.add(bytesOf(bytes));
    if (m_file) {
        if (m_file->write(bytes) != bytes.size())
            throw std::runtime_error("could not write the received file");
    } else {
        m_bytes.append(bytes);
    }
}

SyncBlob SyncInbound::finish(const Json& sha)
{
    // Flushed by hand because close does not report a failed write.
    const bool flushed = !m_file || m_file->flush();
    if (m_file)
        m_file->close();
    const QByteArray digest = toByteArray(m_sha.finish()).toHex();
    const bool shaMatches = sha.is_string() && sha.get<std::string>() == digest.toStdString();
    if (m_count != m_length || !shaMatches || !flushed) {
        abandon();
        if (!flushed)
            throw std::runtime_error("could not write the received file");
        throw SyncFailure(m_count == m_length ? u"a blob arrived damaged"_s : u"a blob arrived short"_s);
    }
    m_kept = true;
    if (m_file)
        return SyncBlob { std::nullopt, m_path };
    // An empty manifest is still returned as bytes, so it can be told from an empty blob of
    // another kind.
    if (m_bytes.isEmpty() && m_kind != u"man"_s)
        return SyncBlob {};
    return SyncBlob { std::move(m_bytes), std::nullopt };
}

// May run twice, from finish and then the destructor; the second call finds no file.
void SyncInbound::abandon()
{
    if (m_file) {
        m_file->close();
        m_file->remove();
        m_file.reset();
    }
    m_bytes.clear();
}

} // namespace velkani
