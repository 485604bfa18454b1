#pragma once

// OpenSSH's sshd on a free loopback port as a child of the test, with a
// configuration, a throwaway Ed25519 host key and authorised keys of its
// own; SFTP sessions start in a folder of the fixture. It logs in the user
// the test runs as, by key, or by password checked against a shadow file of
// the fixture: sshd then runs in a mount namespace of its own with that
// file over /etc/shadow, so the system's accounts are neither read nor
// changed (this needs root; as anyone else only key log-ins are served).

#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace velkani::test {

class SshTestServer {
public:
    static constexpr const char16_t* kPassword = u"backup-s\u00e9cret";
    static constexpr const char16_t* kPassphrase = u"key p\u00e4ss";

    enum class ClientKey {
        // Ed25519 in OpenSSH's armour, no passphrase; authorised.
        plain,
        // ECDSA in PEM, sealed with kPassphrase; authorised.
        sealed,
        // Ed25519 the server does not know.
        foreign,
    };

    // An empty error text on success.
    QString start();
    ~SshTestServer();

    int port() const { return m_port; }
    QString user() const;
    bool servesPasswords() const { return m_passwords; }
    // The folder an SFTP session starts in, on disk.
    QString rootPath() const;
    // The private key's text.
    QString clientKey(ClientKey key) const;
    // The host key's public line ("ssh-ed25519 AAAA... comment").
    QString hostKeyLine() const;
    // ssh-keygen's own MD5 listing of the host key ("MD5:7d:11:...").
    QString hostKeyMd5() const;
    // What sshd and the SFTP server logged since the last call.
    QString takeLog();

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
    bool m_passwords = false;
    // Each log file and how much of it was read.
    std::map<QString, qint64> m_logRead { { QStringLiteral("sshd.log"), 0 }, { QStringLiteral("sftp.log"), 0 } };
};

} // namespace velkani::test
