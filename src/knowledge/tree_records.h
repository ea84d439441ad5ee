#pragma once

#include "data/cursor.h"
#include "data/database.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace caselore {

// One entry of a level list: a node's code and title.
struct TreeEntry {
    int code = 0;
    QString title;
};

// What the Logic Tree shows of one node.
struct TreeNode {
    int code = 0;
    int parent = 0;
    QString title;
    QString problem;
    QString solution;
    QString authName;
    QString authDate; // month/day/year, empty when none
    bool deleted = false;
};

// The texts a user saves into a node.
struct NodeTexts {
    QString title;
    QString problem;
    QString solution;
    QString authName;
};

// The record rules of the Logic Tree over table "Tree": reading a level and a node,
// adding, editing and deleting nodes. No widgets; one object per connection.
class TreeRecords {
public:
    // The pending work of the window.
    enum Mode { EditNode = 0, AddNode = 1 };              // TreeMode
    enum AddWhere { NoAddition = 0, Beside = 1, Below = 2 }; // TreeAddWhere

    struct SaveResult {
        bool saved = false;
        int code = 0;   // the node saved
        int parent = 0; // the parent of a new node
    };

    // Opens table "Tree". Throws 3011 when the table is missing.
    explicit TreeRecords(Database &db);

    // The nodes whose parent is `parent` and that are not deleted, in the order of index
    // "Parent Search", read with one query. Throws engine errors.
    std::vector<TreeEntry> level(int parent);
    // The node with this code, deleted or not; empty when there is none.
    std::optional<TreeNode> node(int code);
    // The parent of a node; empty when there is no such node.
    std::optional<int> parentOf(int code);

    // Starts an edit of a node: a later saveEdit() writes only where the row still holds
    // what was read here. Throws 3021 when the node does not exist.
    void beginEdit(int code);
    bool editing() const { return m_writer->isEditing(); }
    int editedCode() const { return m_editedCode; }
    void cancelEdit();

    // Saves the pending work. An empty title saves nothing (and drops a begun edit).
    // A new node goes beside `selected` (its parent's child) or below it; 0 = top level.
    // Its code is the number of records plus one, counted up past codes already taken,
    // read and written in one transaction. An edit throws 3197 when another connection
    // changed the node since beginEdit(), 3167 when it was removed; the edit is dropped.
    SaveResult save(Mode mode, AddWhere where, int selected, const NodeTexts &texts, const QDate &today);

    // Marks a node deleted; its branch can no longer be reached. Throws 3021 when the
    // node does not exist, 3197/3167 when another connection changed or removed it.
    void markDeleted(int code);

private:
    int addNode(int parent, const NodeTexts &texts, const QDate &today);
    void writeTexts(const NodeTexts &texts, const QDate &today);

    Database &m_db;
    std::unique_ptr<Table> m_reader;
    std::unique_ptr<Table> m_writer;
    int m_editedCode = 0;
};

} // namespace caselore
