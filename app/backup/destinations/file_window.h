#pragma once

// A read-only device over bytes [from, to) of a file, so that one part of a
// large file goes up as a request body without being loaded.

#include <QFile>
#include <QIODevice>

namespace velkani {

class FileWindow : public QIODevice {
public:
    FileWindow(const QString& path, qint64 from, qint64 to);

    // Opens the file read-only at `from`; false when it cannot be read.
    bool openWindow();

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_to - m_from; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    const qint64 m_from;
    const qint64 m_to;
};

} // namespace velkani
