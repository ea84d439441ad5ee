/*
 * Reads and writes the rows of table "Tree" through two cursors on the same index: lookups move
 * only the reader, so they never disturb a row being edited on the writer. An edit starts with
 * beginEdit(), which remembers the code, and ends in save() or cancelEdit(); a new node needs no
 * such start. Errors from the engine are passed on after the pending change is dropped.
 */
#include "tree_records.h"

#include "data/engine_error.h"

namespace caselore {

namespace {

const QString CodeSearch = QStringLiteral("Code Search");

} // namespace

TreeRecords::TreeRecords(Database &db)
    : m_db(db), m_reader(db.openTable(QStringLiteral("Tree"))), m_writer(db.openTable(QStringLiteral("Tree")))
{
    // seek() is given a bare code here, so both cursors must stay on the index that is keyed by
    // it.
    m_reader->setIndex(CodeSearch);
    m_writer->setIndex(CodeSearch);
}

std::vector<TreeEntry> TreeRecords::level(int parent)
{
    // The order of index "Parent Search": parent, then the order the rows were added.
    const auto rows = m_db.query(QStringLiteral("SELECT code, title FROM Tree WHERE parent = ? "
                                                "AND (deleted IS NULL OR deleted = 0) ORDER BY parent, rowid"),
                                 {parent});
    std::vector<TreeEntry> entries;
    entries.reserve(rows.size());
    for (const QVariantList &row : rows)
        entries.push_back({row[0].toInt(), row[1].toString()});
    return entries;
}

std::optional<TreeNode> TreeRecords::node(int code)
{
    m_reader->seek(QStringLiteral("="), {code});
    if (m_reader->noMatch())
        return std::nullopt;
    const Table &t = *m_reader;
    TreeNode n;
    n.code = code;
    n.parent = t.field(QStringLiteral("parent")).toInt();
    n.title = t.textOrEmpty(QStringLiteral("title"));
    n.problem = t.textOrEmpty(QStringLiteral("problem"));
    n.solution = t.textOrEmpty(QStringLiteral("solution"));
    n.authName = t.textOrEmpty(QStringLiteral("auth_name"));
    n.authDate = t.textOrEmpty(QStringLiteral("auth_date"));
    n.deleted = t.field(QStringLiteral("deleted")).toBool();
    return n;
}

std::optional<int> TreeRecords::parentOf(int code)
{
    m_reader->seek(QStringLiteral("="), {code});
    if (m_reader->noMatch())
        return std::nullopt;
    return m_reader->field(QStringLiteral("parent")).toInt();
}

void TreeRecords::beginEdit(int code)
{
    // An earlier edit goes first. If the seek then fails, m_editedCode is already 0 and names no
    // stale node.
    cancelEdit();
    m_writer->seek(QStringLiteral("="), {code});
    if (m_writer->noMatch())
        throw EngineError(err::NoCurrentRecord, QStringLiteral("Tree %1").arg(code));
    m_writer->edit();
    m_editedCode = code;
}

void TreeRecords::cancelEdit()
{
    m_writer->cancelUpdate();
    m_editedCode = 0;
}

void TreeRecords::writeTexts(const NodeTexts &texts, const QDate &today)
{
    // This only fills the writer's pending row, so edit() or addNew() must come before it and
    // update() after it.
    m_writer->setField(QStringLiteral("title"), texts.title);
    m_writer->setField(QStringLiteral("problem"), texts.problem);
    m_writer->setField(QStringLiteral("solution"), texts.solution);
    m_writer->setField(QStringLiteral("auth_name"), texts.authName);
    m_writer->setField(QStringLiteral("auth_date"), today);
}

TreeRecords::SaveResult TreeRecords::save(Mode mode, AddWhere where, int selected, const NodeTexts &texts,
                                          const QDate &today)
{
    SaveResult result;
    if (texts.title.isEmpty()) {
        cancelEdit();
        return result;
    }
    if (mode == AddNode) {
        int parent = selected;
        // Anything but Below means beside. With node 7 under parent 3 selected, Beside gives
        // parent 3 and Below gives 7. A selection of 0, or a node that no longer exists, gives the
        // top level.
        if (where != Below && parent != 0)
            parent = parentOf(parent).value_or(0);
        result.code = addNode(parent, texts, today);
        result.parent = parent;
        result.saved = true;
        return result;
    }
    // An edit takes its node from beginEdit(); `where` and `selected` play no part in it.
    if (!m_writer->isEditing())
        throw EngineError(err::UpdateWithoutEdit, QStringLiteral("Tree"));
    const int code = m_editedCode;
    try {
        writeTexts(texts, today);
        m_writer->update();
    } catch (const EngineError &) {
        cancelEdit();
        throw;
    }
    m_editedCode = 0;
    result.code = code;
    // Looked up through the reader after the update; an edit never changes the parent.
    result.parent = parentOf(code).value_or(0);
    result.saved = true;
    return result;
}

int TreeRecords::addNode(int parent, const NodeTexts &texts, const QDate &today)
{
    // Adding uses the same writer as editing, so a begun edit is given up here.
    cancelEdit();
    // The count and the insert share one write transaction, so two workstations never
    // count at the same moment; a code still taken (nodes removed with their author
    // leave gaps) is skipped by counting up.
    Transaction transaction(m_db);
    // Rows marked deleted count too. With codes 1, 2, 3, 5 and 6 the count is 5, so 6 is tried,
    // found taken, and 7 is stored.
    int code = m_db.scalar(QStringLiteral("SELECT count(*) FROM Tree")).toInt() + 1;
    for (;;) {
        // A refused row is cancelled below, so each try starts a new one and sets every field
        // again.
        m_writer->addNew();
        m_writer->setField(QStringLiteral("code"), code);
        m_writer->setField(QStringLiteral("parent"), parent);
        m_writer->setField(QStringLiteral("deleted"), false);
        writeTexts(texts, today);
        try {
            m_writer->update();
            break;
        } catch (const EngineError &e) {
            m_writer->cancelUpdate();
            if (e.number() != err::DuplicateKey)
                throw;
            ++code;
        }
    }
    transaction.commit();
    return code;
}

void TreeRecords::markDeleted(int code)
{
    // Outside the try block: when this throws, no edit has begun and there is nothing to cancel.
    beginEdit(code);
    try {
        // Only this row is marked. Its children keep their rows and their parent code, and level()
        // leaves the marked node out.
        m_writer->setField(QStringLiteral("deleted"), true);
        m_writer->update();
    } catch (const EngineError &) {
        cancelEdit();
        throw;
    }
    m_editedCode = 0;
}

} // namespace caselore
