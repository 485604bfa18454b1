#pragma once

// What group handling needs of the private Echoes while their own family is
// not here: the attune links waiting for their group, the groups the user
// faded from in this run and the Echo tag cache. The default tags nothing.

#include "app/models/group.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace velkani {

struct GroupEchoLinks {
    // Group id -> the link text the user attuned with.
    std::map<QString, QString> pendingAttune;
    QSet<QString> faded;
    std::function<void(const Group& group)> cacheTag = [](const Group&) {};
};

} // namespace velkani
