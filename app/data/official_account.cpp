#include "app/data/official_account.h"

#include "app/net/transport/deployment.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// For each letter, the characters that imitate it: Cyrillic and Greek
// letters of the same shape, the letter with diacritic marks, and digits and
// signs of a similar shape. Only lower-case forms are listed, since the name
// is lower-cased before folding. A plain Latin letter appears only when it is
// not itself a letter of the reserved word.
struct FoldRow {
    char16_t letter;
    const char16_t* lookAlikes;
};
constexpr FoldRow kFoldRows[] = {
    { u'v', u"ѵνυѷ" },
    { u'e', u"еёєεèéêëēĕėęě3" },
    { u'l', u"ĺļľŀłӏ" },
    { u'k', u"кκķќ" },
    { u'a', u"аαàáâãäåāăąǎ@4" },
    { u'n', u"пηñńņňŉ" },
    { u'i', u"іıíìïîīιǐї1|!" },
};

const QRegularExpression& sharedName()
{
    static const QRegularExpression pattern(u":Velkani(?![A-Za-z0-9_-])"_s);
    return pattern;
}

} // namespace

const QHash<char32_t, char16_t>& OfficialAccount::_fold()
{
    static const QHash<char32_t, char16_t> table = [] {
        QHash<char32_t, char16_t> built;
        for (const FoldRow& row : kFoldRows) {
            for (const char32_t cp : QStringView(row.lookAlikes).toUcs4())
                built.insert(cp, row.letter);
        }
        return built;
    }();
    return table;
}

bool OfficialAccount::isOfficial(const QString& accountId)
{
    return accountId == Deployment::current().officialAccountId;
}

const QString& OfficialAccount::accountId()
{
    return Deployment::current().officialAccountId;
}

const QString& OfficialAccount::identityKey()
{
    return Deployment::current().officialIdentityKey;
}

QString OfficialAccount::fold(const QString& text)
{
    const auto& table = _fold();
    QString folded;
    for (char32_t cp : text.toLower().toUcs4()) {
        if (cp >= 0xFF01 && cp <= 0xFF5E)
            cp -= 0xFEE0;
        // Lower-casing one character may give several; the table looks at
        // the first, and anything but one letter a-z is dropped.
        QString single = QString::fromUcs4(&cp, 1).toLower();
        if (single.isEmpty())
            continue;
        const char32_t first = single.toUcs4().front();
        if (const auto it = table.constFind(first); it != table.constEnd())
            single = QChar(*it);
        if (single.size() == 1 && single.front() >= u'a' && single.front() <= u'z')
            folded.append(single);
    }
    return folded;
}

bool OfficialAccount::isReservedName(const QString& name)
{
    return !name.isEmpty() && fold(name).contains(kReservedWord);
}

QString OfficialAccount::reservedMessage(const QString& what)
{
    return u"\"Velkani\" is reserved for the official account, so it cannot be part of a "_s + what
        + u". Please choose another name."_s;
}

QString OfficialAccount::own(const QString& text)
{
    return QString(text).replace(sharedName(), u":Velkani_Beta"_s);
}

} // namespace velkani
