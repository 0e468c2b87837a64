// What the panel view does on input: activation, slow-click and F2 rename, the path box,
// the quick filter, the drive list, the context menu, drops, sorting and opening rows.
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Text/FileNameCodec.h"
#include "Norvane.Desktop/Views/FilePanelHost.h"
#include "Norvane.Desktop/Views/FilePanelView.h"
#include "Norvane.Desktop/Views/FilePanelWidgets.h"
#include "Norvane.Desktop/Views/FileRowDelegate.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace Norvane {

namespace {

// Climbs from the widget through its parents, so a press on a child of a line edit counts as
// inside the box as well. Null gives false.
bool InsideTextBox(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w))
            return true;
    }
    return false;
}

// A dropped local file as the bytes of its name, so that names that are not UTF-8 arrive
// as they are on disk.
std::optional<QString> LocalPathOf(const QUrl& url)
{
    // A URL that isn't a plain file on this machine gives nothing, and DroppedPaths then leaves it
    // out.
    if (!url.isLocalFile())
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing. Undoing the percent codes
    // on bytes keeps a name such as "caf%E9" as the single byte E9, which is not valid UTF-8 and
    // would not survive as decoded text.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // Only absolute paths are taken. A "%00" has become a zero byte by now and would end the name
    // early in a system call, so it is refused.
    if (bytes.isEmpty() || !bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    return DecodeFileName(bytes);
}

} // namespace

// Watches a future nobody waits for. `what` is kept as a bare pointer until the future ends, so it
// must be a string that lives that long; the callers here pass literals.
void FilePanelView::Observe(const QFuture<void>& future, const char* what)
{
    // The models put their own failures into the panel's error text; what still arrives
    // here is logged, never thrown into the event loop.
    ThenOn(this, future, [what](QFuture<void> f) {
        // Waiting is how a stored exception comes out: it is thrown again here. A cancelled
        // operation ends silently, and other standard exceptions become one warning.
        try {
            f.waitForFinished();
        } catch (const OperationCanceledError&) {
        } catch (const std::exception& e) {
            qWarning("%s failed: %s", what, e.what());
        }
    });
}

void FilePanelView::Activate()
{
    if (m_host && m_panel)
        m_host->SetActivePanel(m_panel);
}

// ---------------------------------------------------------------- public operations

void FilePanelView::FocusList()
{
    m_list->setFocus(Qt::OtherFocusReason);
}

// The model owns the editing state; the box is focused only afterwards.
void FilePanelView::BeginPathEdit()
{
    if (!m_panel)
        return;
    m_panel->BeginEditPath();
    // Focus is set on a later pass of the event loop, once the press or key that led here has been
    // handled and can't move it away again. By then the panel may have changed or the edit ended,
    // so both are checked anew.
    QTimer::singleShot(0, this, [this] {
        if (!m_panel || !m_panel->IsEditingPath())
            return;
        m_pathBox->setFocus(Qt::OtherFocusReason);
        m_pathBox->selectAll();
    });
}

void FilePanelView::BeginFilter()
{
    if (!m_panel)
        return;
    // This is a toggle: called while the filter is shown it hides it, and no focus is moved then.
    m_panel->ToggleFilter();
    if (m_panel->IsFiltering()) {
        QTimer::singleShot(0, this, [this] {
            if (m_panel && m_panel->IsFiltering())
                m_filterBox->setFocus(Qt::OtherFocusReason);
        });
    }
}

void FilePanelView::OpenDriveSelector()
{
    m_driveBox->setFocus(Qt::OtherFocusReason);
    m_driveBox->showPopup();
}

// OnPanelPointerPressed calls this on each view of the window, so it must do nothing when no edit
// is open.
void FilePanelView::EndActiveEdits()
{
    if (!m_panel)
        return;
    if (m_panel->IsEditingPath())
        m_panel->SetIsEditingPath(false);
    // The commit is only started here; the rename may still be running when this returns.
    if (const FileItemPtr editing = m_panel->EditingItem())
        Observe(m_panel->CommitInlineRenameAsync(editing), "Renaming");
}

// ---------------------------------------------------------------- pointer

bool FilePanelView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Presses are seen here before the target widget handles them, so OnPanelPointerPressed still
    // finds the selection and the active panel as they were before the click.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press that its widget ignores travels on to each parent as the same event: only
        // its first receiver counts, or a parent would end the path edit a segment began.
        const bool again = mouse == m_lastPress.Event && mouse->timestamp() == m_lastPress.Timestamp;
        // The address alone can't identify a press, because a later event may be built in the same
        // place; the timestamp tells them apart. The stored pointer is only compared, never
        // followed.
        m_lastPress = { mouse, mouse->timestamp() };
        if (!again && (widget == this || isAncestorOf(widget))) {
            OnPanelPointerPressed(widget, mouse);
            // Anywhere on the bar but a segment: beside the segments, on a separator, below them.
            if (type == QEvent::MouseButtonPress && (widget == m_breadcrumb || m_breadcrumb->isAncestorOf(widget)))
                OnBreadcrumbPressed(widget, mouse);
        }
        // The widget still has to get its press, to select a row or place a caret.
        return false;
    }
    if (type == QEvent::FocusOut && watched == m_pathBox && m_panel && m_panel->IsEditingPath()) {
        // Leaving the box drops what was typed; a popup or a visit to another window does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_panel->SetIsEditingPath(false);
        return false;
    }
    // The viewport is watched, not the list, because a scroll bar that appears narrows only the
    // viewport.
    if (type == QEvent::Resize && m_list && watched == m_list->viewport()) {
        UpdateHeaders();
        return false;
    }
    if (type == QEvent::Resize && watched == m_breadcrumb) {
        ShowPathEnd();
        return false;
    }
    if (type != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_pathBox) {
        OnPathBoxKey(key);
        // Key events start out accepted, so isAccepted() alone would swallow every typed letter.
        // Naming the keys holds back just those the handler deals with and lets the rest reach the
        // box.
        return key->isAccepted()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
    }
    if (watched == m_filterBox) {
        OnFilterBoxKey(key);
        return key->isAccepted()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape);
    }
    // The popup gets the key too and closes by itself; the flag tells OnDriveListClosed that this
    // close must not navigate.
    if (watched == m_driveBox->view() && key->key() == Qt::Key_Escape && m_driveBox->IsOpen())
        m_driveListCancelled = true;
    return false;
}

void FilePanelView::OnPanelPointerPressed(QWidget* source, QMouseEvent* event)
{
    // A press inside a text box, such as one placing the caret in the rename box, must leave that
    // edit open.
    if (!InsideTextBox(source)) {
        // Every panel view of this window closes its path box and commits its rename.
        const QList<FilePanelView*> views = window()->findChildren<FilePanelView*>();
        for (FilePanelView* view : views)
            view->EndActiveEdits();
        // findChildren returns descendants only, so a view that is itself the window is not in the
        // list and ends its own edits here.
        if (!views.contains(this))
            EndActiveEdits();
    }
    FileItemPtr row;
    if (source == m_list->viewport())
        row = RowAt(m_list->indexAt(event->position().toPoint()));
    // Any new press drops a pending slow click, including the second press of a double click.
    StopRenameTimer();
    if (!m_panel)
        return;
    // A slow click needs a row that was already selected in an already active panel. The first
    // click on a row only selects it; a second single click starts the timer. The second press of
    // a double click has another event type and doesn't.
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton && m_panel->IsActive() && row
        && !row->IsParent && !row->IsEditing && row == m_panel->SelectedItem()) {
        m_renameCandidate = row;
        m_renameTimer->start();
    }
    // Comes last, because the test above has to see whether the panel was active before this
    // press.
    Activate();
}

// Clears the candidate along with the timer, so a tick that still arrives finds nothing to rename.
void FilePanelView::StopRenameTimer()
{
    if (m_renameTimer)
        m_renameTimer->stop();
    m_renameCandidate = nullptr;
}

void FilePanelView::OnRenameTimerTick()
{
    // Taken out before use, so one click leads to at most one rename. The selection may have moved
    // during the wait, by the keyboard for instance; then nothing is renamed.
    const FileItemPtr candidate = std::exchange(m_renameCandidate, nullptr);
    if (m_panel && candidate && candidate == m_panel->SelectedItem())
        BeginRename(candidate);
}

void FilePanelView::OnRowDoubleClicked(const QModelIndex& index)
{
    // Without this, opening a row could be followed by a rename of it.
    StopRenameTimer();
    const FileItemPtr row = RowAt(index);
    if (m_panel && row)
        Observe(m_panel->EnterAsync(row), "Opening an entry");
}

// ---------------------------------------------------------------- inline rename

void FilePanelView::BeginRename(const FileItemPtr& row)
{
    if (!m_panel || !row)
        return;
    // The model marks the row as edited first; FocusRenameBox then looks for the box that belongs
    // to it.
    m_panel->BeginInlineRename(row);
    const int index = static_cast<int>(m_panel->Items()->Rows().indexOf(row));
    // The row may be out of view or not laid out yet; FilePanelList::scrollTo finishes the layout
    // in that case.
    if (index >= 0)
        m_list->scrollTo(m_panel->Items()->index(index));
    // The row itself is captured, not its index, which could point at another row by the time this
    // runs.
    QTimer::singleShot(0, this, [this, row] { FocusRenameBox(row); });
}

void FilePanelView::FocusRenameBox(const FileItemPtr& row)
{
    if (!m_panel || !row)
        return;
    // Looked up again because rows may have been added, removed or sorted since BeginRename; a row
    // that is gone ends the attempt.
    const int index = static_cast<int>(m_panel->Items()->Rows().indexOf(row));
    if (index < 0)
        return;
    auto* box = qobject_cast<FilePanelRenameBox*>(m_list->indexWidget(m_panel->Items()->index(index)));
    if (!box)
        return;
    box->setFocus(Qt::OtherFocusReason);
    // For a file "notes.txt" this selects the first 5 characters, so typing replaces the name and
    // keeps the extension. A directory name is selected whole.
    box->setSelection(0, FilePanelRenameBox::SelectionEnd(row->Name(), row->IsDirectory));
}

// Makes the editor for one row, owned by `parent`. Its signals are bound to the row rather than
// the index, so they still reach the right item if the rows move. Without a row there is no
// editor.
QWidget* FilePanelView::CreateRenameBox(QWidget* parent, const QModelIndex& index)
{
    const FileItemPtr row = RowAt(index);
    if (!row)
        return nullptr;
    auto* box = new FilePanelRenameBox(parent);
    QFont font = box->font();
    font.setPixelSize(12);
    box->setFont(font);
    box->setText(row->EditName());
    m_renameBox = box;
    // textEdited fires for the user's changes only, not for setText. Each change goes to the model
    // at once, since the commit is given the row and no text.
    connect(box, &QLineEdit::textEdited, this, [this, row](const QString& text) {
        if (m_panel)
            m_panel->SetEditName(row, text);
    });
    connect(box, &FilePanelRenameBox::CommitRequested, this, [this, row] {
        if (!m_panel)
            return;
        Observe(m_panel->CommitInlineRenameAsync(row), "Renaming");
        // If the box is still there, moving the focus makes it emit FocusLost, so the model can be
        // asked to commit the same row again.
        FocusList();
    });
    connect(box, &FilePanelRenameBox::CancelRequested, this, [this, row] {
        if (!m_panel)
            return;
        // The cancel has to come before the focus moves: the other way round, FocusLost would
        // commit the typed name first.
        m_panel->CancelInlineRename(row);
        FocusList();
    });
    // Leaving the box keeps the typed name, whereas leaving the path box drops what was typed.
    connect(box, &FilePanelRenameBox::FocusLost, this, [this, row] {
        if (m_panel)
            Observe(m_panel->CommitInlineRenameAsync(row), "Renaming");
    });
    return box;
}

// ---------------------------------------------------------------- path box, filter, breadcrumb

void FilePanelView::OnPathBoxKey(QKeyEvent* event)
{
    if (!m_panel)
        return;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The commit takes no argument, so the typed text has to be in the model first.
        m_panel->SetPathEditText(m_pathBox->text());
        Observe(m_panel->CommitPathEditAsync(), "Opening the typed path");
    } else if (key == Qt::Key_Escape) {
        m_panel->SetIsEditingPath(false);
    } else {
        // The event stays with the box, which handles ordinary typing itself.
        return;
    }
    // The list gets the focus at once, without waiting for the navigation to finish.
    FocusList();
    event->accept();
}

void FilePanelView::OnFilterBoxKey(QKeyEvent* event)
{
    if (!m_panel)
        return;
    const int key = event->key();
    // Escape clears the filter and hides it; Return and Enter keep it applied and only move to the
    // list.
    if (key == Qt::Key_Escape) {
        m_panel->SetFilterText(QString());
        // The toggle would open a hidden filter, hence the check.
        if (m_panel->IsFiltering())
            m_panel->ToggleFilter();
    } else if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return;
    }
    FocusList();
    event->accept();
}

void FilePanelView::OnBreadcrumbPressed(QWidget* source, QMouseEvent* event)
{
    // The segments are tool buttons and handle their own clicks.
    if (qobject_cast<QToolButton*>(source) || event->button() != Qt::LeftButton)
        return;
    BeginPathEdit();
}

// ---------------------------------------------------------------- drive list

bool FilePanelView::IsUnder(const VfsPath& root, const VfsPath& path)
{
    const QString& r = root.Path();
    const QString& p = path.Path();
    if (!p.startsWith(r, Qt::CaseSensitive))
        return false;
    // Root "/home/a" holds "/home/a" and "/home/a/x" but not "/home/ab", where the character after
    // the prefix is "b". The size test must stand before at(), which would otherwise read past the
    // end for equal paths. Schemes aren't compared here; VolumeIndexOf does that.
    return r.endsWith(QLatin1Char('/')) || p.size() == r.size() || p.at(r.size()) == QLatin1Char('/');
}

int FilePanelView::VolumeIndexOf(const QList<VolumeEntry>& volumes, const std::optional<VfsPath>& location)
{
    if (!location)
        return -1;
    // A local folder is held by a drive or quick folder, the saved-connections list by its
    // own entry: the longest root of the location's scheme that contains it.
    const QString& scheme = location->Scheme();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("net")) {
        int best = -1;
        for (int i = 0; i < volumes.size(); ++i) {
            const VfsPath& root = volumes[i].Root;
            if (root.Scheme() != scheme || !IsUnder(root, *location))
                continue;
            // With roots "/", "/home" and "/home/a", the location "/home/a/x" moves `best` from 0
            // to 1 to 2. Of two equally long roots the first stays.
            if (best < 0 || root.Path().size() > volumes[best].Root.Path().size())
                best = i;
        }
        return best;
    }
    // Any other scheme is matched by server: the "net" entry whose root name equals the authority.
    // A location without an authority matches nothing.
    const QString authority = location->Authority().value_or(QString());
    if (authority.isEmpty())
        return -1;
    for (int i = 0; i < volumes.size(); ++i) {
        if (volumes[i].Root.Scheme() == QLatin1String("net") && volumes[i].Root.Name() == authority)
            return i;
    }
    return -1;
}

void FilePanelView::OnDriveListOpened()
{
    if (!m_panel)
        return;
    // Refreshed before the rows are read, because the index found below must fit the list now
    // shown.
    m_panel->RefreshVolumes();
    m_driveListCancelled = false;
    const QList<VolumeEntry>& volumes = m_panel->Volumes()->Rows();
    const int current = VolumeIndexOf(volumes, m_panel->CurrentPath());
    // A copy is kept rather than an index, so the close can compare entries even if the rows have
    // changed.
    m_volumeAtOpen = current >= 0 ? std::optional<VolumeEntry>(volumes[current]) : std::nullopt;
    m_driveBox->setCurrentIndex(current);
    // The popup has a cursor of its own. HandleDriveKey moves it and OnDriveListClosed reads it as
    // the choice, so it must start on the current entry or on none.
    m_driveBox->view()->setCurrentIndex(current >= 0 ? m_driveBox->model()->index(current, 0) : QModelIndex());
}

bool FilePanelView::HandleDriveKey(QKeyEvent* event)
{
    if (!event || !m_driveBox->IsOpen())
        return false;
    QAbstractItemView* popup = m_driveBox->view();
    const int n = m_driveBox->count();
    const int i = popup->currentIndex().isValid() ? popup->currentIndex().row() : -1;
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // hidePopup emits Closed(false), and OnDriveListClosed then opens the entry under the
        // cursor.
        m_driveBox->hidePopup();
        event->accept();
        return true;
    case Qt::Key_Escape:
        // Set before hidePopup, which emits Closed before it returns; set later, the close would
        // count as a choice.
        m_driveListCancelled = true;
        m_driveBox->hidePopup();
        event->accept();
        return true;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = n - 1;
        break;
    case Qt::Key_Up:
        // Without a cursor, Up starts at the last entry and Down at the first. The ends don't
        // wrap: with 5 entries, Down on row 4 stays on 4.
        target = i < 0 ? n - 1 : std::max(i - 1, 0);
        break;
    case Qt::Key_Down:
        target = i < 0 ? 0 : std::min(i + 1, n - 1);
        break;
    default:
        return false;
    }
    // An empty list has no row to go to, and the key is reported as not used.
    if (n == 0)
        return false;
    // Moves only the popup's cursor; nothing is opened until the list closes.
    popup->setCurrentIndex(m_driveBox->model()->index(target, 0));
    event->accept();
    return true;
}

void FilePanelView::OnDriveListClosed(bool dismissed)
{
    // The exchange stands first so that it always runs. After `dismissed ||` it would be skipped
    // on a dismissal, and the flag would cancel a later close.
    const bool cancelled = std::exchange(m_driveListCancelled, false) || dismissed;
    if (m_panel && !cancelled) {
        const QModelIndex chosen = m_driveBox->view()->currentIndex();
        const QList<VolumeEntry>& volumes = m_panel->Volumes()->Rows();
        if (chosen.isValid() && chosen.row() < volumes.size()) {
            const VolumeEntry volume = volumes[chosen.row()];
            // Choosing the entry that was current at opening does nothing, so the panel stays in
            // its subfolder. If no entry was current, the empty optional differs from every entry
            // and any choice navigates.
            if (volume != m_volumeAtOpen)
                Observe(m_panel->NavigateCoreAsync(volume.Root, true), "Opening a drive");
        }
    }
    m_volumeAtOpen.reset();
    // The box goes back to the entry of the panel's actual location, which undoes a cancelled
    // choice.
    RefreshDriveSelection();
    // After the closing click or key and the layout that follows it.
    QMetaObject::invokeMethod(
        this, [this] { FocusList(); }, Qt::QueuedConnection);
}

void FilePanelView::RefreshDriveSelection()
{
    // While the list is open its current row is the user's choice in progress and must not be
    // overwritten. A location without an entry gives -1, which clears the box.
    if (m_driveBox->IsOpen() || !m_panel)
        return;
    m_driveBox->setCurrentIndex(VolumeIndexOf(m_panel->Volumes()->Rows(), m_panel->CurrentPath()));
}

void FilePanelView::FollowLocation()
{
    if (!m_panel)
        return;
    // The entry of a connection missing from the drive list is made for the location the
    // panel is on: a list built before it moved to this server (or while another tab was
    // shown) names another one, or none.
    if (m_panel->CurrentPath() && m_panel->CurrentPath()->Scheme() != QLatin1String("file"))
        m_panel->RefreshVolumes();
    // Must follow the refresh, since the index is looked up in the rebuilt list.
    RefreshDriveSelection();
}

// ---------------------------------------------------------------- context menu, sorting

void FilePanelView::OnListContextRequested(const QPoint& viewportPos, const QPoint& globalPos)
{
    if (!m_panel)
        return;
    const FileItemPtr row = RowAt(m_list->indexAt(viewportPos));
    // The ".." row or empty space leaves the selection as it was.
    if (row && !row->IsParent)
        m_panel->SetSelectedItem(row);
    Activate();
    // Built on first use and kept for later requests. popup() returns at once, without waiting for
    // a choice.
    if (!m_contextMenu)
        BuildContextMenus();
    m_contextMenu->popup(globalPos);
}

void FilePanelView::Sort(int column)
{
    // The number is cast unchecked, so callers must pass values of SortColumn.
    if (m_panel)
        Observe(m_panel->SortByColumn(static_cast<SortColumn>(column)), "Sorting");
}

// ---------------------------------------------------------------- drops

QList<VfsPath> FilePanelView::DroppedPaths(const QMimeData* data) const
{
    // Entries that aren't local files are skipped one by one: a drop of two files and a web link
    // gives two paths. Null or other data gives an empty list, which the drag handlers take as a
    // refusal.
    QList<VfsPath> paths;
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")))
        return paths;
    // Items dropped onto the folder that holds them are queued too: the job refuses to copy
    // a file onto itself and says so, where ignoring the drop would leave the user guessing.
    for (const QUrl& url : data->urls()) {
        if (const std::optional<QString> local = LocalPathOf(url))
            paths.append(VfsPath::FromLocal(*local));
    }
    return paths;
}

void FilePanelView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag has to be accepted on entering before any move events arrive, so both use the same
    // test.
    dragMoveEvent(event);
}

void FilePanelView::dragMoveEvent(QDragMoveEvent* event)
{
    // The source is told "copy" even for a move: we move the files ourselves, and a source
    // told "move" would delete its originals on its own.
    if (m_panel && m_panel->CurrentPath() && !DroppedPaths(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FilePanelView::dropEvent(QDropEvent* event)
{
    // Without a host there is nobody to run the job, and the drop is refused although the drag was
    // shown as accepted.
    IFileOperationCoordinator* operations = m_host ? m_host->FileOperations() : nullptr;
    const QList<VfsPath> paths = DroppedPaths(event->mimeData());
    if (!m_panel || !operations || paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Shift turns the drop into a move, which only the coordinator is told; the source still sees
    // a copy.
    const bool move = event->modifiers().testFlag(Qt::ShiftModifier);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Observe(operations->DropAsync(m_panel->Selection(), paths, move), "Dropping files");
}

} // namespace Norvane
