#pragma once

#include <QMetaType>

namespace Norvane {

// How the viewer shows the bytes it read.
enum class ViewerMode {
    Text = 0,
    Hex = 1,
    Image = 2,
};

} // namespace Norvane

Q_DECLARE_METATYPE(Norvane::ViewerMode)
