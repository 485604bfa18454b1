#pragma once

// The length-prefixed blocks of face cards and face sets: a big-endian u32
// length and that many bytes. The reader walks a view of the input, so a
// block is copied only by the caller that keeps it.

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

namespace velkani {

// A block that does not fit the input: "short" (no room for its length) or
// "length" (more bytes announced than remain). Never leaves the decoders.
class FaceBlockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FaceBlockReader {
public:
    FaceBlockReader(QByteArrayView bytes, qsizetype position) : m_bytes(bytes), m_position(position) { }

    // The next block; throws FaceBlockError.
    QByteArrayView next();
    bool atEnd() const { return m_position == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_position;
};

// The four bytes of n, big-endian.
QByteArray faceU32(quint32 n);
// Appends the u32 length of `block` and the block.
void appendFaceBlock(QByteArray& out, QByteArrayView block);

} // namespace velkani
