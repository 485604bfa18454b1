#pragma once

// What every backup destination offers (check, list, upload, download,
// delete), the record of one backup file found at a place, and the one
// failure type destinations raise: a code the run and the screens act on and
// a sentence for the user.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace velkani {

// The codes of BackupDestError.
namespace BackupDestCode {
inline constexpr QStringView network = u"network";
inline constexpr QStringView auth = u"auth";
inline constexpr QStringView config = u"config";
inline constexpr QStringView refused = u"refused";
inline constexpr QStringView chain = u"chain";
inline constexpr QStringView notFound = u"not_found";
inline constexpr QStringView space = u"space";
inline constexpr QStringView tooLarge = u"too_large";
inline constexpr QStringView tlsReuse = u"tls_reuse";
inline constexpr QStringView hostKey = u"host_key";
inline constexpr QStringView unavailable = u"unavailable";
inline constexpr QStringView build = u"build";
} // namespace BackupDestCode

// what() is the code only: the message may name a host or a folder.
class BackupDestError : public std::runtime_error {
public:
    BackupDestError(QStringView code, QString message)
        : std::runtime_error("BackupDestError " + code.toString().toStdString()), m_code(code.toString()),
          m_message(std::move(message))
    {
    }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// One backup file as a destination lists it.
struct RemoteBackup {
    QString name;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    // The place's own identifier of the file, where it has one.
    std::optional<QString> id;

    // The modification time, else the time in the name, else the epoch.
    QDateTime time() const;
    // "RemoteBackup(<name>, <size>, <modified in UTC ISO form or null>)",
    // the form log lines carry.
    QString toString() const;
};

// Bytes done, bytes in all.
using BackupProgress = std::function<void(qint64 done, qint64 total)>;

class BackupDestination {
public:
    virtual ~BackupDestination() = default;

    // The place kind served.
    virtual QString kind() const = 0;
    // Every operation fails with BackupDestError.
    virtual QCoro::Task<> check() = 0;
    // This system's backup files at the place, newest first.
    virtual QCoro::Task<std::vector<RemoteBackup>> list() = 0;
    virtual QCoro::Task<> upload(QString file, QString name, BackupProgress progress) = 0;
    virtual QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) = 0;
    virtual QCoro::Task<> remove(RemoteBackup item) = 0;
    // Whether list() tells what the place holds; pruning and chain checks
    // skip a destination that answers no.
    virtual bool canList() const { return true; }
};

} // namespace velkani
