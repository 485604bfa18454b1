/*
 * Sends one e-mail through a fresh curl easy handle per call and reports curl's code, a reason and
 * the server's reply code. The exported function hands out a table whose one entry is send(), so a
 * loader needs a single symbol. Within send(), curl borrows the lists, the CA text and the error
 * buffer rather than copying them, so they must stay alive until the transfer has returned.
 */
#include "app/backup/destinations/smtp_module.h"

#include <curl/curl.h>

#include <memory>

namespace {

using velkani::SmtpRequest;
using velkani::SmtpResult;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// A null result leaves the old list intact and still owned. Otherwise the old head is released
// before reset(), because curl returns that same head for a list that is not empty, and reset()
// would free it.
void append(ListPtr& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

SmtpResult send(const SmtpRequest& request)
{
    // Initialised once even when workers call together; a failure is remembered, so later calls
    // fail too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready)
        return SmtpResult { CURLE_FAILED_INIT, "curl could not start", 0 };
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return SmtpResult { CURLE_FAILED_INIT, "curl could not start", 0 };
    CURL* e = easy.get();
    char errors[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // NOCOPY makes curl read `request.cas` in place; the cast only satisfies the struct's
    // non-const pointer.
    curl_blob caBlob { const_cast<char*>(request.cas.data()), request.cas.size(), CURL_BLOB_NOCOPY };
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &caBlob);
    curl_easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, request.mailFrom.c_str());
    ListPtr recipients;
    append(recipients, request.mailTo);
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients.get());
    // Zero, the request's default, means no time limit to curl.
    curl_easy_setopt(e, CURLOPT_TIMEOUT, request.timeoutSeconds);
    // Keeps curl from using signals for timeouts, which are unsuitable in a threaded process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);

    ListPtr headers;
    for (const std::string& line : request.headers)
        append(headers, line);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    const std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(e));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, request.body.data(), request.body.size());
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    if (request.hasAttachment) {
        curl_mimepart* file = curl_mime_addpart(mime.get());
        curl_mime_filedata(file, request.attachmentPath.c_str());
        // Must follow curl_mime_filedata(), which sets the file's own base name as the attachment
        // name.
        curl_mime_filename(file, request.attachmentName.c_str());
        curl_mime_type(file, "application/octet-stream");
        curl_mime_encoder(file, "base64");
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());

    SmtpResult result;
    result.code = curl_easy_perform(e);
    // Read on failure as well, so a refusal carries the server's code.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.reply);
    // The buffer stays empty when curl has no details; the code's generic text then stands in.
    if (result.code != CURLE_OK)
        result.reason = errors[0] ? errors : curl_easy_strerror(CURLcode(result.code));
    return result;
}

constexpr velkani::SmtpTable kTable { &send };

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up as `kSmtpEntry`.
extern "C" __attribute__((visibility("default"))) const velkani::SmtpTable* velkani_smtp()
{
    return &kTable;
}
