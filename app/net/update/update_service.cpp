/*
 * Fetches the latest-build document, keeps a newer build with its notes as the pending update, and
 * maintains small marker files about past launches. checkNotify drives the fetch: notifyBuild
 * picks the build number out of the JSON, notesFor extracts the matching notes, and _pending
 * stores both and tells listeners if something changed. An answer without a newer build clears the
 * pending update, while a failed fetch leaves it alone. The marker methods share only the settings
 * with this and can run without any fetch.
 */
#include "app/net/update/update_service.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "app/util/clock.h"
#include "app/util/json_int.h"
#include "app/util/json_parse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <climits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr QStringView kDocumentPath = u"/downloads/latest.json";
constexpr QStringView kLaunchMarker = u"last-run-build";
constexpr QStringView kLegacyMarkers[] = { u"update-dismissed", u"update-auto-off" };

// A document that parsed but is not a JSON object.
class MalformedDocument : public std::runtime_error {
public:
    MalformedDocument() : std::runtime_error("latest-build document is not an object") { }
};

void logUpdate(QStringView action, Json data)
{
    EventLog::instance().log(u"update", action, std::move(data));
}

// Cancels `cancel` with a time-out after `limit`, unless the handle goes first.
std::unique_ptr<ScheduledCall> cancelAfter(const std::shared_ptr<Cancel>& cancel, std::chrono::milliseconds limit)
{
    // Held weakly, so the scheduled call does not keep the Cancel alive once the request is done
    // with it.
    std::weak_ptr<Cancel> weak = cancel;
    return Clock::instance().schedule(limit, [weak] {
        if (auto c = weak.lock())
            c->cancel(NetError::of(NetError::Kind::TimedOut));
    });
}

// A JSON number truncated towards zero; absent for anything else and for
// numbers outside the integer range.
std::optional<int> truncatedInt(const Json& value)
{
    const auto number = jsonInteger(value, { .min = INT_MIN, .max = INT_MAX, .reals = JsonReals::Truncated });
    return number ? std::optional<int>(int(*number)) : std::nullopt;
}

std::optional<int> buildOf(const Json& object)
{
    const auto build = object.find("build");
    return build == object.end() ? std::nullopt : truncatedInt(*build);
}

// Control characters become blanks, the ends are trimmed, then the rewrite.
QString cleaned(QString text, const UpdateService::TextRewrite& rewrite)
{
    // Blanks go in before the trim, so tabs or line breaks at the ends vanish too, and a text of
    // nothing else ends up empty.
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    text = text.trimmed();
    return rewrite ? rewrite(text) : text;
}

// A line over the length cap keeps its first cap - 1 characters (never half
// a surrogate pair), trimmed at the end, and gains "…".
QString capped(const QString& line)
{
    if (line.size() <= ReleaseNotes::kMaxLength)
        return line;
    // With the cap of 400, a line of 401 characters keeps 399 and the "…" makes 400. If the 399th
    // is the first half of a surrogate pair, only 398 are kept.
    qsizetype keep = ReleaseNotes::kMaxLength - 1;
    if (line.at(keep - 1).isHighSurrogate())
        --keep;
    return line.left(keep).trimmed() + u'…';
}

// The title of a notes entry as text: a string as it is, nothing as empty,
// any other value in its JSON form.
QString titleText(const Json& entry)
{
    const auto title = entry.find("title");
    if (title == entry.end() || title->is_null())
        return {};
    return title->is_string() ? title->get<QString>() : qstr(title->dump());
}

// Drops a leading "Build <build> · " that repeats the build number.
QString withoutBuildPrefix(const QString& title, int build)
{
    // The dot must follow the number, so for build 57 "Build 57 · Faster" becomes "Faster" while
    // "Build 571 · Faster" stays whole.
    const QRegularExpression prefix(u"^Build "_s + QString::number(build) + u"\\s*·\\s*"_s);
    return QString(title).remove(prefix);
}

} // namespace

UpdateService::Settings UpdateService::defaults()
{
    return Settings { Deployment::current().webOrigin,
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) };
}

UpdateService::UpdateService(Settings settings, QObject* parent)
    : ChangeNotifier(parent), m_settings(std::move(settings))
{
}

UpdateService& UpdateService::instance()
{
    static UpdateService service;
    return service;
}

QString UpdateService::host() const
{
    return QUrl(m_settings.origin).host();
}

QString UpdateService::markerPath(QStringView name) const
{
    return m_settings.supportDir + u'/' + name.toString();
}

QCoro::Task<std::optional<int>> UpdateService::checkNotify()
{
    // Cleared before the first suspension, so every early exit below leaves it false, and so does
    // a reader asking while the fetch is in flight.
    m_lastReached = false;
    const QString host = this->host();
    try {
        // A plain client: the relay's resolver race and protocol header have
        // no business with the maker's web origin.
        HttpClient client(std::make_shared<DirectConnectionFactory>(Resolver::system()));
        HttpRequest request;
        request.url = QUrl(m_settings.origin + kDocumentPath.toString());
        request.timeout = kFetchLimit;
        request.cancel = Cancel::make();
        // This needs request.cancel, so it comes before the request is moved away. The handle must
        // live until the body is read, because letting go of it calls off the time-out; the limits
        // given to the request and to readAll are separate ones.
        const auto limit = cancelAfter(request.cancel, kFetchLimit);
        HttpResponse response = co_await client.send(std::move(request));
        if (response.status() != 200) {
            logUpdate(u"notify_http", Json { { "host", host }, { "code", response.status() } });
            co_return std::nullopt;
        }
        const QByteArray body = co_await response.readAll(kFetchLimit);
        const Json document = parseJsonOrThrow(body);
        if (!document.is_object())
            throw MalformedDocument();
        // Set only once the body has proved to be a JSON object, and before _pending, so listeners
        // it notifies already see the new value.
        m_lastReached = true;

        const std::optional<int> said = notifyBuild(document, false);
        // Strictly newer: running build 50, a document saying 51 becomes pending, while 50 or 49
        // clears whatever was pending.
        if (said && *said > kVelkaniBuildNumber) {
            logUpdate(u"notify_found", Json { { "host", host }, { "said", *said }, { "have", kVelkaniBuildNumber } });
            _pending(said, document);
            co_return said;
        }
        _pending(std::nullopt);
        logUpdate(u"notify_none",
            Json { { "host", host }, { "said", said.value_or(0) }, { "have", kVelkaniBuildNumber },
                { "why", said ? "not_newer" : "no_leg" } });
        co_return std::nullopt;
    } catch (const std::exception& error) {
        // Network, time-out and parse errors thrown above end here, as does a document that is not
        // an object. The pending build and notes survive, so an update already found is still
        // offered while offline.
        logUpdate(u"notify_unreachable", Json { { "host", host }, { "err", EventLog::errorType(error) } });
        co_return std::nullopt;
    }
}

std::optional<int> UpdateService::notifyBuild(const Json& document, bool ios)
{
    const auto leg = document.find(ios ? "ios" : "windows");
    if (leg == document.end() || !leg->is_object())
        return std::nullopt;
    return buildOf(*leg);
}

std::optional<ReleaseNotes> UpdateService::notesFor(const Json& document, int build, const TextRewrite& rewrite)
{
    const auto notes = document.find("notes");
    if (notes == document.end() || !notes->is_array())
        return std::nullopt;
    // The first entry for the build decides: if it has no usable lines, a later duplicate is not
    // tried. An entry without a numeric build compares as absent and never matches.
    const auto entry = std::find_if(
        notes->begin(), notes->end(), [build](const Json& e) { return e.is_object() && buildOf(e) == build; });
    if (entry == notes->end())
        return std::nullopt;
    const auto texts = entry->find("notes");
    if (texts == entry->end() || !texts->is_array())
        return std::nullopt;

    QStringList lines;
    for (const Json& text : *texts) {
        // The cap counts lines kept, not entries read, so skipped blanks and non-strings do not
        // use up any of the 24.
        if (lines.size() == ReleaseNotes::kMaxLines)
            break;
        if (!text.is_string())
            continue;
        const QString line = cleaned(text.get<QString>(), rewrite);
        if (!line.isEmpty())
            lines.append(capped(line));
    }
    if (lines.isEmpty())
        return std::nullopt;
    // Cleaned first, because a leading blank would keep the prefix pattern from matching at the
    // start. Unlike a line, a title that is still too long is dropped, not shortened.
    QString title = withoutBuildPrefix(cleaned(titleText(*entry), rewrite), build);
    if (title.size() > ReleaseNotes::kMaxLength)
        title.clear();
    return ReleaseNotes { build, title, lines };
}

void UpdateService::_pending(std::optional<int> build, const Json& document)
{
    // The default null document is never looked into, because it comes only with an absent build.
    // The rewrite is applied here, so one installed later shows only after the next check that
    // finds a build.
    std::optional<ReleaseNotes> notes = build ? notesFor(document, *build, m_rewrite) : std::nullopt;
    const bool differs = build != m_pendingBuild || notes != m_pendingNotes;
    m_pendingNotes = std::move(notes);
    m_pendingBuild = build;
    // Both values are stored before the call, so a listener never sees a new build with old notes.
    // Repeated checks with the same answer stay silent.
    if (differs)
        notifyListeners();
}

std::optional<Json> UpdateService::appliedEvent(const QString& markerText)
{
    bool ok = false;
    const int from = markerText.trimmed().toInt(&ok);
    // A marker of 49 under running build 50 gives from 49, to 50; going back to an older build is
    // reported as well. Empty or garbled text fails the conversion and gives nothing.
    if (!ok || from == kVelkaniBuildNumber)
        return std::nullopt;
    return Json { { "from", from }, { "to", kVelkaniBuildNumber } };
}

void UpdateService::noteLaunch() const
{
    const QString path = markerPath(kLaunchMarker);
    std::optional<QString> marker;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        // A marker that exists but cannot be read is left as it is, so its change of build can
        // still be logged at a later launch.
        if (!file.open(QIODevice::ReadOnly))
            return;
        marker = QString::fromUtf8(file.readAll());
    }
    if (marker) {
        // Logged before the marker is rewritten; if that write fails, the next launch logs the
        // same change again.
        if (std::optional<Json> applied = appliedEvent(*marker))
            logUpdate(u"update_applied", std::move(*applied));
    }
    const QByteArray running = QByteArray::number(kVelkaniBuildNumber);
    if (marker && marker->trimmed() == QString::fromLatin1(running))
        return;
    if (!QDir().mkpath(m_settings.supportDir))
        return;
    // QSaveFile replaces the marker only on commit, so a short or failed write leaves the old text
    // whole.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(running) == running.size())
        out.commit();
}

void UpdateService::forgetLegacyMarkers() const
{
    for (QStringView name : kLegacyMarkers) {
        const QString path = markerPath(name);
        if (!QFileInfo::exists(path))
            continue;
        // A failed removal ends the loop; the next call begins again with the first name.
        if (!QFile::remove(path))
            return;
        logUpdate(u"legacy_marker_removed", Json { { "f", name.toString() } });
    }
}

} // namespace velkani
