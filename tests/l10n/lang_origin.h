#pragma once

// The files of a language-pack origin for tests: the index and packs that
// tests/l10n/make_lang_origin.py signs with a throw-away key, made once per
// process, and the key they are signed with.

#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace velkani::test {

struct LangOriginFiles {
    QTemporaryDir dir;
    PublicKey32 publisher {};

    static const LangOriginFiles& get()
    {
        static LangOriginFiles files = [] {
            LangOriginFiles made;
            QProcess process;
            process.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3"),
                { qEnvironmentVariable("VELKANI_SOURCE_DIR") + QStringLiteral("/tests/l10n/make_lang_origin.py"),
                    made.dir.path() });
            process.waitForFinished(30000);
            const auto out = Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
            const QByteArray key = QByteArray::fromHex(
                QByteArray::fromStdString(out.is_object() ? out.value("public_key", std::string()) : std::string()));
            if (key.size() == 32)
                std::copy_n(key.constData(), 32, made.publisher.begin());
            return made;
        }();
        return files;
    }
    QByteArray file(const QString& name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace velkani::test
