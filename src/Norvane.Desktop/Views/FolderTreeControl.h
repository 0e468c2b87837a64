#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QTreeView;

namespace Norvane {

class FolderTreeViewModel;

// The optional folder tree beside the panels: one root per local drive, sub-folders loaded
// when a node is first expanded, the selected folder opened in the active panel (by the
// model). The control is the tree's look plus the hook that starts loading on expansion.
class FolderTreeControl : public QWidget
{
    Q_OBJECT
public:
    explicit FolderTreeControl(QWidget* parent = nullptr);
    ~FolderTreeControl() override;

    void SetModel(FolderTreeViewModel* model);
    FolderTreeViewModel* Model() const;
    QTreeView* Tree() const { return m_tree; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyTheme();
    void OnExpanded(const QModelIndex& index);

    QPointer<FolderTreeViewModel> m_model;
    QLabel* m_header;
    QTreeView* m_tree;
};

} // namespace Norvane
