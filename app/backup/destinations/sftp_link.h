#pragma once

// One SSH connection with its SFTP channel, driven through libssh's
// blocking calls. Everything here runs on a worker thread, one call at a
// time; inputs are plain values. Failures are SftpFailure, which the
// destination turns into the user's sentence on the main thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

struct ssh_session_struct;
struct sftp_session_struct;

namespace velkani {

class SftpFailure : public std::runtime_error {
public:
    enum class Kind {
        // The TCP connection could not be made (name, refusal, reset, limit).
        unreachable,
        // The authentication limit ran out.
        timedOut,
        // The host key was not accepted, so nothing else was sent.
        hostKey,
        // The server refused every credential offered.
        auth,
        // The SFTP server answered a request with a failure status.
        status,
        // Anything else: a key that does not decode, a protocol failure.
        other,
    };

    // `type` names what failed (no user data): "SshKeyError", "SshError".
    SftpFailure(Kind kind, const char* type, int status = 0) : std::runtime_error(type), m_kind(kind), m_status(status)
    {
    }
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// What the server presented as its host key.
struct SftpHostKey {
    QString type;
    QByteArray md5;
};

struct SftpCredentials {
    QString user;
    std::optional<QString> password;
    std::optional<QString> privateKey;
    std::optional<QString> passphrase;
};

struct SftpEntry {
    QString name;
    qint64 size = 0;
    std::optional<QDateTime> modified;
};

// Bytes done so far.
using SftpProgress = std::function<void(qint64 done)>;

class SftpLink {
public:
    SftpLink();
    ~SftpLink();
    SftpLink(const SftpLink&) = delete;
    SftpLink& operator=(const SftpLink&) = delete;

    // TCP within `connectLimit`, then the key exchange; every later blocking
    // call of the session waits at most `answerLimit`.
    SftpHostKey connect(
        const QString& host, int port, std::chrono::seconds connectLimit, std::chrono::seconds answerLimit);
    // The key first when one is given, then the password; then the SFTP
    // channel. Past `deadline` a failure reads as the time limit.
    void authenticate(const SftpCredentials& credentials, std::chrono::steady_clock::time_point deadline);
    // Closes the SFTP channel and the connection; safe to call at any stage.
    void close();

    // Attributes asked of each prefix; a missing one is made.
    void makeFolders(const QString& folder);
    // The entries of `folder`; nullopt when the server refuses it a status.
    std::optional<std::vector<SftpEntry>> listFolder(const QString& folder);
    // Streams `file` to `path` (created, truncated), reporting bytes written.
    void put(const QString& file, const QString& path, const SftpProgress& progress);
    // Streams `path` into `file` (replaced), reporting bytes read.
    void get(const QString& path, const QString& file, const SftpProgress& progress);
    void rename(const QString& from, const QString& to);
    void remove(const QString& path);

private:
    [[noreturn]] void failSftp(const char* type) const;

    // libssh leaves a socket it was handed open: it is closed with the link.
    int m_socket = -1;
    ssh_session_struct* m_ssh = nullptr;
    sftp_session_struct* m_sftp = nullptr;
};

} // namespace velkani
