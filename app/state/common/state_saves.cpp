/*
 * Turns the state's sets, lists and maps into JSON texts and runs their writes so that a failure
 * does not reach the caller. saveDetached wraps a write in saveQuietly and drops the handle, so
 * the write goes on in the background.
 */
#include "app/state/common/state_saves.h"

#include "app/util/json.h"

#include <QStringList>

#include <algorithm>
#include <exception>

namespace velkani {

QCoro::Task<> saveQuietly(QCoro::Task<> save)
{
    try {
        co_await std::move(save);
    } catch (const std::exception&) {
        // The secure store reports its own failures.
    }
}

bool putInSet(QSet<QString>& set, const QString& id, bool on)
{
    // An unchanged set returns false, which lets a caller skip the write.
    if (on == set.contains(id))
        return false;
    if (on)
        set.insert(id);
    else
        set.remove(id);
    return true;
}

QString idListText(const QSet<QString>& ids)
{
    QStringList sorted = ids.values();
    // A QSet has no stable order; sorting gives equal sets the same text.
    std::sort(sorted.begin(), sorted.end());
    // Starting from an array makes an empty set "[]" rather than "null".
    Json list = Json::array();
    for (const QString& id : std::as_const(sorted))
        list.push_back(id);
    return QString::fromStdString(list.dump());
}

QString textListText(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text);
    return QString::fromStdString(list.dump());
}

void putFirst(QStringList& list, const QString& text, qsizetype limit)
{
    // Removing the repeat before the size check keeps it from pushing out another entry: "c" into
    // [a, b, c] with limit 3 gives [c, a, b].
    list.removeAll(text);
    list.prepend(text);
    if (list.size() > limit)
        list.resize(limit);
}

QString textMapText(const std::map<QString, QString>& map)
{
    Json object = Json::object();
    for (const auto& [key, value] : map)
        object[key.toStdString()] = value;
    return QString::fromStdString(object.dump());
}

QString textMapText(const QHash<QString, QString>& map)
{
    return textMapText(std::map<QString, QString>(map.keyValueBegin(), map.keyValueEnd()));
}

void saveDetached(QCoro::Task<> save)
{
    // QCoro keeps a started coroutine alive when its handle is dropped.
    auto running = saveQuietly(std::move(save));
    Q_UNUSED(running);
}

} // namespace velkani
