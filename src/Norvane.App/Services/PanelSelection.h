#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

namespace Norvane {

class IFileSystemProvider;

// What a file command does to the panel it came from once its work has ended: clear the
// marks, list the folder again, put the cursor on a new name, show a refused input. The
// panel model implements it.
class IPanelFeedback
{
public:
    virtual ~IPanelFeedback() = default;
    virtual void ClearMarks() = 0;
    virtual QFuture<void> RefreshAsync() = 0;
    virtual QFuture<void> RevealAsync(const VfsPath& target) = 0;
    virtual void SetErrorText(std::optional<QString> value) = 0;
    virtual void MarkByMask(const QString& mask, bool mark) = 0;
};

// The panel a command tells at its end. A tab may close while its command runs and take its
// panel with it; the reference then yields null, and the command ends telling nobody.
class PanelRef
{
public:
    PanelRef() = default;
    PanelRef(std::nullptr_t) { }
    template <typename Panel>
    requires std::is_base_of_v<QObject, Panel> && std::is_base_of_v<IPanelFeedback, Panel> PanelRef(Panel* panel)
        : m_panel(panel)
        , m_alive(panel)
    {
    }

    // The panel while it lives, else null. Only on the panel's (the UI) thread.
    IPanelFeedback* Get() const { return m_alive ? m_panel : nullptr; }

    bool operator==(const PanelRef& other) const { return m_panel == other.m_panel; }

private:
    IPanelFeedback* m_panel = nullptr;
    QPointer<QObject> m_alive;
};

// The row under a panel's cursor (never the parent row).
struct PanelCursor
{
    VfsPath Path;
    bool IsDirectory = false;

    bool operator==(const PanelCursor&) const = default;
};

// What a file command acts on, taken from a panel when the command starts: its folder and
// the provider that lists it, the marked rows (or the cursor row when none is marked) and
// the cursor row. `Panel` hears the command's end; a selection without one (a test, a
// window that is not a panel) runs the same command and tells nobody.
struct PanelSelection
{
    std::shared_ptr<IFileSystemProvider> Provider;
    std::optional<VfsPath> Folder;
    QList<VfsPath> Targets;
    std::optional<PanelCursor> Cursor;
    PanelRef Panel;

    bool operator==(const PanelSelection&) const = default;
};

} // namespace Norvane
