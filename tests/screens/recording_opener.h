#pragma once

// The default program of screen tests: the handler of "file" links, which
// records each file it is asked to open.

#include <QList>
#include <QObject>
#include <QUrl>

namespace velkani::test {

class RecordingOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace velkani::test
