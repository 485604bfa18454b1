#pragma once

// Folders a test program keeps for its whole run, held in statics by shared
// fixtures. The shared main ends without static destructors, so it removes
// the folders named here itself once the verdict is in.

#include <QString>

namespace velkani::test {

void removeAtEndOfRun(const QString& folder);
void removeRunFolders();

} // namespace velkani::test
