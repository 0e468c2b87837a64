#pragma once

namespace Norvane {

// How the viewer shows a file.
enum class FileContentKind {
    Text = 0,
    Binary = 1,
    Image = 2,
};

} // namespace Norvane
