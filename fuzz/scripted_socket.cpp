/*
 * Plays the peer of a TCP socket from memory. Bytes passed to arrive, or returned by the responder
 * to a write, wait in one queue of pieces, which bytesAvailable counts and readData drains in
 * order. The factory hands over a prepared socket, and piecesOf cuts bytes to a given size.
 */
#include "fuzz/scripted_socket.h"

#include <algorithm>
#include <cstring>

namespace velkani::fuzz {

ScriptedSocket::ScriptedSocket(Responder responder) : m_responder(std::move(responder))
{
    // Open and connected as a dialled socket is, with no socket engine
    // behind it: reads and writes go through the overrides below.
    setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    setSocketState(QAbstractSocket::ConnectedState);
}

void ScriptedSocket::arrive(const QByteArray& bytes)
{
    // An empty piece would make readData return 0 as if nothing were waiting.
    if (bytes.isEmpty())
        return;
    m_pieces.push_back(bytes);
    Q_EMIT readyRead();
}

qint64 ScriptedSocket::bytesAvailable() const
{
    qint64 queued = 0;
    for (const QByteArray& piece : m_pieces)
        queued += piece.size();
    return QTcpSocket::bytesAvailable() + queued;
}

qint64 ScriptedSocket::readData(char* data, qint64 maxSize)
{
    // Queued pieces are read out even after a disconnect; only then does -1 end the stream.
    if (m_pieces.empty())
        return state() == QAbstractSocket::ConnectedState ? 0 : -1;
    QByteArray& piece = m_pieces.front();
    // A call stops at the piece's end: pieces of 3 and 5 bytes with maxSize 4 read as 3, 4, 1.
    const qint64 n = std::min<qint64>(maxSize, piece.size());
    std::memcpy(data, piece.constData(), size_t(n));
    piece.remove(0, qsizetype(n));
    if (piece.isEmpty())
        m_pieces.pop_front();
    return n;
}

qint64 ScriptedSocket::writeData(const char* data, qint64 size)
{
    const QByteArray bytes(data, qsizetype(size));
    m_written += bytes;
    if (m_responder) {
        const QByteArray answer = m_responder(bytes);
        // Queued without readyRead, so the writer finds it on its next read.
        if (!answer.isEmpty())
            m_pieces.push_back(answer);
    }
    return size;
}

QCoro::Task<SocketPtr> ScriptedConnectionFactory::connect(QUrl, std::shared_ptr<Cancel>)
{
    if (!m_socket)
        throw NetError::of(NetError::Kind::Refused);
    // The exchange leaves null, so a second connect is refused.
    co_return SocketPtr(std::exchange(m_socket, nullptr));
}

std::vector<QByteArray> piecesOf(const QByteArray& bytes, qsizetype size)
{
    if (size <= 0 || bytes.isEmpty())
        return { bytes };
    std::vector<QByteArray> pieces;
    // 10 bytes by 4 give 4, 4 and 2.
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.push_back(bytes.mid(at, size));
    return pieces;
}

} // namespace velkani::fuzz
