/*
 * Reads and writes length-prefixed blocks, with next checking each length against the bytes left
 * before it moves past the block.
 */
#include "app/expressive/face_blocks.h"

#include <QtEndian>

namespace velkani {

QByteArrayView FaceBlockReader::next()
{
    if (m_bytes.size() - m_position < 4)
        throw FaceBlockError("short");
    const quint32 length = qFromBigEndian<quint32>(m_bytes.data() + m_position);
    m_position += 4;
    // Compared in 64 bits, so a huge length cannot turn negative and pass.
    if (qint64(length) > m_bytes.size() - m_position)
        throw FaceBlockError("length");
    // A view into the input, valid only while those bytes live.
    const QByteArrayView block = m_bytes.sliced(m_position, qsizetype(length));
    m_position += qsizetype(length);
    return block;
}

QByteArray faceU32(quint32 n)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(n, out.data());
    return out;
}

void appendFaceBlock(QByteArray& out, QByteArrayView block)
{
    out.append(faceU32(quint32(block.size())));
    out.append(block);
}

} // namespace velkani
