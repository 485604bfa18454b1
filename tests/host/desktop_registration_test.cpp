// The desktop entry and link default each start of an unpackaged copy
// writes, checked with the desktop's own tools in throwaway XDG folders.
#include "host/desktop_registration.h"

#include "tests/support/built_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Sets an environment variable for one test and restores it after.
class ScopedVariable {
public:
    // The old value is read in the initializer list, before the body overwrites it. Unset is kept
    // apart from set but empty, because a program can treat the two differently.
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// Points the XDG data and config folders at temporary ones, so that both the code under test and
// the desktop tools work there and never touch the user's own settings.
class DesktopRegistration : public ::testing::Test {
protected:
    QString entryPath() const { return data.path() + u"/applications/velkani.desktop"_s; }
    QString mimeAppsPath() const { return config.path() + u"/mimeapps.list"_s; }

    // An entry that is missing or unreadable gives empty bytes, so a check for expected text fails
    // rather than crashes.
    QByteArray entry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A desktop tool's standard output and exit code, run in these folders.
    std::pair<QByteArray, int> tool(const QString& program, const QStringList& arguments) const
    {
        // The child inherits this process's environment, including the XDG folders set by the
        // fixture. Error output is merged in so that a failed check can print it.
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(20000))
            return { "did not finish", -1 };
        return { process.readAll().trimmed(), process.exitCode() };
    }

    QTemporaryDir data;
    QTemporaryDir config;
    QTemporaryDir programs;
    // Declared after the folders because it reads their paths. Members are destroyed in reverse
    // order, so the environment is restored before the folders are removed.
    ScopedVariable dataHome { "XDG_DATA_HOME", QFile::encodeName(data.path()) };
    ScopedVariable configHome { "XDG_CONFIG_HOME", QFile::encodeName(config.path()) };
};

TEST_F(DesktopRegistration, makes_a_valid_entry_the_default_handler_of_velkani_links)
{
    // Spaces, double quotes and a dollar sign all have a meaning in an Exec line, so this path
    // fails if any of them is written bare.
    const QString program = programs.path() + u"/my \"apps\" $HOME/velkani"_s;
    host::registerAppLinks(program);

    const auto [validation, valid] = tool(u"desktop-file-validate"_s, { entryPath() });
    EXPECT_EQ(valid, 0) << validation.constData();
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    EXPECT_TRUE(validation.isEmpty()) << validation.constData();
    const auto [handler, found] = tool(u"xdg-mime"_s, { u"query"_s, u"default"_s, u"x-scheme-handler/velkani"_s });
    EXPECT_EQ(found, 0);
    EXPECT_EQ(handler, "velkani.desktop");

    const QByteArray text = entry();
    EXPECT_TRUE(text.contains("\nName=Velkani Beta\n"));
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/velkani;\n"));
    // Quoted with the reserved characters escaped, then the link as one argument.
    const QByteArray exec
        = "\nExec=\"" + QFile::encodeName(programs.path()) + "/my \\\\\"apps\\\\\" \\\\$HOME/velkani\" %u\n";
    // The file holds two backslashes before each quote and dollar sign, as escaping happens twice.
    // Reading the value turns \\" into \", and undoing the Exec quoting turns that into a plain
    // quote.
    EXPECT_TRUE(text.contains(exec)) << text.constData();
}

TEST_F(DesktopRegistration, a_moved_program_rewrites_its_entry_and_other_defaults_stay)
{
    QDir().mkpath(config.path());
    QFile list(mimeAppsPath());
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // A list the user already has: a foreign section, an older handler for the same links and an
    // unrelated default.
    list.write("[Added Associations]\ntext/plain=editor.desktop\n\n[Default Applications]\n"
               "x-scheme-handler/velkani=old.desktop\ntext/html=browser.desktop\n");
    list.close();

    host::registerAppLinks(programs.path() + u"/first/velkani"_s);
    // The second path has a space, which needs the surrounding quotes but no backslashes.
    host::registerAppLinks(programs.path() + u"/second place/velkani"_s);

    EXPECT_TRUE(entry().contains("Exec=\"" + QFile::encodeName(programs.path()) + "/second place/velkani\" %u\n"));
    EXPECT_FALSE(entry().contains("/first/"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // Compared byte for byte: only the handler's name changes, in its old place, with no second
    // line for the same key and no reordering.
    EXPECT_EQ(list.readAll(),
        "[Added Associations]\ntext/plain=editor.desktop\n\n[Default Applications]\n"
        "x-scheme-handler/velkani=velkani.desktop\ntext/html=browser.desktop\n");
}

TEST_F(DesktopRegistration, a_packaged_or_sandboxed_copy_writes_nothing)
{
    host::registerAppLinks(u"/usr/bin/velkani"_s);
    {
        // Each variable lives in its own block, so the first is gone before the second is set and
        // each has to prevent the writing by itself.
        const ScopedVariable sandbox("FLATPAK_ID", "app.velkani.Beta");
        host::registerAppLinks(programs.path() + u"/velkani"_s);
    }
    {
        const ScopedVariable sandbox("SNAP", "/snap/velkani/1");
        host::registerAppLinks(programs.path() + u"/velkani"_s);
    }
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(QFile::exists(mimeAppsPath()));
}

TEST_F(DesktopRegistration, the_program_registers_itself_when_it_starts)
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    // This copy already carries the fixture's XDG folders. They are removed below so that the
    // program falls back to the folders under HOME, which is temporary as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    for (const auto& name : { u"DBUS_SESSION_BUS_ADDRESS"_s, u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s })
        env.remove(name);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(test::hostProgram(), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString homeEntry = home.path() + u"/.local/share/applications/velkani.desktop"_s;
    // Written before the window is made.
    const bool found = QTest::qWaitFor([&] { return QFile::exists(homeEntry); }, 20000);
    // The program is stopped before the result is asserted, since a failed assertion leaves the
    // test at once.
    first.kill();
    first.waitForFinished(5000);
    ASSERT_TRUE(found);
    QFile file(homeEntry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=\"" + QFile::encodeName(test::hostProgram()) + "\" %u\n"));
}

} // namespace
} // namespace velkani
