/*
 * Gives tests the key=value settings of outside servers and decides what happens when one is
 * absent. The macro looks its key up through ServerSetting in the one table that ServerSettings
 * loads on first use, and ServersRequired then picks between failure and a skip. FAIL and
 * GTEST_SKIP both return from the enclosing function, so the macro belongs in a void test body or
 * SetUp, ahead of code that uses the server.
 */
#pragma once

#include <QFile>
#include <QHash>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace Norvane::Testing {

// The settings that tests/servers/start-all.sh wrote (NORVANE_SERVERS_ENV names the file).
inline const QHash<QString, QString>& ServerSettings()
{
    // A function-local static is initialised once, even when several threads call, so later
    // changes to the file or the variable go unseen.
    static const QHash<QString, QString> settings = [] {
        QHash<QString, QString> result;
        QFile file(qEnvironmentVariable("NORVANE_SERVERS_ENV"));
        // An unset variable or unreadable file gives an empty table, which makes each server count
        // as missing.
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". Lines without '='
            // or with an empty key are dropped, and a repeated key keeps its last value.
            if (eq > 0)
                result.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return result;
    }();
    return settings;
}

inline QString ServerSetting(const QString& key)
{
    return ServerSettings().value(key);
}

inline bool ServersRequired()
{
    return qEnvironmentVariable("NORVANE_REQUIRE_SERVERS") == QLatin1String("1");
}

} // namespace Norvane::Testing

// Skips the test when the server's settings are missing, fails it when servers are required.
#define NORVANE_REQUIRE_SERVER(key)                                                                                    \
    do {                                                                                                               \
        if (::Norvane::Testing::ServerSetting(QStringLiteral(key)).isEmpty()) {                                        \
            if (::Norvane::Testing::ServersRequired())                                                                 \
                FAIL() << "The test server for " key " is not running (NORVANE_REQUIRE_SERVERS=1)";                    \
            GTEST_SKIP() << "No test server for " key;                                                                 \
        }                                                                                                              \
    } while (false)
