/*
 * Device position 0 stands for byte m_from of the file and size() for m_to; openWindow has to
 * succeed before any read or seek.
 */
#include "app/backup/destinations/file_window.h"

#include <algorithm>

namespace velkani {

FileWindow::FileWindow(const QString& path, qint64 from, qint64 to) : m_file(path), m_from(from), m_to(to)
{
}

bool FileWindow::openWindow()
{
    if (!m_file.open(QIODevice::ReadOnly) || m_file.size() < m_to || !m_file.seek(m_from))
        return false;
    // Without Qt's buffer nothing is read ahead, so m_file's position is what readData measures
    // the rest against.
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool FileWindow::seek(qint64 pos)
{
    if (pos < 0 || pos > size() || !m_file.seek(m_from + pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 FileWindow::readData(char* data, qint64 maxSize)
{
    // With a window of 100 to 150 and the file at 140, a read of 64 gives at most 10 bytes.
    const qint64 left = m_to - m_file.pos();
    if (left <= 0)
        return 0;
    return m_file.read(data, std::min(maxSize, left));
}

} // namespace velkani
