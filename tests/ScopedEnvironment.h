#pragma once

// Points environment variables (HOME, XDG_*) at test folders and puts the old values back
// when the scope ends, so that no test reaches the real home folder or leaks into the next.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <utility>

class ScopedEnvironment
{
public:
    // A value of none unsets the variable.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<QString>>> values)
    {
        for (const auto& [name, value] : values) {
            m_saved.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
            if (value)
                qputenv(name, QFile::encodeName(*value));
            else
                qunsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};
