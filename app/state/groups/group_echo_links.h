#pragma once

// What group handling needs of the private Echoes while their own family is
// not here: the attune links waiting for their group, the groups the user
// faded from in this run, the Echo tag cache and the topic labels. The
// defaults tag nothing and label a topic by its code.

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
    std::function<QStringList(const QStringList& codes)> topicLabels = [](const QStringList& codes) { return codes; };
};

} // namespace velkani
