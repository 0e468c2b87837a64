/*
 * Escapes the text and wraps it in a paragraph that keeps its whitespace.
 */
#include "Norvane.Desktop/Views/PlainToolTip.h"

namespace Norvane {

QString PlainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace Norvane
