/*
 * Assembles the texts that identify this build from header constants, macros set by the build,
 * compiler macros and the running Qt library. The small getters each give one part, and
 * vlkAttestationLine joins them into one line.
 */
#include "app/diag/build_identity.h"

#include <QStringList>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace velkani {

// Also runs during static initialisation, for kVelkaniBuildLabelFull, so it must rely only on
// compile-time constants.
QString buildLabelFullFor(QStringView label)
{
    return u"Velkani "_s + label.toString() + u" - "_s + kVelkaniPlatformLabel.toString();
}

QString versionWithBuild()
{
    return kVelkaniVersion.toString() + u'+' + QString::number(kVelkaniBuildNumber);
}

QString buildCommitId()
{
    // Stamped by the build from `git rev-parse`; the id is always shown at 12 digits.
    return QStringLiteral(VELKANI_COMMIT).left(12).toLower();
}

QString buildTime()
{
    return QStringLiteral(VELKANI_BUILD_TIME);
}

QString toolkitName()
{
    return QStringLiteral("Qt");
}

QString toolkitVersion()
{
    // The version of the Qt library loaded at run time, which can differ from the one compiled
    // against.
    return QString::fromLatin1(qVersion());
}

QString languageRuntime()
{
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first.
    const QString compiler
        = QStringLiteral("Clang %1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
    const QString compiler = QStringLiteral("unknown compiler");
#endif
    return QStringLiteral("C++20 (%1)").arg(compiler);
}

QString vlkAttestationLine(QStringView label)
{
    const QStringList parts = {
        u"Velkani "_s + label.toString(),
        u"commit "_s + buildCommitId(),
        toolkitName() + u' ' + toolkitVersion(),
        languageRuntime(),
        u"rail "_s + kVelkaniRail.toString(),
        u"built "_s + buildTime(),
    };
    return parts.join(u" · ");
}

} // namespace velkani
