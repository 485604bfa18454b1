#include "host/desktop_registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves inside quotes escaped and "%" doubled as a literal.
// The line's value then gets the string escaping (entryString).
QString execArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u"%"_s, u"%%"_s);
    return u'"' + quoted + u'"';
}

// A value with the characters a desktop entry's line cannot carry escaped.
QString entryString(const QString& value)
{
    QString text = value;
    text.replace(u"\\"_s, u"\\\\"_s);
    text.replace(u"\n"_s, u"\\n"_s);
    text.replace(u"\t"_s, u"\\t"_s);
    text.replace(u"\r"_s, u"\\r"_s);
    return text;
}

// The file's bytes; empty when it cannot be read.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `content` unless `current` (what the file holds) already is it.
bool writeWhenChanged(const QString& path, const QByteArray& current, const QByteArray& content)
{
    if (current == content && QFileInfo::exists(path))
        return true;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// mimeapps.list with this program as the scheme's default, every other
// line kept as it was.
QByteArray withLinkDefault(const QByteArray& current)
{
    const QByteArray group = "[Default Applications]";
    const QByteArray entry = QByteArray(kLinkMimeType) + '=' + kDesktopEntryName;
    QList<QByteArray> lines = current.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype groupAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed() == group) {
            groupAt = i;
            break;
        }
    }
    if (groupAt < 0) {
        if (!lines.isEmpty())
            lines.append(QByteArray());
        lines.append(group);
        lines.append(entry);
    } else {
        qsizetype end = groupAt + 1;
        bool replaced = false;
        for (; end < lines.size() && !lines.at(end).trimmed().startsWith('['); ++end) {
            const QByteArray key = lines.at(end).split('=').first().trimmed();
            if (key == kLinkMimeType) {
                lines[end] = entry;
                replaced = true;
            }
        }
        if (!replaced)
            lines.insert(groupAt + 1, entry);
    }
    return lines.join('\n') + '\n';
}

} // namespace

bool isPackagedCopy(const QString& executable)
{
    if (qEnvironmentVariableIsSet("FLATPAK_ID") || qEnvironmentVariableIsSet("SNAP")
        || QFileInfo::exists(u"/.flatpak-info"_s))
        return true;
    const QString folder = QFileInfo(QFileInfo(executable).absolutePath()).canonicalFilePath() + u'/';
    return folder.startsWith(u"/usr/"_s) && !folder.startsWith(u"/usr/local/"_s);
}

QString desktopEntryText(const QString& executable)
{
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=Velkani Beta\n"
           u"Comment=End-to-end encrypted messenger\n"
           u"Exec="_s
        + entryString(execArgument(executable))
        + u" %u\n"
          u"Terminal=false\n"
          u"Categories=Network;InstantMessaging;\n"
          u"MimeType=x-scheme-handler/velkani;\n"
          u"StartupNotify=true\n"_s;
}

void registerAppLinks(const QString& executable)
{
    if (executable.isEmpty() || isPackagedCopy(executable))
        return;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (data.isEmpty() || config.isEmpty())
        return;
    const QString applications = data + u"/applications"_s;
    const QString entry = applications + u'/' + QLatin1StringView(kDesktopEntryName);
    if (!QDir().mkpath(applications)
        || !writeWhenChanged(entry, contentOf(entry), desktopEntryText(executable).toUtf8()))
        return;
    const QString mimeApps = config + u"/mimeapps.list"_s;
    const QByteArray before = contentOf(mimeApps);
    if (QDir().mkpath(config))
        writeWhenChanged(mimeApps, before, withLinkDefault(before));
}

} // namespace velkani::host
