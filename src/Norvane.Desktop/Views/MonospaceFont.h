#pragma once

#include <QFont>

namespace Norvane {

// The one fixed-pitch font of the tool windows' text (viewer, editor, log lines): the
// preferred families first, then whatever the desktop calls its fixed font.
class MonospaceFont
{
public:
    // pointSize <= 0 keeps the application's size.
    static QFont Get(int pointSize = 0);
};

} // namespace Norvane
