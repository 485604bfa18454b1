/*
 * Drives an FTP server from coroutines: open() connects, upgrades to TLS and logs in, then
 * names(), store() and retrieve() each run one transfer, and close() ends the session. Commands go
 * out through cmd(), which reads one reply, and _line() cuts those replies from m_pending, a
 * buffer kept between calls. Each transfer opens its own socket in _data(), moves the bytes, drops
 * the socket and then takes the closing reply in _finished(). Calls must not overlap, because
 * replies are matched to commands by order alone.
 */
#include "app/backup/destinations/ftp_session.h"

#include "app/backup/destinations/dest_http.h"
#include "app/l10n/lang.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

// Covers a whole connection attempt, name lookup included, for the control and the data connection
// alike.
constexpr auto kFtpConnectLimit = 15s;
// Besides one reply line, this bounds the control connection's TLS handshake and each quiet spell
// of a transfer, not the transfer as a whole.
constexpr auto kFtpLineLimit = 30s;
constexpr auto kFtpDataTlsLimit = 20s;
constexpr auto kFtpQuitLimit = 2s;
// 256 KiB per read, so the backlog below comes to 1 MiB.
constexpr qint64 kFtpChunk = 262144;
// Unsent bytes a transfer lets pile up before it waits for the socket.
constexpr qint64 kFtpSendBacklog = 4 * kFtpChunk;

// A refusal that keeps the reply code, for the callers that treat one code
// apart.
class FtpRefusal : public BackupDestError {
public:
    // The user still reads the text error() picks; the code is kept only so that names() can tell
    // a 550 from the rest.
    explicit FtpRefusal(const FtpReply& reply) : BackupDestError(FtpSession::error(reply)), m_code(reply.code) { }
    int replyCode() const { return m_code; }

private:
    int m_code;
};

[[noreturn]] void ftpUnreachable()
{
    throw BackupDestError(
        BackupDestCode::network, tx(u"Could not reach your server. Check the address, the port and the connection."_s));
}

[[noreturn]] void ftpSilent()
{
    throw BackupDestError(BackupDestCode::network, tx(u"Your server did not answer in time."_s));
}

[[noreturn]] void ftpClosed()
{
    throw BackupDestError(BackupDestCode::network, tx(u"Your server closed the connection."_s));
}

[[noreturn]] void ftpNeedsReuse()
{
    throw BackupDestError(BackupDestCode::tlsReuse,
        tx(u"This server requires a TLS feature (session reuse) that Velkani cannot offer. Switch it off on the "
           u"server (vsftpd: require_ssl_reuse=NO) or use SFTP instead."_s));
}

// True when the socket did something within `limit`, false at its end.
QCoro::Task<bool> wokeWithin(QSslSocket* socket, std::chrono::milliseconds limit)
{
    // The watch lives for one wait only. It tells that something happened, not what, so callers
    // look at the socket's state again after each wake.
    FtpSocketWatch watch(socket);
    auto waiting = qCoro(&watch, &FtpSocketWatch::woke, limit);
    const auto woke = co_await std::move(waiting);
    // The awaited optional is empty when the limit ran out before a signal came.
    co_return woke.has_value();
}

std::chrono::milliseconds left(const QDeadlineTimer& deadline)
{
    // At least 1 ms, so a deadline that has just passed still gives a real, short wait; the
    // calling loop then comes round and finds it expired.
    return std::max(std::chrono::milliseconds(deadline.remainingTime()), 1ms);
}

// A TLS peer's close_notify leaves the socket connected with an error
// set; the transfer has ended all the same.
bool hasEnded(const QSslSocket& data)
{
    return data.state() != QAbstractSocket::ConnectedState || data.error() != QAbstractSocket::UnknownSocketError;
}

// Bytes written to a data connection that have not left yet.
qint64 unsentBytes(const QSslSocket& data)
{
    return data.bytesToWrite() + data.encryptedBytesToWrite();
}

// Reads a data connection to its end, each chunk handed to `take`; the
// line limit runs anew with every chunk.
QCoro::Task<> drain(QSslSocket* data, std::function<void(const QByteArray&)> take)
{
    // 30 seconds of silence end the transfer, while a slow one that keeps delivering may run for
    // as long as it needs.
    QDeadlineTimer deadline(kFtpLineLimit);
    for (;;) {
        // Reading comes before the end check, so bytes that arrived just ahead of the close are
        // still handed over.
        const QByteArray chunk = data->read(kFtpChunk);
        if (!chunk.isEmpty()) {
            take(chunk);
            deadline.setRemainingTime(kFtpLineLimit);
            continue;
        }
        // A cut connection and a proper end look alike here. Callers have to read the closing
        // reply with _finished() to learn whether the transfer was whole.
        if (hasEnded(*data))
            break;
        if (deadline.hasExpired())
            ftpSilent();
        // The result can be dropped, since the next round looks at the data, the state and the
        // deadline itself.
        auto waiting = wokeWithin(data, left(deadline));
        co_await std::move(waiting);
    }
}

// 226 and 250 are the two replies that confirm a finished transfer; _finished() turns any other
// into an error.
bool isTransferDone(int code)
{
    return code == 226 || code == 250;
}

} // namespace

// Funnels every signal a waiting loop may depend on into woke(). Leaving one out would make a loop
// sleep until its limit: store(), for one, needs encryptedBytesWritten to notice that its backlog
// shrinks.
FtpSocketWatch::FtpSocketWatch(QSslSocket* socket)
{
    connect(socket, &QSslSocket::readyRead, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::connected, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::disconnected, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::encrypted, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::bytesWritten, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::errorOccurred, this, &FtpSocketWatch::woke);
    connect(socket, &QSslSocket::stateChanged, this, &FtpSocketWatch::woke);
}

FtpSession::FtpSession(FtpSettings settings) : m_settings(std::move(settings))
{
}

// Destroying a session without close() just drops the control socket; no QUIT is sent.
FtpSession::~FtpSession() = default;

// Maps by code alone and never shows the server's own text. A default FtpReply has code 0 and ends
// in the last case, which is how undecodable replies are reported.
BackupDestError FtpSession::error(const FtpReply& reply)
{
    switch (reply.code) {
    case 452:
    case 552:
        return BackupDestError(BackupDestCode::space, tx(u"Your server is out of space."_s));
    case 530:
        return BackupDestError(BackupDestCode::auth, tx(u"Your server did not accept the user name or password."_s));
    case 550:
        return BackupDestError(BackupDestCode::refused,
            tx(u"Your server refused the file operation. Check the folder and its permissions."_s));
    default:
        return BackupDestError(BackupDestCode::refused, tx(u"Your server refused the request (%1)."_s).arg(reply.code));
    }
}

// "220 Ready" gives code 220 and text "Ready"; "220" alone gives an empty text. A line that is too
// short or does not start with a number gets code 0, which matches no code the callers expect.
FtpReply FtpSession::replyLine(const QString& line)
{
    FtpReply reply;
    if (line.size() >= 3) {
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        // toInt would also take a sign, as in "+22", so the first character must be a digit.
        reply.code = ok && line.at(0).isDigit() ? code : 0;
    }
    if (line.size() > 4)
        reply.text = line.mid(4);
    return reply;
}

// "Entering Extended Passive Mode (|||6446|)" gives 6446. A number too large for an int counts as
// no port.
std::optional<int> FtpSession::epsvPort(const QString& text)
{
    static const QRegularExpression pattern(uR"(\(\|\|\|(\d+)\|\))"_s);
    const auto match = pattern.match(text);
    bool ok = false;
    const int port = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    return ok ? std::optional(port) : std::nullopt;
}

// The last two of the six numbers are the port's high and low byte: "(h1,h2,h3,h4,19,137)" gives
// 19 * 256 + 137 = 5001. The first four are matched only to find the place.
std::optional<int> FtpSession::pasvPort(const QString& text)
{
    static const QRegularExpression pattern(uR"((\d+),(\d+),(\d+),(\d+),(\d+),(\d+))"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(5).toInt() * 256 + match.captured(6).toInt();
}

// Makes both control and data sockets, so both check the certificate against the configured host.
// The socket is neither connected nor encrypted yet.
std::unique_ptr<QSslSocket> FtpSession::_socket() const
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Every data connection makes a handshake of its own.
    tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    tls.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    socket->setSslConfiguration(tls);
    socket->setPeerVerifyName(m_settings.host);
    return socket;
}

QCoro::Task<> FtpSession::_connect(QSslSocket& socket)
{
    const QDeadlineTimer deadline(kFtpConnectLimit);
    socket.connectToHost(m_settings.host, static_cast<quint16>(m_settings.port));
    while (socket.state() != QAbstractSocket::ConnectedState) {
        // connectToHost leaves the unconnected state at once, so meeting that state here means
        // that the attempt has failed.
        if (socket.state() == QAbstractSocket::UnconnectedState || deadline.hasExpired()) {
            socket.abort();
            ftpUnreachable();
        }
        auto waiting = wokeWithin(&socket, left(deadline));
        co_await std::move(waiting);
    }
}

// Certificates are checked against the system's trusted ones and the host
// name; an error in that check is never ignored, so the handshake fails.
QCoro::Task<> FtpSession::_encrypt(QSslSocket& socket, std::chrono::milliseconds limit, bool dataConnection)
{
    const QDeadlineTimer deadline(limit);
    socket.startClientEncryption();
    while (!socket.isEncrypted()) {
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired()) {
            socket.abort();
            // By the time a data connection gets here, the control connection has passed its own
            // handshake with the same host. A failure now is therefore put down to the server
            // insisting on session reuse.
            if (dataConnection)
                ftpNeedsReuse();
            throw BackupDestError(BackupDestCode::network,
                tx(u"A secure connection to your server could not be made (its certificate was not accepted)."_s));
        }
        auto waiting = wokeWithin(&socket, left(deadline));
        co_await std::move(waiting);
    }
}

// Takes one line off the front of m_pending, without its ending, or none when no ending has
// arrived yet. CR LF, a lone LF and a lone CR all end a line.
std::optional<QByteArray> FtpSession::_takeLine()
{
    // The line before ended in a CR that was the last byte at hand. If an LF comes next it belongs
    // to that ending and must not be read as an empty line.
    if (m_skipLineFeed && !m_pending.isEmpty()) {
        if (m_pending.startsWith('\n'))
            m_pending.remove(0, 1);
        m_skipLineFeed = false;
    }
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c != '\r' && c != '\n')
            continue;
        QByteArray line = m_pending.left(i);
        qsizetype end = i + 1;
        if (c == '\r') {
            // For "220 Hi\r\n" the CR is at 6 and end moves to 8. If only "220 Hi\r" has arrived,
            // the line is returned at once and the flag deals with an LF that may follow.
            if (end < m_pending.size() && m_pending.at(end) == '\n')
                ++end;
            else if (end == m_pending.size())
                m_skipLineFeed = true;
        }
        m_pending.remove(0, end);
        return line;
    }
    return std::nullopt;
}

// The next line, or none once the connection has ended.
QCoro::Task<QString> FtpSession::_line()
{
    // One deadline for the whole line: bytes that trickle in without a line ending do not extend
    // it.
    const QDeadlineTimer deadline(kFtpLineLimit);
    for (;;) {
        // Whatever follows the line stays in m_pending for the next call, as several replies can
        // arrive in one read.
        m_pending += m_control->readAll();
        if (const auto bytes = _takeLine()) {
            // Invalid UTF-8 is an error instead of being replaced, so no altered text is passed
            // on.
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString line = strict.decode(*bytes);
            if (strict.hasError())
                throw error(FtpReply {});
            co_return line;
        }
        // Checked only after the buffer gave no line, so replies received before the server hung
        // up are still delivered. An unfinished last line is lost.
        if (m_control->state() != QAbstractSocket::ConnectedState)
            ftpClosed();
        if (deadline.hasExpired())
            ftpSilent();
        auto waiting = wokeWithin(m_control.get(), left(deadline));
        co_await std::move(waiting);
    }
}

// Reads one complete reply. A dash after the code opens a multi-line reply, which runs until a
// line starts with the same code and a space. "220-Hello", "Welcome", "220 Ready" gives code 220
// and the text "Hello", "Welcome", each followed by a line feed; the closing line's own text is
// dropped.
QCoro::Task<FtpReply> FtpSession::_read()
{
    auto first = _line();
    const QString line = co_await std::move(first);
    FtpReply reply = replyLine(line);
    if (line.size() > 3 && line.at(3) == u'-') {
        const QString closing = line.left(3) + u' ';
        for (;;) {
            QString next;
            try {
                auto more = _line();
                next = co_await std::move(more);
            } catch (const BackupDestError&) {
                // A timeout or a bad line on a live connection is a real failure. If the
                // connection has ended, the lines so far count as the reply, so the server's
                // parting words still reach the caller.
                if (m_control->state() == QAbstractSocket::ConnectedState)
                    throw;
                break;
            }
            if (next.startsWith(closing))
                break;
            reply.text += u'\n' + next;
        }
        reply.text += u'\n';
    }
    co_return reply;
}

// Sends one line and takes exactly one reply. A transfer command has a second reply at its end,
// which _finished() must collect, or the next cmd() would take it for its own.
QCoro::Task<FtpReply> FtpSession::cmd(QString line)
{
    m_control->write(line.toUtf8() + "\r\n");
    m_control->flush();
    auto reading = _read();
    FtpReply reply = co_await std::move(reading);
    co_return reply;
}

// The order matters: the greeting is read first, and with TLS on, the user name and password leave
// only after the handshake.
QCoro::Task<> FtpSession::open()
{
    m_control = _socket();
    auto connecting = _connect(*m_control);
    co_await std::move(connecting);
    auto greeting = _read();
    const FtpReply hello = co_await std::move(greeting);
    if (hello.code != 220)
        throw error(hello);

    if (m_settings.tls) {
        auto asking = cmd(u"AUTH TLS"_s);
        // 234 is the go-ahead for the handshake. Anything else stops here and never falls back to
        // an unencrypted login.
        if ((co_await std::move(asking)).code != 234)
            throw BackupDestError(BackupDestCode::config,
                tx(u"Your server does not offer TLS (FTPS). Turn TLS on there, or switch it off for this server in "
                   u"Velkani."_s));
        // Bytes that came in before the handshake were not protected by it, so they must not be
        // read as replies from the encrypted connection.
        m_pending.clear();
        auto encrypting = _encrypt(*m_control, kFtpLineLimit, false);
        co_await std::move(encrypting);
        // PBSZ has to come before PROT. Its reply is read to keep the order but not judged,
        // because PROT's reply decides whether data connections will be encrypted.
        auto buffer = cmd(u"PBSZ 0"_s);
        co_await std::move(buffer);
        auto protect = cmd(u"PROT P"_s);
        const FtpReply protectedData = co_await std::move(protect);
        if (protectedData.code != 200)
            throw error(protectedData);
    }

    auto naming = cmd(u"USER "_s + m_settings.user);
    FtpReply login = co_await std::move(naming);
    // 331 asks for the password. A server that answers USER with 230 has logged the user in
    // already, so PASS is not sent.
    if (login.code == 331) {
        auto proving = cmd(u"PASS "_s + m_settings.password);
        login = co_await std::move(proving);
    }
    if (login.code != 230 && login.code != 202)
        throw BackupDestError(BackupDestCode::auth, tx(u"Your server did not accept the user name or password."_s));

    // Binary mode: in text mode the server may convert line endings, which would damage a backup.
    auto binary = cmd(u"TYPE I"_s);
    const FtpReply type = co_await std::move(binary);
    if (type.code != 200)
        throw error(type);
}

// Opens the data connection for one transfer command and returns it ready for use, encrypted when
// TLS is on. The caller owns the socket and must call _finished() after the transfer.
QCoro::Task<std::unique_ptr<QSslSocket>> FtpSession::_data(QString command)
{
    auto extended = cmd(u"EPSV"_s);
    const FtpReply epsv = co_await std::move(extended);
    std::optional<int> port;
    // Any reply but 229 leads to the older PASV. A 229 whose port cannot be read is an error, not
    // a reason to try PASV.
    if (epsv.code == 229) {
        port = epsvPort(epsv.text);
        if (!port)
            throw error(epsv);
    } else {
        auto passive = cmd(u"PASV"_s);
        const FtpReply pasv = co_await std::move(passive);
        port = pasv.code == 227 ? pasvPort(pasv.text) : std::nullopt;
        if (!port)
            throw error(pasv);
    }

    // The address in the reply is never used: data goes to the host the
    // user named, so a reply cannot point the connection elsewhere.
    auto data = _socket();
    data->connectToHost(m_settings.host, static_cast<quint16>(*port));
    const QDeadlineTimer deadline(kFtpConnectLimit);
    while (data->state() != QAbstractSocket::ConnectedState) {
        if (data->state() == QAbstractSocket::UnconnectedState || deadline.hasExpired()) {
            data->abort();
            ftpUnreachable();
        }
        auto waiting = wokeWithin(data.get(), left(deadline));
        co_await std::move(waiting);
    }

    // The socket is connected before the command goes out, and TLS starts only once the server has
    // accepted it with 150 or 125. A refused command thus costs no handshake.
    auto sending = cmd(command);
    const FtpReply opened = co_await std::move(sending);
    if (opened.code != 150 && opened.code != 125) {
        data->abort();
        throw FtpRefusal(opened);
    }
    if (m_settings.tls) {
        auto encrypting = _encrypt(*data, kFtpDataTlsLimit, true);
        co_await std::move(encrypting);
    }
    co_return data;
}

// Must follow the end of the data connection. Only this reply confirms that the server, too,
// regards the transfer as complete.
QCoro::Task<> FtpSession::_finished()
{
    auto reading = _read();
    const FtpReply done = co_await std::move(reading);
    if (done.code == 425 || done.code == 522)
        ftpNeedsReuse();
    if (!isTransferDone(done.code))
        throw error(done);
}

QCoro::Task<QStringList> FtpSession::names(QString folder)
{
    std::unique_ptr<QSslSocket> data;
    try {
        auto opening = _data(folder.isEmpty() ? u"NLST"_s : u"NLST "_s + folder);
        data = co_await std::move(opening);
    } catch (const FtpRefusal& refusal) {
        // 550: no such folder yet, so no backups in it. Any other refusal
        // (a busy server) must not read as an empty place.
        if (refusal.replyCode() == 550)
            co_return QStringList();
        throw;
    }
    // The whole listing is collected before decoding, since a chunk may end in the middle of a
    // UTF-8 character.
    QByteArray listing;
    auto reading = drain(data.get(), [&listing](const QByteArray& chunk) { listing += chunk; });
    co_await std::move(reading);
    // Our end is closed before the closing reply is awaited.
    data.reset();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(listing);
    if (strict.hasError())
        throw error(FtpReply {});
    auto finishing = _finished();
    co_await std::move(finishing);

    QStringList names;
    // CR LF stands first in the pattern, so the pair counts as one break, not two.
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    for (const QString& line : text.split(lineBreak)) {
        const QString name = line.trimmed();
        // Some servers answer with paths: "backups/a.bak" becomes "a.bak". Without a slash
        // lastIndexOf gives -1, and mid(0) keeps the whole name.
        if (!name.isEmpty())
            names.append(name.mid(name.lastIndexOf(u'/') + 1));
    }
    co_return names;
}

// The path goes to STOR as it is, and progress must hold a function, since it is called without a
// test.
QCoro::Task<> FtpSession::store(QString path, QString file, std::function<void(qint64 sent)> progress)
{
    // The local file is opened before STOR goes out, so an unreadable file is noticed before the
    // server creates or overwrites anything.
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        localFileFailed();
    auto opening = _data(u"STOR "_s + path);
    std::unique_ptr<QSslSocket> data = co_await std::move(opening);
    qint64 sent = 0;
    for (;;) {
        // TLS encrypts at once, so what waits is mostly ciphertext: it
        // counts for the backlog, and at the end it must have left before
        // the close, or the file is cut short.
        while (unsentBytes(*data) > kFtpSendBacklog || (source.atEnd() && unsentBytes(*data) > 0)) {
            // A dead socket would never drain its backlog; the check after this loop handles it.
            if (data->state() != QAbstractSocket::ConnectedState)
                break;
            // The limit starts anew with each wait, so only 30 seconds without any activity count
            // as silence.
            auto waiting = wokeWithin(data.get(), kFtpLineLimit);
            if (!co_await std::move(waiting))
                ftpSilent();
        }
        if (data->state() != QAbstractSocket::ConnectedState) {
            // The server dropped the data connection; its reply says why
            // (vsftpd answers 522 when it insists on TLS session reuse).
            data.reset();
            auto finishing = _finished();
            co_await std::move(finishing);
            // Reached when the server confirms the transfer although the connection was gone
            // before this side closed it. The upload still counts as failed.
            ftpClosed();
        }
        if (source.atEnd())
            break;
        const QByteArray chunk = source.read(kFtpChunk);
        if (chunk.isEmpty())
            localFileFailed();
        // Counts bytes handed to the socket, not bytes delivered, so progress can run ahead of the
        // network by roughly the backlog.
        sent += chunk.size();
        progress(sent);
        data->write(chunk);
    }
    // In a passive upload the end of the data connection is what marks the end of the file, so the
    // server's closing reply depends on this step.
    data->disconnectFromHost();
    if (data->state() != QAbstractSocket::UnconnectedState) {
        auto waiting = wokeWithin(data.get(), 50ms);
        co_await std::move(waiting);
    }
    data.reset();
    auto finishing = _finished();
    co_await std::move(finishing);
}

QCoro::Task<> FtpSession::retrieve(QString path, QString file, qint64 size, BackupProgress progress)
{
    auto opening = _data(u"RETR "_s + path);
    std::unique_ptr<QSslSocket> data = co_await std::move(opening);
    // Opened only after the server accepted RETR, so a refused download leaves an existing local
    // file untouched. The size parameter serves progress alone.
    QFile target(file);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        localFileFailed();
    qint64 received = 0;
    // The lambda refers to locals of this coroutine, which stay alive because drain is awaited
    // right here.
    auto reading = drain(data.get(), [&](const QByteArray& chunk) {
        if (target.write(chunk) != chunk.size())
            localFileFailed();
        received += chunk.size();
        if (progress)
            progress(received, size);
    });
    co_await std::move(reading);
    // QFile buffers its writes, so a full disk may show up only at this flush.
    if (!target.flush())
        localFileFailed();
    target.close();
    data.reset();
    auto finishing = _finished();
    co_await std::move(finishing);
}

QCoro::Task<> FtpSession::close()
{
    // A second call, or one before open(), does nothing.
    if (!m_control)
        co_return;
    if (m_control->state() == QAbstractSocket::ConnectedState) {
        m_control->write("QUIT\r\n");
        const QDeadlineTimer deadline(kFtpQuitLimit);
        // abort() throws unsent bytes away, so QUIT gets up to 2 seconds to leave first.
        while (m_control->bytesToWrite() > 0 && m_control->state() == QAbstractSocket::ConnectedState
            && !deadline.hasExpired()) {
            auto waiting = wokeWithin(m_control.get(), left(deadline));
            co_await std::move(waiting);
        }
    }
    m_control->abort();
    m_control.reset();
}

} // namespace velkani
