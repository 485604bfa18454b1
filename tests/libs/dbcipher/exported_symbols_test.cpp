// The library's dynamic symbol table holds exactly its C entry points.
#include "tests/libs/dbcipher/dbcipher_fixture.h"
#include "tests/support/built_files.h"

#include <QStringList>

namespace velkani::test {
namespace {

TEST(DbCipherExports, only_the_c_interface_is_exported)
{
    const ProcessResult nm = runProcess(QStringLiteral("nm"),
        { QStringLiteral("-D"), QStringLiteral("--defined-only"),
            QString::fromLocal8Bit(velkani::test::dbCipherLibrary()) });
    ASSERT_EQ(nm.exitCode, 0) << nm.err.toStdString();
    QStringList symbols;
    // Each nm line reads address, type letter, name, so the field after the last space is the
    // symbol itself, whatever its type letter is.
    for (const QString& line : nm.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        symbols << line.section(QLatin1Char(' '), -1);
    symbols.sort();
    // The sorted lists must match exactly, so an extra export fails just as a missing one does. A
    // new entry point belongs here at its alphabetical place.
    const QStringList expected = {
        QStringLiteral("velkani_dbcipher_check_passphrase"),
        QStringLiteral("velkani_dbcipher_init"),
        QStringLiteral("velkani_dbcipher_version"),
    };
    EXPECT_EQ(symbols, expected) << symbols.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace velkani::test
