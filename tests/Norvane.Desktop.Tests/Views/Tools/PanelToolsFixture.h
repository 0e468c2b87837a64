#pragma once

#include "Views/Tools/ToolShellFixture.h"

#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>

namespace Norvane::Testing {

// The main window with helpers for the tools that work on the panels' selection and folders.
class PanelTools : public ToolShell
{
protected:
    // Opens the tool as a person does from the menu bar: the item whose action id is given.
    void TriggerMenu(const QString& actionId) { ClickMenuItem(window.get(), actionId); }
    // Opens a tool from its menu item and waits for its window.
    template <typename Window> Window* OpenFromMenu(const char* actionId)
    {
        TriggerMenu(QString::fromLatin1(actionId));
        Window* opened = WaitForWindow<Window>();
        EXPECT_NE(opened, nullptr);
        return opened;
    }
    // Waits until no window of the kind is shown.
    template <typename Window> bool NoneShown() { return Testing::NoneShown<Window>(window.get()); }
    static void Click(QWidget* dialog, const char* name)
    {
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Marks the named rows of the left panel, as Insert would.
    void Mark(const QStringList& names)
    {
        FilePanelViewModel* panel = model->LeftPanel();
        ASSERT_TRUE(WaitUntil([&] {
            int found = 0;
            for (const auto& item : panel->AllItems())
                found += names.contains(item->Name()) ? 1 : 0;
            return found == names.size();
        }));
        for (const auto& item : panel->AllItems()) {
            if (names.contains(item->Name()) && !item->IsMarked)
                panel->ToggleMark(item);
        }
    }
    // Waits until the panel shows the name.
    static bool Shows(FilePanelViewModel* panel, const QString& name)
    {
        return WaitUntil([&] {
            for (const auto& item : panel->AllItems()) {
                if (item->Name() == name)
                    return true;
            }
            return false;
        });
    }
    // The choice box open over a painted list, once its list shows; none when none opens.
    static QComboBox* OpenChoice(QListView* list)
    {
        QComboBox* box = nullptr;
        WaitUntil([&] {
            box = list->viewport()->findChild<QComboBox*>(QStringLiteral("ChoicePopup"));
            return box && box->view()->isVisible();
        });
        return box && box->view()->isVisible() ? box : nullptr;
    }
    // While a popup is open the user's keys go to it, to the control it has focused.
    static void PressInPopup(int key)
    {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, static_cast<Qt::Key>(key));
    }
    // Clicks a painted choice cell and picks an item of the combo box that opens there.
    static void Choose(QListView* list, const QRect& cell, const QString& item)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QComboBox* box = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            box = list->viewport()->findChild<QComboBox*>(QStringLiteral("ChoicePopup"));
            return box && box->view()->isVisible();
        }));
        const int index = box->findText(item);
        ASSERT_GE(index, 0);
        box->view()->setCurrentIndex(box->model()->index(index, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
    }
};

} // namespace Norvane::Testing
