// The static text helpers of EventLog: scrubbing, short ids, request paths,
// error texts, time stamps and the device line.

#include "app/diag/event_log.h"

#include "app/util/clock.h"
#include "app/util/platform_constants.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <cxxabi.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qsizetype kMaxScrubbedLength = 400;
constexpr qsizetype kMaxErrorMessageLength = 160;
// Nothing the scrubber removes fits in fewer characters ("a@b.cc").
constexpr qsizetype kShortestScrubbable = 6;

struct ScrubPatterns {
    // Credentials in a web address go first, before the e-mail rule could
    // leave a user name standing in front of "<email>".
    QRegularExpression urlUserInfo { QStringLiteral(R"((https?://)[^\s/?#"]+@)") };
    QRegularExpression urlQuery { QStringLiteral(R"((https?://[^\s?#"]+)[?#][^\s"]*)") };
    QRegularExpression windowsHome { QStringLiteral(R"(([A-Z]:\\Users\\)[^\\"]+)"),
        QRegularExpression::CaseInsensitiveOption };
    QRegularExpression otherHome { QStringLiteral(R"((/Users/|/home/|[A-Z]:/Users/)[^/\s"]+)"),
        QRegularExpression::CaseInsensitiveOption };
    QRegularExpression email { QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})") };
    QRegularExpression longRun { QStringLiteral(R"([A-Za-z0-9+/=_-]{32,})") };
    QRegularExpression phone { QStringLiteral(R"(\+?\d(?:[\s.\-]?\d){9,})") };
    QRegularExpression idSegment { QStringLiteral(R"(^[0-9a-f-]{12,}$)") };

    ScrubPatterns()
    {
        for (auto* re : { &urlUserInfo, &urlQuery, &windowsHome, &otherHome, &email, &longRun, &phone, &idSegment })
            re->optimize();
    }
};

const ScrubPatterns& patterns()
{
    static const ScrubPatterns compiled;
    return compiled;
}

// Which scrub rules could match at all, from one pass over the text: each
// flag is a necessary condition of its rule, so a rule whose flag is false
// is skipped without running its pattern. Works on UTF-16 and on UTF-8
// (every character the rules look for is ASCII).
struct ScrubHints {
    bool url = false; // "http"
    bool windowsHome = false; // ":\\"
    bool otherHome = false; // "/"
    bool email = false; // "@"
    bool longRun = false; // 32 token characters in a row
    bool phone = false; // ten digits
    bool tooLong = false; // over 400 code units (UTF-8 bytes bound them)

    bool any() const { return url || windowsHome || otherHome || email || longRun || phone || tooLong; }
};

constexpr bool isTokenChar(char32_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/'
        || c == u'=' || c == u'_' || c == u'-';
}

constexpr char32_t codeOf(QChar c)
{
    return c.unicode();
}
constexpr char32_t codeOf(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Text> ScrubHints hintsFor(Text text)
{
    ScrubHints hints;
    const auto n = qsizetype(text.size());
    hints.tooLong = n > kMaxScrubbedLength;
    if (n < kShortestScrubbable)
        return hints;
    int run = 0;
    int digits = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = codeOf(text[i]);
        run = isTokenChar(c) ? run + 1 : 0;
        hints.longRun |= run >= 32;
        digits += c >= u'0' && c <= u'9';
        switch (c) {
        case u'@':
            hints.email = true;
            break;
        case u'/':
            hints.otherHome = true;
            break;
        case u':':
            hints.windowsHome |= i + 1 < n && codeOf(text[i + 1]) == u'\\';
            break;
        case u'h':
            hints.url |= i + 3 < n && codeOf(text[i + 1]) == u't' && codeOf(text[i + 2]) == u't'
                && codeOf(text[i + 3]) == u'p';
            break;
        default:
            break;
        }
    }
    hints.phone = digits >= 10;
    return hints;
}

// Replaces every run of the long-run pattern by "<" + its length + "ch>".
void replaceLongRuns(QString& text, const QRegularExpression& re)
{
    auto it = re.globalMatch(text);
    if (!it.hasNext())
        return;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += u'<' + QString::number(m.capturedLength()) + u"ch>"_s;
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    text = std::move(out);
}

// The qualified name of a C++ type, demangled where the ABI can.
QString qualifiedNameOf(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}

QString unqualified(const QString& name)
{
    const qsizetype templateStart = name.indexOf(u'<');
    const qsizetype cut = name.lastIndexOf(u"::", templateStart < 0 ? -1 : templateStart);
    return cut < 0 ? name : name.mid(cut + 2);
}

// The local offset only changes at a zone transition, and asking the zone
// database costs more than the rest of a log call, so it is kept for the
// current minute.
int localOffsetSeconds(qint64 utcSeconds)
{
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    const qint64 minute = utcSeconds >= 0 ? utcSeconds / 60 : (utcSeconds - 59) / 60;
    if (minute != cachedMinute) {
        cachedOffset = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::LocalTime).offsetFromUtc();
        cachedMinute = minute;
    }
    return cachedOffset;
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString EventLog::errorMessage(QStringView message)
{
    QString text = message.toString();
    text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    text = EventLog::scrub(text);
    if (text.size() > kMaxErrorMessageLength)
        text = text.left(kMaxErrorMessageLength) + u'…';
    return text;
}

QString EventLog::scrub(QStringView input)
{
    QString text = input.toString();
    ScrubHints hints = hintsFor(QStringView(text));
    if (!hints.any())
        return text;
    const auto& p = patterns();
    if (hints.url) {
        const qsizetype before = text.size();
        text.replace(p.urlUserInfo, QStringLiteral("\\1"));
        // Dropping user-info is the one step that can join two runs of
        // token characters, so the hints are taken again.
        if (text.size() != before)
            hints = hintsFor(QStringView(text));
        text.replace(p.urlQuery, QStringLiteral("\\1?…"));
    }
    if (hints.windowsHome)
        text.replace(p.windowsHome, QStringLiteral("\\1<user>"));
    if (hints.otherHome)
        text.replace(p.otherHome, QStringLiteral("\\1<user>"));
    if (hints.email)
        text.replace(p.email, QStringLiteral("<email>"));
    if (hints.longRun)
        replaceLongRuns(text, p.longRun);
    if (hints.phone)
        text.replace(p.phone, QStringLiteral("<number>"));
    if (text.size() > kMaxScrubbedLength)
        text = text.left(kMaxScrubbedLength) + u"…("_s + QString::number(text.size()) + u')';
    return text;
}

bool EventLog::mayNeedScrubbing(std::string_view utf8)
{
    return hintsFor(utf8).any();
}

QString EventLog::shortId(QStringView id)
{
    if (id.isEmpty())
        return QStringLiteral("—");
    return id.left(6).toString();
}

QString EventLog::path(QStringView uri)
{
    const QString decoded = QUrl(uri.toString()).path();
    QString out;
    for (const QStringView segment : QStringView(decoded).split(u'/', Qt::SkipEmptyParts)) {
        const bool cut = segment.size() > 16 || patterns().idSegment.match(segment).hasMatch();
        out += u'/' + (cut ? segment.left(6).toString() + u'…' : segment.toString());
    }
    return out;
}

QString EventLog::errText(const std::exception& error)
{
    return errText(errorType(error), QString::fromUtf8(error.what()));
}

QString EventLog::errorType(const std::exception& error)
{
    return unqualified(qualifiedNameOf(typeid(error)));
}

QString EventLog::ownErrText(const std::exception& error)
{
    // The app's own typed exceptions are written with fixed texts (lengths,
    // kinds and short ids at most); nothing vouches for anyone else's.
    const QString name = qualifiedNameOf(typeid(error));
    if (name.startsWith(u"velkani::"))
        return errText(unqualified(name), QString::fromUtf8(error.what()));
    return unqualified(name);
}

QString EventLog::errText(QStringView typeName, QStringView message)
{
    const QString prefix = typeName.toString() + u": "_s;
    if (message.startsWith(prefix))
        message = message.mid(prefix.size());
    return prefix + errorMessage(message);
}

QString EventLog::isoLocal(std::chrono::microseconds t)
{
    using namespace std::chrono;
    const auto utcSeconds = floor<seconds>(t);
    const auto local = utcSeconds + seconds(localOffsetSeconds(utcSeconds.count()));
    const auto day = floor<days>(local);
    const year_month_day date { sys_days(day) };
    const hh_mm_ss clock { local - day };
    const auto micros = (t - utcSeconds).count();

    char16_t buffer[32];
    char16_t* out = buffer;
    const auto put = [&out](long long value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            out[i] = char16_t(u'0' + value % 10);
        out += width;
    };
    put(int(date.year()), 4);
    *out++ = u'-';
    put(unsigned(date.month()), 2);
    *out++ = u'-';
    put(unsigned(date.day()), 2);
    *out++ = u'T';
    put(clock.hours().count(), 2);
    *out++ = u':';
    put(clock.minutes().count(), 2);
    *out++ = u':';
    put(clock.seconds().count(), 2);
    *out++ = u'.';
    if (micros % 1000 == 0) {
        put(micros / 1000, 3);
    } else {
        put(micros, 6);
    }
    return QString(reinterpret_cast<const QChar*>(buffer), out - buffer);
}

QString EventLog::deviceLine()
{
    const QString os = platform::kOsWord.toString();
    const QString version = scrub(QSysInfo::prettyProductName());
    const int cores = QThread::idealThreadCount();
    const QString lang = QLocale::system().name().section(QRegularExpression(QStringLiteral("[_-]")), 0, 0);
    const int offset = Clock::instance().nowLocal().offsetFromUtc();
    if (version.isEmpty() || cores <= 0 || lang.isEmpty())
        return os;
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 %2 · %3 cores · lang %4 · UTC%5%6:%7")
        .arg(os, version)
        .arg(cores)
        .arg(lang, offset < 0 ? QStringLiteral("-") : QStringLiteral("+"), twoDigits(minutes / 60),
            twoDigits(minutes % 60));
}

} // namespace velkani
