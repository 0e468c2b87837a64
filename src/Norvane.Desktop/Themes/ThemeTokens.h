#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace Norvane {

enum class ThemeVariant { Dark, Light };

// One named colour of the views, with its dark and light value (ARGB, alpha first).
struct ThemeToken
{
    const char* Key;
    QRgb Dark;
    QRgb Light;
};

// The colour tokens every view takes its colours from, instead of fixed colours.
class ThemeTokens
{
public:
    static std::span<const ThemeToken> All();
    static std::optional<QColor> Find(ThemeVariant variant, const QString& key);

    // The file colour classes in value order (Default 0 … Document 9); each has the token
    // "Brush.File." + name, which the user's palette may override.
    static const QStringList& FileColorClassNames();
    static QString FileBrushKey(const QString& className) { return QStringLiteral("Brush.File.") + className; }
};

} // namespace Norvane
