#pragma once

// Where this build put the programs and libraries that tests load or start.
// The paths are compiled into the shared test main alone, so the test files
// themselves carry no path of the checkout or of the build folder: a clone
// in another folder compiles them to the same objects and hits the compiler
// cache.

#include <QByteArray>
#include <QString>

namespace velkani::test {

// The database cipher library the message store loads.
QByteArray dbCipherLibrary();
// The post-quantum library the session layer loads, and a stand-in that
// exports the same entry points with wrong answers.
QByteArray pqLibrary();
QByteArray pqFakeLibrary();
// The local relay's program.
QString relayProgram();
// The end-to-end peer program (one installation per process).
QString peerProgram();
// The app's shared library and the host program that loads it.
QString appLibrary();
QString hostProgram();
// A file of the checkout or of the build folder, by its path from the root.
QString sourcePath(const QString& relative);
QString binaryPath(const QString& relative);

} // namespace velkani::test
