// The Logic Tree's record rules without a window: levels, adding, editing, deleting,
// node numbers, and two workstations on one database file.

#include "engine_fixture.h"
#include "knowledge/tree_records.h"
#include "test_workdir.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Checks how TreeRecords reads and writes the Tree table, going straight to a real database file
// in a work directory. A typical test opens a connection, places starting rows with plain SQL,
// acts through TreeRecords, then compares what TreeRecords reads back, or what SQL finds in the
// table. An edit takes two calls, beginEdit and then save, while adding and deleting take one. The
// later tests compare a long random run with an in-memory model and let two connections work on
// the same file. The date is fixed so that the stored date text can be compared exactly.
const QDate Today(2026, 3, 14);

// Writes a row without going through TreeRecords, so a test can choose codes, gaps and the deleted
// flag that save would not produce by itself. The constant problem, solution and author let a test
// tell an untouched row from a saved one.
void insertNode(Database &db, int code, int parent, const QString &title, bool deleted = false)
{
    db.execute(QStringLiteral("INSERT INTO Tree (code, parent, title, problem, solution, auth_name, auth_date, deleted) "
                              "VALUES (?, ?, ?, 'p', 's', 'Writer', '2026-01-02', ?)"),
               {code, parent, title, deleted ? 1 : 0});
}

// Keeps the order of the entries, so comparing the result checks a level's order as well as its
// contents.
QStringList titles(const std::vector<TreeEntry> &entries)
{
    QStringList t;
    for (const TreeEntry &e : entries)
        t << e.title;
    return t;
}

// Derives the problem and solution from the title: "First" gives "First problem" and "First
// solution". With an empty title the other texts are still filled, so a refusal can only come from
// the title.
NodeTexts texts(const QString &title)
{
    return {title, title + QStringLiteral(" problem"), title + QStringLiteral(" solution"), QStringLiteral("Ann Author")};
}

} // namespace

// Qt Test runs each private slot as a test, apart from the specially named ones. A slot ending in
// _data fills the table for the test of the same name, which then runs once per row.
class TreeRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test treats this as the global data table: the tests are repeated for each row added
    // here, on top of their own data rows.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // Runs before every test function and again before each of its data rows, so the engine choice
    // is in place before a test opens its database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void emptyTableHasEmptyLevelsAndTakesATopLevelNode();
    void levelListsTheLivingNodesInIndexOrder();
    void newNodeCodes_data();
    void newNodeCodes();
    void addBesideAndBelow();
    void emptyTitleSavesNothing();
    void editWritesTextsAuthorAndDate();
    void deletedNodeLeavesItsLevel();
    void randomOperationsMatchAPlainModel();
    void twoWorkstationsAddingAtOnceGetDifferentCodes();
    void editOfANodeChangedElsewhereIsRefused_data();
    void editOfANodeChangedElsewhereIsRefused();
};

void TreeRecordsTest::emptyTableHasEmptyLevelsAndTakesATopLevelNode()
{
    TestWorkDir dir;
    auto db = dir.open();
    TreeRecords records(*db);
    QVERIFY(records.level(0).empty());
    // A code that does not exist gives an empty result here, not an error; beginEdit and
    // markDeleted do raise one for such a code.
    QVERIFY(!records.node(1));
    QVERIFY(!records.parentOf(1));
    // Code 0 stands for the top of the tree, so adding beside 0 works with no node selected and
    // gives the new node parent 0.
    const auto result = records.save(TreeRecords::AddNode, TreeRecords::Beside, 0, texts(QStringLiteral("First")), Today);
    QVERIFY(result.saved);
    QCOMPARE(result.code, 1);
    QCOMPARE(result.parent, 0);
    QCOMPARE(titles(records.level(0)), QStringList{QStringLiteral("First")});
    const auto node = records.node(1);
    QVERIFY(node);
    QCOMPARE(node->problem, QStringLiteral("First problem"));
    QCOMPARE(node->authName, QStringLiteral("Ann Author"));
    QCOMPARE(node->authDate, QStringLiteral("3/14/2026"));
    QVERIFY(!node->deleted);
}

void TreeRecordsTest::levelListsTheLivingNodesInIndexOrder()
{
    TestWorkDir dir;
    auto db = dir.open();
    // Added in this order; codes do not decide the order within a level.
    insertNode(*db, 7, 0, QStringLiteral("Seven"));
    insertNode(*db, 2, 0, QStringLiteral("Two"));
    insertNode(*db, 3, 7, QStringLiteral("Under seven"));
    insertNode(*db, 4, 0, QStringLiteral("Gone"), true);
    insertNode(*db, 5, 0, QStringLiteral("Five"));
    // This row leaves out the deleted flag and the texts. It must still be listed as living, so a
    // level may not drop rows just because the flag was never set.
    db->execute(QStringLiteral("INSERT INTO Tree (code, parent, title) VALUES (6, 0, 'No flag')"));
    TreeRecords records(*db);
    QCOMPARE(titles(records.level(0)),
             (QStringList{QStringLiteral("Seven"), QStringLiteral("Two"), QStringLiteral("Five"), QStringLiteral("No flag")}));
    QCOMPARE(titles(records.level(7)), QStringList{QStringLiteral("Under seven")});
    QCOMPARE(records.level(0).front().code, 7);
    // An unknown parent gives an empty level, not an error.
    QVERIFY(records.level(99).empty());
    // The deleted node can still be read by its code; an empty text reads as empty.
    QVERIFY(records.node(4)->deleted);
    QCOMPARE(records.node(6)->problem, QString());
    QCOMPARE(records.node(6)->authDate, QString());
}

// Each row gives the codes already in the table and the code the next added node must get. The
// first candidate is the row count plus one; if it is taken, a higher free code is used.
void TreeRecordsTest::newNodeCodes_data()
{
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty table") << QList<int>{} << 1;
    QTest::newRow("dense codes") << QList<int>{1, 2, 3} << 4;
    // Three rows make 4 the candidate, and it is free although 5 exists. The highest code plus one
    // would give 6.
    QTest::newRow("gap below the count") << QList<int>{1, 2, 5} << 4;
    // Nodes removed with their author leave the count below the highest code.
    QTest::newRow("count plus one taken") << QList<int>{1, 3, 4} << 5;
    // Four rows make 5 the candidate, but 5 and 6 are taken, so the result is 7. Trying only one
    // further code would collide with 6.
    QTest::newRow("a run of taken codes") << QList<int>{3, 4, 5, 6} << 7;
}

void TreeRecordsTest::newNodeCodes()
{
    QFETCH(QList<int>, existing);
    QFETCH(int, expected);
    TestWorkDir dir;
    auto db = dir.open();
    for (int code : existing)
        insertNode(*db, code, 0, QStringLiteral("n%1").arg(code));
    TreeRecords records(*db);
    const auto result = records.save(TreeRecords::AddNode, TreeRecords::Beside, 0, texts(QStringLiteral("New")), Today);
    QCOMPARE(result.code, expected);
    // Looking the title up by code shows that the returned code is the one really stored.
    QCOMPARE(db->scalar(QStringLiteral("SELECT title FROM Tree WHERE code = ?"), {expected}).toString(), QStringLiteral("New"));
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Tree")).toInt(), existing.size() + 1);
    // An add must not leave its transaction open, as that could hold up other connections to the
    // file.
    QVERIFY(!db->inTransaction());
    // The next one follows by one.
    const auto next = records.save(TreeRecords::AddNode, TreeRecords::Beside, 0, texts(QStringLiteral("Next")), Today);
    // Only an increase is required: with {1, 2, 5} the first add takes 4, and 5 is already in use.
    QVERIFY(next.code > expected);
}

void TreeRecordsTest::addBesideAndBelow()
{
    TestWorkDir dir;
    auto db = dir.open();
    insertNode(*db, 1, 0, QStringLiteral("Top"));
    insertNode(*db, 2, 1, QStringLiteral("Child"));
    TreeRecords records(*db);
    // Beside takes the parent of the selected node, so adding beside 2 gives parent 1. Below, in
    // the next call, makes 2 itself the parent.
    auto beside = records.save(TreeRecords::AddNode, TreeRecords::Beside, 2, texts(QStringLiteral("Sibling")), Today);
    QCOMPARE(beside.parent, 1);
    auto below = records.save(TreeRecords::AddNode, TreeRecords::Below, 2, texts(QStringLiteral("Grandchild")), Today);
    QCOMPARE(below.parent, 2);
    auto top = records.save(TreeRecords::AddNode, TreeRecords::Beside, 1, texts(QStringLiteral("Second top")), Today);
    QCOMPARE(top.parent, 0);
    QCOMPARE(titles(records.level(0)), (QStringList{QStringLiteral("Top"), QStringLiteral("Second top")}));
    QCOMPARE(titles(records.level(1)), (QStringList{QStringLiteral("Child"), QStringLiteral("Sibling")}));
    QCOMPARE(titles(records.level(2)), QStringList{QStringLiteral("Grandchild")});
    // Two rows exist at the start, so the three adds get 3, 4 and 5 in call order, whatever level
    // they go to.
    QCOMPARE((QList<int>{beside.code, below.code, top.code}), (QList<int>{3, 4, 5}));
}

void TreeRecordsTest::emptyTitleSavesNothing()
{
    TestWorkDir dir;
    auto db = dir.open();
    insertNode(*db, 1, 0, QStringLiteral("Top"));
    TreeRecords records(*db);
    NodeTexts untitled = texts(QString());
    QVERIFY(!records.save(TreeRecords::AddNode, TreeRecords::Below, 1, untitled, Today).saved);
    // An edit is begun first, so the refusal below comes from the empty title and not from a
    // missing beginEdit.
    records.beginEdit(1);
    QVERIFY(records.editing());
    QVERIFY(!records.save(TreeRecords::EditNode, TreeRecords::NoAddition, 1, untitled, Today).saved);
    // A refused save still ends the edit; another attempt has to call beginEdit again.
    QVERIFY(!records.editing());
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Tree")).toInt(), 1);
    QCOMPARE(records.node(1)->title, QStringLiteral("Top"));
    // The texts passed in had a filled problem, so finding "p" shows that no part of them was
    // written.
    QCOMPARE(records.node(1)->problem, QStringLiteral("p"));
}

void TreeRecordsTest::editWritesTextsAuthorAndDate()
{
    TestWorkDir dir;
    auto db = dir.open();
    insertNode(*db, 1, 0, QStringLiteral("Top"));
    insertNode(*db, 2, 1, QStringLiteral("Child"));
    TreeRecords records(*db);
    // Without a begun edit nothing is written.
    QCOMPARE(errorOf([&] { records.save(TreeRecords::EditNode, TreeRecords::NoAddition, 2, texts(QStringLiteral("X")), Today); }),
             3020);
    // Beginning an edit on a code that is not in the table fails at once with its own error
    // number, different from that of saving without a begun edit.
    QCOMPARE(errorOf([&] { records.beginEdit(42); }), 3021);
    records.beginEdit(2);
    const auto result = records.save(TreeRecords::EditNode, TreeRecords::NoAddition, 2, texts(QStringLiteral("Renamed")), Today);
    QVERIFY(result.saved);
    QCOMPARE(result.code, 2);
    // An edit reports the parent the node already had; the node does not move.
    QCOMPARE(result.parent, 1);
    const auto node = records.node(2);
    QCOMPARE(node->title, QStringLiteral("Renamed"));
    QCOMPARE(node->solution, QStringLiteral("Renamed solution"));
    QCOMPARE(node->authName, QStringLiteral("Ann Author"));
    QCOMPARE(node->authDate, QStringLiteral("3/14/2026"));
    QCOMPARE(node->parent, 1);
    QCOMPARE(records.node(1)->title, QStringLiteral("Top")); // only the edited node changed
}

void TreeRecordsTest::deletedNodeLeavesItsLevel()
{
    TestWorkDir dir;
    auto db = dir.open();
    insertNode(*db, 1, 0, QStringLiteral("Top"));
    insertNode(*db, 2, 0, QStringLiteral("Other"));
    insertNode(*db, 3, 1, QStringLiteral("Child"));
    TreeRecords records(*db);
    // Deleting needs no beginEdit.
    records.markDeleted(1);
    QCOMPARE(titles(records.level(0)), QStringList{QStringLiteral("Other")});
    // The row stays, flagged; its children stay too.
    QCOMPARE(db->scalar(QStringLiteral("SELECT deleted FROM Tree WHERE code = 1")).toInt(), 1);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Tree")).toInt(), 3);
    QCOMPARE(errorOf([&] { records.markDeleted(9); }), 3021);
}

// Random adds, edits and deletes against a plain list of nodes.
void TreeRecordsTest::randomOperationsMatchAPlainModel()
{
    TestWorkDir dir;
    auto db = dir.open();
    TreeRecords records(*db);
    struct ModelNode {
        int code, parent;
        QString title;
        bool deleted;
    };
    // Appending here mirrors the order in which a level lists its nodes. Edits and deletes change
    // entries in place and never reorder or remove them.
    std::vector<ModelNode> model; // in the order the rows were added
    // The fixed seed makes each run repeat the same sequence, so a failing step can be reproduced.
    QRandomGenerator rng(20260314);
    auto living = [&] {
        std::vector<int> codes;
        for (const ModelNode &n : model)
            if (!n.deleted)
                codes.push_back(n.code);
        return codes;
    };
    for (int step = 0; step < 300; ++step) {
        const std::vector<int> alive = living();
        // With no living node the selection is 0, the top of the tree. This also avoids asking for
        // a random number below zero elements.
        const int selected = alive.empty() ? 0 : alive[rng.bounded(static_cast<quint32>(alive.size()))];
        // Of the ten values, 0 to 5 add, 6 and 7 edit, and 8 and 9 delete. Without a living node
        // the step is always an add, since there is nothing to edit or delete.
        const int op = rng.bounded(10);
        const QString title = QStringLiteral("t%1").arg(step);
        if (op < 6 || alive.empty()) {
            const auto where = rng.bounded(2) ? TreeRecords::Beside : TreeRecords::Below;
            // The model works out the parent on its own: the selected node for Below, that node's
            // parent for Beside, and 0 in both cases when nothing is selected.
            int parent = selected;
            if (where == TreeRecords::Beside && selected != 0)
                parent = std::find_if(model.begin(), model.end(), [&](const ModelNode &n) { return n.code == selected; })->parent;
            const auto r = records.save(TreeRecords::AddNode, where, selected, texts(title), Today);
            QCOMPARE(r.parent, parent);
            // Deleted nodes keep their rows, so the codes stay dense from 1 and the next one is
            // always the number of nodes ever added plus one.
            QCOMPARE(r.code, static_cast<int>(model.size()) + 1);
            model.push_back({r.code, parent, title, false});
        } else if (op < 8) {
            records.beginEdit(selected);
            records.save(TreeRecords::EditNode, TreeRecords::NoAddition, selected, texts(title), Today);
            for (ModelNode &n : model)
                if (n.code == selected)
                    n.title = title;
        } else {
            records.markDeleted(selected);
            for (ModelNode &n : model)
                if (n.code == selected)
                    n.deleted = true;
        }
    }
    // Holds 0 and the code of every node, deleted ones included, because living children of a
    // deleted node must still appear in its level.
    std::set<int> parents{0};
    for (const ModelNode &n : model)
        parents.insert(n.code);
    for (int parent : parents) {
        QStringList expected;
        for (const ModelNode &n : model)
            if (n.parent == parent && !n.deleted)
                expected << n.title;
        QCOMPARE(titles(records.level(parent)), expected);
    }
}

void TreeRecordsTest::twoWorkstationsAddingAtOnceGetDifferentCodes()
{
    TestWorkDir dir;
    {
        // One after the other, each on its own connection.
        auto first = dir.open();
        auto second = dir.open();
        TreeRecords a(*first);
        TreeRecords b(*second);
        const int codeA = a.save(TreeRecords::AddNode, TreeRecords::Beside, 0, texts(QStringLiteral("A")), Today).code;
        const int codeB = b.save(TreeRecords::AddNode, TreeRecords::Beside, 0, texts(QStringLiteral("B")), Today).code;
        QVERIFY(codeA != codeB);
        // The first connection must see the row the second one added, so a level may not come from
        // an earlier read.
        QCOMPARE(titles(a.level(0)), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    }
    // At the same moment: two connections on two threads, each adding many nodes.
    constexpr int PerWorkstation = 40;
    // Each thread writes only to its own element, so no lock is needed; the main thread reads them
    // after both joins.
    std::vector<int> codes[2];
    std::string failures[2];
    // Each thread opens its own connection. An exception leaving a thread function would end the
    // whole program, so its text is kept and compared on the main thread.
    auto workstation = [&](int i) {
        try {
            auto db = dir.open();
            TreeRecords records(*db);
            for (int n = 0; n < PerWorkstation; ++n)
                codes[i].push_back(records.save(TreeRecords::AddNode, TreeRecords::Beside, 0,
                                                texts(QStringLiteral("w%1-%2").arg(i).arg(n)), Today)
                                       .code);
        } catch (const std::exception &e) {
            failures[i] = e.what();
        }
    };
    std::thread one(workstation, 0);
    std::thread two(workstation, 1);
    one.join();
    two.join();
    QCOMPARE(QString::fromStdString(failures[0]), QString());
    QCOMPARE(QString::fromStdString(failures[1]), QString());
    std::set<int> all(codes[0].begin(), codes[0].end());
    all.insert(codes[1].begin(), codes[1].end());
    // A set drops duplicates, so 80 entries mean that no code was handed out twice, within one
    // thread or across both.
    QCOMPARE(static_cast<int>(all.size()), 2 * PerWorkstation);
    auto db = dir.open();
    // The two rows added one after the other are still in the file, so 82 are expected. Counting
    // distinct codes as well covers those two.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Tree")).toInt(), 2 * PerWorkstation + 2);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(DISTINCT code) FROM Tree")).toInt(), 2 * PerWorkstation + 2);
}

// Each row holds a statement run by the other connection while an edit is open, the error the save
// must then raise, and whether the node's row still exists. A changed or flagged row and a removed
// row give different errors.
void TreeRecordsTest::editOfANodeChangedElsewhereIsRefused_data()
{
    QTest::addColumn<QString>("otherWorkstation");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("stillThere");
    QTest::newRow("renamed") << "UPDATE Tree SET title = 'Theirs' WHERE code = 1" << 3197 << true;
    QTest::newRow("flagged deleted") << "UPDATE Tree SET deleted = 1 WHERE code = 1" << 3197 << true;
    QTest::newRow("removed with its author") << "DELETE FROM Tree WHERE code = 1" << 3167 << false;
}

void TreeRecordsTest::editOfANodeChangedElsewhereIsRefused()
{
    QFETCH(QString, otherWorkstation);
    QFETCH(int, error);
    QFETCH(bool, stillThere);
    TestWorkDir dir;
    auto mine = dir.open();
    auto theirs = dir.open();
    insertNode(*mine, 1, 0, QStringLiteral("Top"));
    TreeRecords records(*mine);
    // The order matters: the edit must begin before the other connection writes, so that the save
    // has a change to notice.
    records.beginEdit(1);
    theirs->execute(otherWorkstation);
    QCOMPARE(errorOf([&] { records.save(TreeRecords::EditNode, TreeRecords::NoAddition, 1, texts(QStringLiteral("Mine")), Today); }),
             error);
    // A save that fails with an error also ends the edit, just as a refused empty title does.
    QVERIFY(!records.editing());
    // Their change stands; ours was not written over it.
    const auto node = records.node(1);
    // A node flagged as deleted can still be read by its code, so only the removed row gives an
    // empty result.
    QCOMPARE(bool(node), stillThere);
    if (node)
        QVERIFY(node->title != QLatin1String("Mine"));
    // Deleting a node removed elsewhere finds nothing to delete.
    if (!stillThere)
        QCOMPARE(errorOf([&] { records.markDeleted(1); }), 3021);
}

// Supplies main and runs the tests. The class with Q_OBJECT is defined in a .cpp file, so its moc
// output has to be included below it.
QTEST_MAIN(TreeRecordsTest)
#include "tst_tree_records.moc"
