#pragma once

#include "app/main_frame.h"
#include "widgets/panel3d.h"
#include "knowledge/tree_records.h"

#include <memory>

class QAction;
class QListWidget;
class QMenu;
class QPushButton;

namespace caselore {

class EntryField;
class MemoField;
class Session;

// The Logic Tree: one level of the tree in the parent list, the children of the
// selected node beside it, the node's texts below. The record rules are TreeRecords.
class Tree final : public MainFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tree)

public:
    explicit Tree(Session &session, QWidget *parent = nullptr);
    ~Tree() override;

    // Shows the one Logic Tree, loading it first when it is not open.
    static Tree *open(Session &session);

    void load();

    void ShowLevel(int parent);
    void ShowChildren();
    void DisplayInfo();
    void Update_Records();

    // Walking: down into the selected node, up one level.
    void walkDown();
    void walkUp(const QString &calledFrom);

    // Edit menu
    void editRecord(QWidget *focusAfter = nullptr);
    void addToParent();
    void addToChild();
    void deleteRecord();
    void exitCommand();

    // Controls and state, for tests
    QListWidget *parentList() const { return m_parentList; }
    QListWidget *childList() const { return m_childList; }
    EntryField *title() const { return m_title; }
    MemoField *problem() const { return m_problem; }
    MemoField *solution() const { return m_solution; }
    QPushButton *updateButton() const { return m_update; }
    Panel3D *messagePanel() const { return m_message; }
    QAction *editAction(int index) const { return m_editActions[index]; }
    QAction *exitAction() const { return m_exitAction; }
    QMenu *editMenu() const { return m_editMenu; }
    bool pending() const;
    int treeMode() const { return TreeMode; }
    int treeAddWhere() const { return TreeAddWhere; }
    int shownLevel() const { return m_level; }

protected:
    bool mayClose() override;
    void unload() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    // Fills the parent list with the level below `parent`, selecting `select` when it is
    // listed and the first entry otherwise.
    void fillLevel(int parent, int select);
    // Lists the level again after a node left it; an emptied level gives way to the
    // level above, with its parent selected.
    void relistLevel(int select);
    // Selects the entry of a node as a click would.
    void clickEntry(int code);
    void parentClicked();
    void childClicked();
    int selectedCode() const; // 0 with nothing selected
    int codeAt(QListWidget *list, int row) const;
    void setFieldsMode(bool white);
    void enterPending(bool emptyFields);
    // Saves a pending edit; false when it is still pending (the save was refused).
    bool savePending();
    void keepPendingAfterRefusal(TreeRecords::Mode mode, int selected);
    bool refusedWithoutLogin();
    void clearNodeTexts();

    std::unique_ptr<TreeRecords> m_records;
    QListWidget *m_parentList = nullptr;
    QListWidget *m_childList = nullptr;
    EntryField *m_title = nullptr;
    MemoField *m_problem = nullptr;
    MemoField *m_solution = nullptr;
    QPushButton *m_update = nullptr;
    Panel3D *m_message = nullptr;
    QMenu *m_editMenu = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_editActions[4] = {};

    int TreeLoading = 0;
    int TreeMode = TreeRecords::EditNode;
    int TreeAddWhere = TreeRecords::NoAddition;
    int m_level = 0; // the parent code of the level shown
};

} // namespace caselore
