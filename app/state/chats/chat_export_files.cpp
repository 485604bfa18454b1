/*
 * Writes export bytes to an owner-only file and reduces free text to characters that suit a file
 * name. No state is kept: a caller gets the folder first, which may be absent, then passes it to
 * the write with a name that is joined to it as given.
 */
#include "app/state/chats/chat_export_files.h"

#include "app/state/prefs/private_tmp.h"

#include <QDateTime>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QString> ExportFiles::tmpFolder()
{
    return PrivateTmp::folder();
}

QString ExportFiles::write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    // The permissions go in with the open, so a newly created file starts out owner-only. A short
    // write or a failed flush counts as a failure too.
    const bool written
        = file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size() && file.flush();
    if (!written) {
        // Closed before the removal, since Windows does not delete an open file.
        file.close();
        QFile::remove(path);
        throw ExportWriteError();
    }
    return path;
}

QString ExportFiles::keepOnly(const QString& text, QStringView extra)
{
    QString kept = text;
    // Works on UTF-16 units, so "Ann B." with "_-" gives "Ann_B_", and an emoji stored as a
    // surrogate pair becomes two underscores.
    for (QChar& c : kept) {
        const char16_t u = c.unicode();
        const bool asciiWord = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
        if (!asciiWord && !extra.contains(c))
            c = u'_';
    }
    return kept;
}

QString ExportFiles::safeLabel(const QString& label)
{
    return keepOnly(label, u"_-");
}

QString ExportFiles::localMinute(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm"_s);
}

} // namespace velkani
