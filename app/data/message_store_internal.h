#pragma once

// Shared by the .cpp files of MessageStore; not for other users.

#include "app/data/encrypted_db.h"
#include "app/data/message_store.h"

namespace velkani {

// The database file itself and its companions, as suffixes of its path.
inline constexpr QStringView kDbFileSuffixes[] = {u"", u"-wal", u"-shm", u"-journal"};

// The schema steps of every opening of a message database: create at
// version 30, upgrade older files, refuse newer ones. Problems of the
// upgrade's backfills go to `problems`, which must outlive the opening.
SchemaSteps storeSchemaSteps(DbProblems& problems);

} // namespace velkani
