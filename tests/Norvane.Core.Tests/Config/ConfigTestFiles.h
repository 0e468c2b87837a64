/*
 * Reads and writes whole files as raw bytes for the config tests.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Norvane::Tests {

// A file that cannot be opened gives empty bytes, just like an empty file.
inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace Norvane::Tests
