#include "Views/Tools/PanelToolsFixture.h"

#include "Themes/LookTestSupport.h"

#include "Norvane.App/ViewModels/SearchViewModel.h"
#include "Norvane.Desktop/Views/FilePicker.h"
#include "Norvane.Desktop/Views/Tools/SearchDialog.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Answers every folder pick with the same folders, as a person choosing several at once.
class SeveralFolders final : public IFilePicker
{
public:
    explicit SeveralFolders(QStringList folders)
        : Folders(std::move(folders))
    {
    }
    QFuture<std::optional<QString>> PickAsync(QWidget*, const FilePickerRequest&) override
    {
        // Asking for a single folder counts as a failure, yet a finished answer is still returned
        // so that the caller is not left waiting.
        ADD_FAILURE() << "the find-files window asked for one folder only";
        return QtFuture::makeReadyFuture(std::optional(Folders.first()));
    }
    QFuture<QStringList> PickManyAsync(QWidget*, const FilePickerRequest& request) override
    {
        // Requests are kept in order, so a test can tell how often the picker was asked and with
        // which mode and title.
        Requests.append(request);
        return QtFuture::makeReadyFuture(Folders);
    }
    QStringList Folders;
    QList<FilePickerRequest> Requests;
};

class SearchTool : public PanelTools
{
protected:
    // Three names contain "needle", each in a different folder, and other.txt does not. The
    // patterns used below therefore find different numbers: *needle* gives 3, needle* gives 2 and
    // <b>* gives 1.
    void SetUp() override
    {
        QDir(Left()).mkpath(QStringLiteral("deep/er"));
        Write(Left("deep/er/needle-one.txt"), "x");
        Write(Left("deep/needle-two.txt"), "y");
        Write(Left("<b>bold-needle.txt"), "z");
        Write(Left("other.txt"), "w");
    }
    SearchDialog* Open()
    {
        OnRow(QStringLiteral("other.txt"));
        Press(Qt::Key_F7, Qt::AltModifier);
        SearchDialog* dialog = WaitForWindow<SearchDialog>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            // Later keys go to whatever has the focus, so the window is handed over only once its
            // name box has it.
            EXPECT_TRUE(WaitUntil([&] {
                return QApplication::focusWidget() == dialog->findChild<QLineEdit*>(QStringLiteral("NameBox"));
            }));
        }
        return dialog;
    }
    // The window with the three needles found and listed, the focus in the name box.
    SearchDialog* OpenWithTheNeedlesFound()
    {
        Start();
        SearchDialog* dialog = Open();
        if (!dialog)
            return nullptr;
        SearchViewModel* vm = dialog->Model();
        Type(QStringLiteral("*needle*"));
        Press(Qt::Key_Return);
        auto* list = dialog->findChild<QListView*>(QStringLiteral("ResultsList"));
        // The model may hold the hits before the list shows them, so both counts have to reach 3
        // before a test can work with rows.
        const bool listed = WaitUntil(
            [&] { return !vm->IsSearching() && vm->Results()->Count() == 3 && list->model()->rowCount() == 3; });
        EXPECT_TRUE(listed) << "found " << vm->Results()->Count();
        return listed ? dialog : nullptr;
    }
    // Counts the searches the model starts.
    static std::shared_ptr<int> CountRuns(SearchViewModel* vm)
    {
        // The counter is shared between the caller and the connection, so it can still be read
        // after the window has closed.
        auto runs = std::make_shared<int>(0);
        // The signal comes at the start and at the end of a search. Adding the flag itself counts
        // 1 for the start and 0 for the end, so one full search adds exactly 1.
        QObject::connect(vm, &SearchViewModel::IsSearchingChanged, vm, [vm, runs] { *runs += vm->IsSearching(); });
        return runs;
    }
    bool Closed() { return NoneShown<SearchDialog>(); }
};

TEST_F(SearchTool, EnterSearchesOnceThenEnterInTheResultsRevealsTheHitWithoutSearching)
{
    Start();
    SearchDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SearchViewModel* vm = dialog->Model();
    const auto runs = CountRuns(vm);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("NameBox"));
    // The preset "*" is selected on opening: typing replaces it.
    ASSERT_EQ(name->text(), QStringLiteral("*"));
    Type(QStringLiteral("*needle*"));
    EXPECT_EQ(vm->NamePattern(), QStringLiteral("*needle*"));
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Return); // while searching, or after: never a second run at once
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsSearching() && vm->Results()->Count() == 3; }));
    // The second Return may come while the first search runs, which leaves one run, or after it
    // has ended, which makes two. Both are accepted.
    EXPECT_LE(*runs, 2);
    // The count is taken before the list gets its Return, so that a search started by that key
    // would show as a difference.
    const int before = *runs;
    auto* list = dialog->findChild<QListView*>(QStringLiteral("ResultsList"));
    ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == 3; }));
    GrabBothThemes(dialog, QStringLiteral("search"));

    list->setFocus();
    int row = -1;
    // The row is looked up by name, because the test does not rely on the order in which the hits
    // arrive.
    for (int i = 0; i < vm->Results()->Count(); ++i) {
        if (vm->Results()->At(i).Name() == QStringLiteral("needle-one.txt"))
            row = i;
    }
    ASSERT_GE(row, 0);
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(*runs, before);
    FilePanelViewModel* panel = model->LeftPanel();
    // Revealing takes two things: the panel moves to the hit's own folder, deep/er, and the file
    // is selected there.
    EXPECT_TRUE(WaitUntil([&] {
        return panel->CurrentPathText() == Left(QStringLiteral("deep/er")) && panel->SelectedItem()
            && panel->SelectedItem()->Name() == QStringLiteral("needle-one.txt");
    }));
}

TEST_F(SearchTool, TabIntoTheResultsShowsACurrentRowInsideTheFocusRing)
{
    SearchDialog* dialog = OpenWithTheNeedlesFound();
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("ResultsList"));
    // The walk stops after 30 steps, so a list that Tab cannot reach fails the assertion below
    // instead of looping forever.
    for (int i = 0; i < 30 && QApplication::focusWidget() != list; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    ASSERT_TRUE(list->currentIndex().isValid());
    EXPECT_EQ(list->currentIndex().row(), 0);
    // The current row and the selected row are separate things in a Qt view, so both are checked.
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    // Pending events are delivered before the colour at the list's edge is read, so that the focus
    // change can show in it.
    DeliverQueuedEvents();
    EXPECT_EQ(LeftEdge(list, 1), Accent());
    GrabAtSizes(*provider->GetRequiredService<IThemeService>(), dialog, QStringLiteral("search-focus"));
    // The first Down goes on from that row, as from any current row.
    Press(Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
}

TEST_F(SearchTool, TabFromTheSearchButtonGoesToTheResultsAndShiftTabComesBack)
{
    SearchDialog* dialog = OpenWithTheNeedlesFound();
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("ResultsList"));
    auto* run = dialog->findChild<QPushButton*>(QStringLiteral("RunButton"));
    // A disabled button is skipped by Tab, and the walk below would then never stop on it.
    ASSERT_TRUE(run->isEnabled());
    for (int i = 0; i < 30 && QApplication::focusWidget() != run; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), run);
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list);
    // Going back has to land on the same button, so the two controls are neighbours in both
    // directions.
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), run);
}

TEST_F(SearchTool, DoubleClickAcceptsAndEscapeClosesWithNothing)
{
    Start();
    SearchDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    // Escape leaves the panel in the folder it was showing.
    EXPECT_EQ(model->LeftPanel()->CurrentPathText(), Left());

    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SearchViewModel* vm = dialog->Model();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("NameBox"));
    name->selectAll();
    // The angle brackets are ordinary characters in the pattern, so only <b>bold-needle.txt is
    // found.
    QTest::keyClicks(name, QStringLiteral("<b>*"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsSearching() && vm->Results()->Count() == 1; }));
    auto* list = dialog->findChild<QListView*>(QStringLiteral("ResultsList"));
    ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == 1; }));
    // The row's rectangle is meaningful only once the list has the row, which the wait above makes
    // sure of.
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    // A plain click comes first, as it would from a hand, and the double click at the same spot
    // accepts the row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(WaitUntil([&] {
        const auto& item = model->LeftPanel()->SelectedItem();
        return item && item->Name() == QStringLiteral("<b>bold-needle.txt");
    }));
}

TEST_F(SearchTool, ToPanelShowsTheHitsInTheActivePanelAndAHitOpens)
{
    Start();
    SearchDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SearchViewModel* vm = dialog->Model();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("NameBox"));
    name->selectAll();
    // With no star in front, the pattern has to match from the first letter, which leaves out
    // <b>bold-needle.txt.
    QTest::keyClicks(name, QStringLiteral("needle*"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsSearching(); }));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ToPanelButton")), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    FilePanelViewModel* panel = model->LeftPanel();
    // The scheme "find" tells a panel that lists hits from one that shows a folder.
    ASSERT_TRUE(WaitUntil([&] { return panel->CurrentPath() && panel->CurrentPath()->Scheme() == "find"; }));
    EXPECT_TRUE(Shows(panel, QStringLiteral("needle-one.txt")));
    EXPECT_TRUE(Shows(panel, QStringLiteral("needle-two.txt")));
}

TEST_F(SearchTool, ADriveButtonAddsItsRootOnce)
{
    Start();
    SearchDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SearchViewModel* vm = dialog->Model();
    // The drives come from the machine running the test, so the list can be empty and there is
    // then no button to press.
    if (vm->Drives().isEmpty())
        GTEST_SKIP() << "no mounted volumes listed here";
    auto* button = dialog->findChild<QPushButton*>(QStringLiteral("DriveButton0"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The root is turned into the form used in the search path before counting, as the entries are
    // compared as text.
    const QString root = SearchViewModel::LocalDisplay(vm->Drives().first().Root());
    EXPECT_EQ(SearchViewModel::SplitPaths(vm->SearchPath()).count(root), 1) << vm->SearchPath().toStdString();
}

TEST_F(SearchTool, BrowseAddsEveryChosenFolderOnce)
{
    const QString deep = Left(QStringLiteral("deep"));
    const QString deeper = Left(QStringLiteral("deep/er"));
    // One folder lies inside the other, and both still have to be added as entries of their own.
    auto picker = std::make_shared<SeveralFolders>(QStringList { deep, deeper });
    const auto previous = FilePicker::Replace(picker);
    Start();
    SearchDialog* dialog = Open();
    if (dialog) {
        SearchViewModel* vm = dialog->Model();
        auto* browse = dialog->findChild<QPushButton*>(QStringLiteral("BrowseButton"));
        QTest::mouseClick(browse, Qt::LeftButton);
        // The last folder of the answer is the one waited for, so the first should be in the path
        // by then too.
        EXPECT_TRUE(WaitUntil([&] { return SearchViewModel::SplitPaths(vm->SearchPath()).contains(deeper); }));
        QTest::mouseClick(browse, Qt::LeftButton); // the same two again: nothing new
        // The picker answered at once; its answer lands with the posted events.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QStringList paths = SearchViewModel::SplitPaths(vm->SearchPath());
        EXPECT_EQ(paths.count(deep), 1) << vm->SearchPath().toStdString();
        EXPECT_EQ(paths.count(deeper), 1) << vm->SearchPath().toStdString();
        EXPECT_EQ(paths.first(), Left()) << "the folder it opened on stays first";
        // Two requests prove that the second click did reach the picker, so the single entries
        // above come from leaving out duplicates and not from a lost click.
        ASSERT_EQ(picker->Requests.size(), 2);
        EXPECT_EQ(picker->Requests[0].Mode, FilePickerMode::Folder);
        // The title is the key's translation, or the bare key where an earlier test of the
        // process left the language service unset.
        EXPECT_TRUE(picker->Requests[0].Title == QStringLiteral("Browse…")
            || picker->Requests[0].Title == QStringLiteral("search.browse"))
            << picker->Requests[0].Title.toStdString();
    }
    FilePicker::Replace(previous);
}

} // namespace
