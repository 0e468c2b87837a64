#pragma once

#include <QString>

namespace Norvane {

// A tooltip that shows the text as it is: escaped, with its line breaks and runs of blanks
// kept, so a name or a server's message that looks like markup ("<h1>x") never becomes
// markup. Empty text, no tooltip.
QString PlainToolTip(const QString& text);

} // namespace Norvane
