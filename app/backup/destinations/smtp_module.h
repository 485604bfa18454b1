#pragma once

// The entry of the mail module (libvelkani_smtp.so): one e-mail through
// libcurl's blocking client, its parts in plain strings, so that the app
// library does not link libcurl and the LDAP, RTMP, SASL and SSH libraries
// under it. Both sides are built together, so the layout is theirs alone.

#include <string>
#include <vector>

namespace velkani {

struct SmtpRequest {
    // "smtp://" or "smtps://", the host in ASCII, ":" and the port.
    std::string url;
    std::string user;
    std::string password;
    // The envelope's sender and recipient, each in angle brackets.
    std::string mailFrom;
    std::string mailTo;
    // Whole header lines.
    std::vector<std::string> headers;
    // Plain text in UTF-8 with CRLF line ends.
    std::string body;
    bool hasAttachment = false;
    std::string attachmentPath;
    std::string attachmentName;
    // The CAs the server's certificate is checked against, in PEM.
    std::string cas;
    long timeoutSeconds = 0;
};

struct SmtpResult {
    // A CURLcode; 0 when the server took the message.
    int code = 0;
    std::string reason;
    long reply = 0;
};

struct SmtpTable {
    SmtpResult (*send)(const SmtpRequest& request);
};

inline constexpr char kSmtpModuleFileName[] = "libvelkani_smtp.so";
inline constexpr char kSmtpModuleEnv[] = "VELKANI_SMTP_MODULE";
inline constexpr char kSmtpEntry[] = "velkani_smtp";

} // namespace velkani

extern "C" const velkani::SmtpTable* velkani_smtp();
