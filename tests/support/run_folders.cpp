/*
 * Collects folder paths in one process-wide list under a mutex, and deletes those folders with
 * their contents when asked.
 */
#include "tests/support/run_folders.h"

#include <QDir>
#include <QStringList>

#include <mutex>

namespace velkani::test {

namespace {

struct RunFolders {
    std::mutex lock;
    QStringList paths;
};

// The static is set up on first use, once even if several threads arrive together.
RunFolders& runFolders()
{
    // Never destroyed: the main ends without static destructors anyway.
    static auto* folders = new RunFolders;
    return *folders;
}

} // namespace

void removeAtEndOfRun(const QString& folder)
{
    RunFolders& folders = runFolders();
    const std::lock_guard hold(folders.lock);
    folders.paths.append(folder);
}

void removeRunFolders()
{
    RunFolders& folders = runFolders();
    const std::lock_guard hold(folders.lock);
    for (const QString& path : std::as_const(folders.paths))
        QDir(path).removeRecursively();
    // Emptied so that a second call does not delete the same paths again.
    folders.paths.clear();
}

} // namespace velkani::test
