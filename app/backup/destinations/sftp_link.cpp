/*
 * Runs one blocking SFTP session through libssh on a socket it connects itself. connect() returns
 * the server's host key without judging it, so the caller can compare it before authenticate()
 * sends any credentials; authenticate() also opens the SFTP channel that the folder and file
 * methods need. Failures are thrown as SftpFailure with a kind, a fixed type name and, for a
 * server's refusal, its status number. close() releases everything and also runs from the
 * destructor, so a throw at any step leaks no handle.
 */
#include "app/backup/destinations/sftp_link.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkani {

namespace {

using std::chrono::steady_clock;

// Below the 256 KiB message limit common SFTP servers hold to.
constexpr qint64 kSftpChunk = 65536;
// New folders and files are requested with access for their owner only.
constexpr int kFolderMode = 0700;
constexpr int kFileMode = 0600;

[[noreturn]] void failWith(SftpFailure::Kind kind, const char* type, int status = 0)
{
    throw SftpFailure(kind, type, status);
}

// Zeroes a secret's bytes once libssh has been handed them.
struct WipedBytes {
    // Must stay unshared: begin() detaches a shared QByteArray, and the destructor would then wipe
    // a fresh copy and leave the secret in the other one.
    QByteArray bytes;
    explicit WipedBytes(const QString& text) : bytes(text.toUtf8()) { }
    ~WipedBytes() { std::fill(bytes.begin(), bytes.end(), '\0'); }
    const char* data() const { return bytes.constData(); }
};

// A connected TCP socket to host:port within `limit`, in blocking mode.
int connectWithin(const QString& host, int port, std::chrono::milliseconds limit)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (name.isEmpty() || ::getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0)
        failWith(SftpFailure::Kind::unreachable, "SocketError");
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> held(found, ::freeaddrinfo);
    // All addresses share one deadline. With a limit of 10 s, a first address that hangs for 10 s
    // leaves the next ones a wait of 0 ms.
    const auto deadline = steady_clock::now() + limit;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // On a non-blocking socket EINPROGRESS is the normal start of a connection, not a failure.
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
            pollfd waiting { fd, POLLOUT, 0 };
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
            int error = 0;
            socklen_t length = sizeof error;
            // The time left is kept at 0 or more because poll takes a negative timeout as "wait
            // forever". A failed connection also makes the socket writable, so SO_ERROR has to
            // tell success from failure.
            if (::poll(&waiting, 1, static_cast<int>(std::max<qint64>(0, left.count()))) == 1
                && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                // Each SFTP request waits for its answer: small packets must
                // not sit out the peer's delayed acknowledgement.
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                // The caller owns the descriptor from here on.
                return fd;
            }
        }
        ::close(fd);
    }
    failWith(SftpFailure::Kind::unreachable, "SocketError");
}

// A failed authentication step: past the limit it is the limit that ran out.
[[noreturn]] void failAuthStep(steady_clock::time_point deadline)
{
    // libssh reports a timeout like any other error, so the clock decides which of the two the
    // user is told.
    if (steady_clock::now() >= deadline)
        failWith(SftpFailure::Kind::timedOut, "TimeoutError");
    failWith(SftpFailure::Kind::other, "SshError");
}

using RemoteFile = std::unique_ptr<sftp_file_struct, decltype(&::sftp_close)>;

} // namespace

SftpLink::SftpLink()
{
    // Once per process, however many links are made and from whichever threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { ::ssh_init(); });
}

SftpLink::~SftpLink()
{
    close();
}

SftpHostKey SftpLink::connect(
    const QString& host, int port, std::chrono::seconds connectLimit, std::chrono::seconds answerLimit)
{
    // Kept in the member at once, so that close() releases the socket if a later step throws.
    m_socket = connectWithin(host, port, connectLimit);
    m_ssh = ::ssh_new();
    if (!m_ssh)
        failWith(SftpFailure::Kind::other, "SshError");
    // Only what this place says counts: no ssh_config, no agent, and
    // libssh's own log stays silent (it could name the user or the host).
    const QByteArray name = host.toUtf8();
    const int off = 0;
    const int silent = SSH_LOG_NOLOG;
    // libssh reads this option through a pointer to long, so the type must not change.
    const long answerSeconds = static_cast<long>(answerLimit.count());
    ::ssh_options_set(m_ssh, SSH_OPTIONS_LOG_VERBOSITY, &silent);
    ::ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &off);
    ::ssh_options_set(m_ssh, SSH_OPTIONS_HOST, name.constData());
    ::ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &answerSeconds);
    ::ssh_options_set(m_ssh, SSH_OPTIONS_FD, &m_socket);
    if (::ssh_connect(m_ssh) != SSH_OK)
        failWith(SftpFailure::Kind::other, "SshError");

    ssh_key key = nullptr;
    if (::ssh_get_server_publickey(m_ssh, &key) != SSH_OK)
        failWith(SftpFailure::Kind::other, "SshError");
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    const int hashed = ::ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_MD5, &hash, &hashLength);
    // Type name and hash are copied here, before libssh's own memory is freed below. The hash is
    // the raw 16 bytes of the MD5, not hex text.
    SftpHostKey presented { QString::fromLatin1(::ssh_key_type_to_char(::ssh_key_type(key))),
        hashed == 0 ? QByteArray(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(hashLength))
                    : QByteArray() };
    ::ssh_clean_pubkey_hash(&hash);
    ::ssh_key_free(key);
    // Checked only after both frees, so the throw leaks neither the key nor the hash.
    if (hashed != 0)
        failWith(SftpFailure::Kind::other, "SshError");
    return presented;
}

// Needs a successful connect(). The private key is tried first, and the password only if there is
// no key or the server did not accept it. A key that cannot be read throws at once and does not
// fall through to the password.
void SftpLink::authenticate(const SftpCredentials& credentials, steady_clock::time_point deadline)
{
    // Time may have passed since connect(), for instance while the host key was being judged, so
    // the limit is checked before anything is sent.
    if (steady_clock::now() >= deadline)
        failWith(SftpFailure::Kind::timedOut, "TimeoutError");
    const WipedBytes user(credentials.user);
    ::ssh_options_set(m_ssh, SSH_OPTIONS_USER, user.data());
    bool accepted = false;
    if (credentials.privateKey) {
        const WipedBytes pem(*credentials.privateKey);
        // Built in place, because a copied WipedBytes would share its bytes and defeat the wiping.
        const std::optional<WipedBytes> passphrase
            = credentials.passphrase ? std::optional<WipedBytes>(std::in_place, *credentials.passphrase) : std::nullopt;
        ssh_key key = nullptr;
        if (::ssh_pki_import_privkey_base64(
                pem.data(), passphrase ? passphrase->data() : nullptr, nullptr, nullptr, &key)
            != SSH_OK)
            failWith(SftpFailure::Kind::other, "SshKeyError");
        const int answer = ::ssh_userauth_publickey(m_ssh, nullptr, key);
        ::ssh_key_free(key);
        // SSH_AUTH_ERROR means that the step itself broke. A plain refusal is another answer: it
        // leaves accepted false and lets the password have its turn.
        if (answer == SSH_AUTH_ERROR)
            failAuthStep(deadline);
        accepted = answer == SSH_AUTH_SUCCESS;
    }
    if (!accepted && credentials.password) {
        const WipedBytes password(*credentials.password);
        const int answer = ::ssh_userauth_password(m_ssh, nullptr, password.data());
        if (answer == SSH_AUTH_ERROR)
            failAuthStep(deadline);
        accepted = answer == SSH_AUTH_SUCCESS;
    }
    if (!accepted)
        failWith(SftpFailure::Kind::auth, "SshAuthError");

    // The SFTP channel can be opened only on an authenticated session.
    m_sftp = ::sftp_new(m_ssh);
    if (!m_sftp || ::sftp_init(m_sftp) != SSH_OK)
        failSftp("SftpError");
}

// Goes from the inside out: the SFTP channel belongs to the session, and the session still needs
// the socket to say goodbye. Each handle is reset, so calling this again does nothing.
void SftpLink::close()
{
    if (m_sftp) {
        ::sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_ssh) {
        ::ssh_disconnect(m_ssh);
        ::ssh_free(m_ssh);
        m_ssh = nullptr;
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

// A status the server answered is a refusal; a broken connection is not,
// whatever status an earlier request left behind.
void SftpLink::failSftp(const char* type) const
{
    // m_sftp is null when sftp_new itself failed, and then there is no status to ask for.
    const int status = m_sftp ? ::sftp_get_error(m_sftp) : SSH_FX_OK;
    if (status != SSH_FX_OK && ::ssh_get_error_code(m_ssh) != SSH_FATAL)
        failWith(SftpFailure::Kind::status, "SftpStatusError", status);
    failWith(SftpFailure::Kind::other, type);
}

// Creates the missing levels one by one, as mkdir makes only the last part of a path. "/a/b" tries
// "/a" and "/a/b"; "a/b" tries "./a" and "./a/b", relative to the login folder.
void SftpLink::makeFolders(const QString& folder)
{
    if (folder == u"." || folder == u"/")
        return;
    QString path = folder.startsWith(u'/') ? QString() : QStringLiteral(".");
    for (const QString& piece : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + piece;
        const QByteArray remote = path.toUtf8();
        if (sftp_attributes known = ::sftp_stat(m_sftp, remote.constData())) {
            ::sftp_attributes_free(known);
            continue;
        }
        if (::sftp_mkdir(m_sftp, remote.constData(), kFolderMode) != 0)
            failSftp("SftpError");
    }
}

// None means that the server refused to open the folder, for whatever reason; an empty vector
// means that it opened and had no entries. A broken connection throws instead. Names come as the
// server sends them, so "." and ".." may be among them.
std::optional<std::vector<SftpEntry>> SftpLink::listFolder(const QString& folder)
{
    const QByteArray remote = folder.toUtf8();
    sftp_dir dir = ::sftp_opendir(m_sftp, remote.constData());
    if (!dir) {
        const int status = ::sftp_get_error(m_sftp);
        if (status != SSH_FX_OK && ::ssh_get_error_code(m_ssh) != SSH_FATAL)
            return std::nullopt;
        failSftp("SftpError");
    }
    std::vector<SftpEntry> entries;
    while (sftp_attributes attributes = ::sftp_readdir(m_sftp, dir)) {
        SftpEntry entry { QString::fromUtf8(attributes->name), 0, std::nullopt };
        // The server need not send every attribute. Without these flags the size stays 0 and the
        // time stays unset.
        if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
            entry.size = static_cast<qint64>(attributes->size);
        if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
            entry.modified = QDateTime::fromSecsSinceEpoch(attributes->mtime, QTimeZone::utc());
        ::sftp_attributes_free(attributes);
        entries.push_back(std::move(entry));
    }
    // sftp_readdir returns null at the end and on an error alike. Only the end-of-folder mark,
    // read before dir is freed, proves the list whole; a partial one must not pass as complete.
    const bool whole = ::sftp_dir_eof(dir) == 1;
    ::sftp_closedir(dir);
    if (!whole)
        failSftp("SftpError");
    return entries;
}

// Overwrites path when it exists. 150000 bytes go out as 65536, 65536 and 18928, with progress
// reporting 65536, 131072 and 150000. An empty file makes an empty remote one without any progress
// call.
void SftpLink::put(const QString& file, const QString& path, const SftpProgress& progress)
{
    QFile local(file);
    if (!local.open(QIODevice::ReadOnly))
        failWith(SftpFailure::Kind::other, "FileSystemError");
    const QByteArray remote = path.toUtf8();
    RemoteFile target(::sftp_open(m_sftp, remote.constData(), O_WRONLY | O_CREAT | O_TRUNC, kFileMode), ::sftp_close);
    if (!target)
        failSftp("SftpError");
    QByteArray chunk(kSftpChunk, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const qint64 read = local.read(chunk.data(), kSftpChunk);
        if (read < 0)
            failWith(SftpFailure::Kind::other, "FileSystemError");
        if (read == 0)
            break;
        // A short write counts as a failure too; the rest of the chunk is not tried again.
        if (::sftp_write(target.get(), chunk.constData(), static_cast<size_t>(read)) != read)
            failSftp("SftpError");
        written += read;
        progress(written);
    }
    // Closed by hand because the server may report a failed write only now. release() gives up the
    // handle first, so the smart pointer does not close it a second time.
    if (::sftp_close(target.release()) != SSH_OK)
        failSftp("SftpError");
}

// The remote file is opened before the local one is truncated, so a missing or refused backup
// leaves an existing local file as it was.
void SftpLink::get(const QString& path, const QString& file, const SftpProgress& progress)
{
    const QByteArray remote = path.toUtf8();
    RemoteFile source(::sftp_open(m_sftp, remote.constData(), O_RDONLY, 0), ::sftp_close);
    if (!source)
        failSftp("SftpError");
    QFile local(file);
    if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failWith(SftpFailure::Kind::other, "FileSystemError");
    QByteArray chunk(kSftpChunk, Qt::Uninitialized);
    qint64 received = 0;
    for (;;) {
        // The server may send less than asked for; the count read drives the write and the total,
        // and only 0 means the end.
        const ssize_t read = ::sftp_read(source.get(), chunk.data(), static_cast<size_t>(kSftpChunk));
        if (read < 0)
            failSftp("SftpError");
        if (read == 0)
            break;
        if (local.write(chunk.constData(), read) != read)
            failWith(SftpFailure::Kind::other, "FileSystemError");
        received += read;
        progress(received);
    }
    // Brings out write errors that QFile's buffer has held back, before the download counts as
    // done.
    if (!local.flush())
        failWith(SftpFailure::Kind::other, "FileSystemError");
}

// Does not look whether the target exists; what happens then is up to the server.
void SftpLink::rename(const QString& from, const QString& to)
{
    const QByteArray source = from.toUtf8();
    const QByteArray target = to.toUtf8();
    if (::sftp_rename(m_sftp, source.constData(), target.constData()) != 0)
        failSftp("SftpError");
}

// Removes files only: a folder needs a different SFTP request.
void SftpLink::remove(const QString& path)
{
    const QByteArray remote = path.toUtf8();
    if (::sftp_unlink(m_sftp, remote.constData()) != 0)
        failSftp("SftpError");
}

} // namespace velkani
