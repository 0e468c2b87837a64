#pragma once

#include <QString>

namespace Norvane {

// One available language: its code (the language file's name without ".json") and its names.
struct LanguageInfo
{
    QString Code;
    QString NativeName;
    QString EnglishName;

    bool operator==(const LanguageInfo&) const = default;
};

} // namespace Norvane
