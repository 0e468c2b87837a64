#pragma once

#include "Norvane.Desktop/Themes/ThemeTokens.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPalette>
#include <QString>

namespace Norvane {

// The application's colour resources: the tokens of the current variant plus the colours
// the user's palette puts over them. Views never keep a colour: they look it up by key
// (Color) or take it from the application palette and style sheet, and redo that on
// Changed, so a theme switch or a palette change recolours open windows at once.
class ThemeResources : public QObject
{
    Q_OBJECT
public:
    // The resources of the running application.
    static ThemeResources& Instance();

    explicit ThemeResources(QObject* parent = nullptr);

    ThemeVariant Variant() const { return m_variant; }
    void SetVariant(ThemeVariant variant);

    // An override first, then the token of the current variant; invalid for unknown keys.
    QColor Color(const QString& key) const;
    void SetOverride(const QString& key, const QColor& color);
    void RemoveOverride(const QString& key);
    bool HasOverride(const QString& key) const { return m_overrides.contains(key); }

    // The Qt palette and the one style sheet that carry the colours into every widget.
    QPalette BuildPalette() const;
    QString BuildStyleSheet() const;
    // A style sheet with "@Bg.Panel" and the like (a token key without "Brush.") replaced by
    // the colours of the current variant.
    QString ExpandStyleSheet(QString sheet) const;
    // Installs palette and style sheet on the application (a widgets application only).
    void ApplyToApplication() const;

    // Whether a palette of the desktop is a dark one (light text on a darker window).
    static bool IsDarkPalette(const QPalette& palette);

signals:
    void Changed();

private:
    ThemeVariant m_variant = ThemeVariant::Dark;
    QHash<QString, QColor> m_overrides;
};

} // namespace Norvane
