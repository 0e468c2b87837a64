#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Desktop/Views/Tools/ToolDialog.h"

#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QPushButton;

namespace Norvane {

class SearchViewModel;
class ThrottledRowsAdapter;

// How the find-files window was closed: with one hit's path, with the request to show all
// hits in the panel, or with neither.
struct SearchOutcome
{
    std::optional<VfsPath> Path;
    bool ResultsToPanel = false;

    bool operator==(const SearchOutcome&) const = default;
};

// The modal find-files window over a SearchViewModel: where and what to search, the hits as
// they arrive, and the three ways out (a hit, all hits to the panel, nothing). A search still
// running when the window closes goes on until the main window has read the rows; letting go
// of the model stops it.
class SearchDialog : public ToolDialog
{
    Q_OBJECT
public:
    SearchDialog(std::shared_ptr<SearchViewModel> model, QWidget* owner);
    ~SearchDialog() override;

    SearchOutcome Result() const { return m_outcome; }
    bool ResultsToPanel() const { return m_outcome.ResultsToPanel; }
    SearchViewModel* Model() const { return m_model.get(); }

    void RunSearch();
    void AcceptHit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildLocation();
    QWidget* BuildCriteria();
    QWidget* BuildBottomBar();
    void OnBrowseClick();

    std::shared_ptr<SearchViewModel> m_model;
    SearchOutcome m_outcome;
    QLineEdit* m_pathBox = nullptr;
    QLineEdit* m_nameBox = nullptr;
    QLineEdit* m_contentBox = nullptr;
    QPushButton* m_runButton = nullptr;
    QListView* m_results;
    ThrottledRowsAdapter* m_rows;
};

} // namespace Norvane
