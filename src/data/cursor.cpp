/*
 * Gives record-by-record movement and editing over tables and queries, with at most one current
 * record. Cursor holds the shared part: loadRow() fills the values by rowid, edit() or addNew()
 * opens a buffer that setField() changes, and update() writes it, with rowAdded() and rowDeleted()
 * telling the subclass. Table walks a whole table in index order, finding each neighbour with a
 * fresh query from the current key. RecordSet keeps a list of keys, complete for a sorted query or
 * a snapshot and otherwise a moving batch, and shows the row at its position.
 */
#include "cursor.h"

#include "text_fold.h"
#include "values.h"

#include <algorithm>

namespace caselore {

namespace {

constexpr int ErrInvalidUseOfNull = 94;
constexpr int ErrNotAnIndex = 3800;
constexpr int ErrInvalidOperation = 3251;

// Clears the declared size, so toStorage() gets no length to apply. setField() alone passes the
// real definition, as it takes in new values; the other conversions handle values already read or
// searched for.
FieldDef unsized(const FieldDef &def)
{
    FieldDef copy = def;
    copy.size = 0;
    return copy;
}

} // namespace

// ---------------------------------------------------------------- Cursor

Cursor::Cursor(Database &db, const QString &table, bool updatable)
    : m_db(db), m_table(table), m_updatable(updatable)
{
    // An empty name is the snapshot case: m_info stays unset and no column gets a definition.
    if (!table.isEmpty()) {
        m_info = db.tableInfo(table);
        m_table = m_info->name;
    }
}

Cursor::~Cursor() = default;

// RecordSet has its own version with the chosen columns. initColumns() and loadRow() must use the
// same statement, because they match columns by position.
QString Cursor::rowSelectSql() const
{
    return QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(sqlName(m_table));
}

void Cursor::initColumns()
{
    // Prepared only for its column names, never stepped. A null entry in m_defs marks a column the
    // catalogue does not know: loadRow() passes its value through unconverted and setField()
    // refuses it.
    Statement stmt = m_db.prepare(rowSelectSql());
    m_names.clear();
    m_defs.clear();
    for (int i = 0; i < stmt.columnCount(); ++i) {
        const QString name = stmt.columnName(i);
        const FieldDef *def = m_info ? m_info->field(name) : nullptr;
        // The field as the catalogue spells it (the server returns names in lower case).
        m_names << (def ? def->name : name);
        m_defs.push_back(def);
    }
}

int Cursor::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// When the row no longer exists, the current record and its flags stay untouched and the caller
// decides what that means.
bool Cursor::loadRow(qint64 rowid)
{
    Statement stmt = m_db.prepare(rowSelectSql());
    stmt.bind(1, rowid);
    if (!stmt.step())
        return false;
    m_values.resize(m_names.size());
    m_read.resize(m_names.size());
    for (int i = 0; i < m_names.size(); ++i) {
        const QVariant raw = stmt.column(i);
        // The unconverted value is kept too, since writeEdit() compares the stored row with
        // exactly what was read here.
        m_read[i] = raw;
        m_values[i] = m_defs[i] ? fromStorage(m_defs[i]->kind, raw) : raw;
    }
    m_rowid = rowid;
    m_hasCurrent = true;
    m_bof = m_eof = false;
    return true;
}

// Keeps m_values and m_rowid. seek() and moveEnd() empty m_values themselves, which the moves of
// Table take to mean that there is no place to start from.
void Cursor::clearCurrent(bool bof, bool eof)
{
    m_hasCurrent = false;
    m_bof = bof;
    m_eof = eof;
}

QVariant Cursor::storedValue(int column) const
{
    if (!m_defs[column])
        return m_values[column];
    return toStorage(unsized(*m_defs[column]), m_values[column]);
}

QVariant Cursor::field(const QString &name) const
{
    const int i = columnIndex(name);
    // While a buffer is open, its unsaved values are returned and no current record is needed.
    // After addNew(), fields not yet set read as null.
    if (m_mode != Mode::None) {
        if (i < 0)
            throw EngineError(err::FieldNotFound, name);
        return m_editValues[i];
    }
    if (!m_hasCurrent)
        throw EngineError(err::NoCurrentRecord, name);
    if (i < 0)
        throw EngineError(err::FieldNotFound, name);
    return m_values[i];
}

QString Cursor::text(const QString &name) const
{
    const QVariant value = field(name);
    if (value.isNull())
        throw EngineError(ErrInvalidUseOfNull, name);
    if (value.typeId() == QMetaType::QDate)
        return shortDateText(value.toDate());
    if (value.typeId() == QMetaType::QDateTime)
        return shortDateTimeText(value.toDateTime());
    if (value.typeId() == QMetaType::QTime)
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    return value.toString();
}

QString Cursor::textOrEmpty(const QString &name) const
{
    try {
        return text(name);
    } catch (const EngineError &e) {
        // Only null becomes an empty text; an unknown field or a missing record still throws.
        if (e.number() == ErrInvalidUseOfNull)
            return {};
        throw;
    }
}

int Cursor::integer(const QString &name) const
{
    const QVariant value = field(name);
    if (value.isNull())
        throw EngineError(ErrInvalidUseOfNull, name);
    // True counts as -1, as in Basic. This must come before the number conversion, which would
    // fail on the text "true".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? -1 : 0;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok)
        throw EngineError(13, name); // type mismatch
    // Fractions are rounded, not cut: 2.5 gives 3. An empty text has already failed above as a
    // type mismatch.
    return static_cast<int>(qRound64(number));
}

// Starts from the values last loaded without reading the row again; a change saved elsewhere since
// then is found by writeEdit(). A second call drops what was set so far.
void Cursor::edit()
{
    if (!m_updatable)
        throw EngineError(err::ReadOnly, m_table);
    if (!m_hasCurrent)
        throw EngineError(err::NoCurrentRecord, m_table);
    m_mode = Mode::Editing;
    m_editValues = m_values;
    m_dirty.assign(m_names.size(), false);
}

// Needs no current record and leaves the present one in place, so cancelUpdate() simply returns to
// it.
void Cursor::addNew()
{
    if (!m_updatable)
        throw EngineError(err::ReadOnly, m_table);
    m_mode = Mode::Adding;
    m_editValues = QVariantList(m_names.size());
    m_dirty.assign(m_names.size(), false);
}

void Cursor::setField(const QString &name, const QVariant &value)
{
    if (m_mode == Mode::None)
        throw EngineError(err::UpdateWithoutEdit, name);
    const int i = columnIndex(name);
    if (i < 0)
        throw EngineError(err::FieldNotFound, name);
    const FieldDef *def = m_defs[i];
    if (!def)
        throw EngineError(err::FieldNotUpdatable, name);
    // The database fills counters. An empty value while adding, or the same number while editing,
    // is accepted without effect; anything else is refused.
    if (def->kind == FieldKind::Counter) {
        const bool empty = value.isNull() || value.toString().isEmpty();
        if (m_mode == Mode::Adding && empty)
            return;
        if (m_mode == Mode::Editing && value.toString() == m_editValues[i].toString())
            return;
        throw EngineError(err::FieldNotUpdatable, name);
    }
    // The trip through the storage form makes field() return the value as a later read would
    // convert it. The column becomes dirty even when the value is the same.
    m_editValues[i] = fromStorage(def->kind, toStorage(*def, value));
    m_dirty[i] = true;
}

// Writes only the dirty columns. If the statement itself throws, the mode and the buffer stay, so
// the caller can correct a field and call again or cancel.
void Cursor::update()
{
    if (m_mode == Mode::None)
        throw EngineError(err::UpdateWithoutEdit, m_table);
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_names.size(); ++i) {
        if (!m_dirty[i])
            continue;
        columns << sqlName(m_names[i]);
        values << toStorage(unsized(*m_defs[i]), m_editValues[i]);
    }
    if (m_mode == Mode::Editing) {
        if (!columns.isEmpty())
            writeEdit(columns, values);
        // These stay as the current values if the row is gone by the time loadRow() asks for it.
        m_values = m_editValues;
        m_mode = Mode::None;
        // counters and defaults as the database holds them
        loadRow(m_rowid);
        return;
    }
    // An INSERT with an empty column list is not valid SQL, so a row of defaults needs its own
    // form.
    if (columns.isEmpty()) {
        m_db.execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sqlName(m_table)));
    } else {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        m_db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(sqlName(m_table), columns.join(u", "), marks.join(u", ")),
                     values);
    }
    m_mode = Mode::None;
    // The record that was current before addNew() stays current; the new rowid is only handed on.
    // It must be fetched before another insert changes it.
    rowAdded(m_db.lastInsertRowId());
}

// The parameters must follow the order of the marks: new values, rowid, then one old value for
// each column of the cursor. With chosen columns only those are compared, so a change to another
// column does not stop the write.
void Cursor::writeEdit(const QStringList &columns, QVariantList values)
{
    // Optimistic: the row is written only where it still holds every value read at
    // edit(), compared exactly (the columns' own case rules would hide a change of case).
    QStringList sets;
    for (const QString &c : columns)
        sets << c + QStringLiteral(" = ?");
    QStringList unchanged{QStringLiteral("rowid = ?")};
    values << m_rowid;
    for (int i = 0; i < m_names.size(); ++i) {
        // IS lets a null that was read match a null still stored; with = the comparison would
        // never be true and the row would look changed.
        unchanged << sqlName(m_names[i]) + QStringLiteral(" IS ? COLLATE BINARY");
        values << m_read[i];
    }
    m_db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                     .arg(sqlName(m_table), sets.join(u", "), unchanged.join(u" AND ")),
                 values);
    if (m_db.rowsAffected() > 0)
        return;
    // No row matched, so it was either changed or deleted, and the count below tells which. The
    // edit is dropped in both cases, and the caller must begin again with edit().
    m_mode = Mode::None;
    m_editValues.clear();
    m_dirty.clear();
    const bool exists = m_db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE rowid = ?").arg(sqlName(m_table)),
                                    {m_rowid})
                            .toInt()
        > 0;
    if (exists) {
        loadRow(m_rowid); // show what the other workstation saved
        throw EngineError(err::DataChanged, m_table);
    }
    m_hasCurrent = false;
    rowDeleted(m_rowid);
    throw EngineError(err::RecordDeleted, m_table);
}

void Cursor::refresh()
{
    if (m_mode != Mode::None)
        cancelUpdate();
    if (!m_hasCurrent)
        throw EngineError(err::NoCurrentRecord, m_table);
    // A snapshot has no row to read again and stays as it is.
    if (m_updatable && !loadRow(m_rowid)) {
        m_hasCurrent = false;
        rowDeleted(m_rowid);
        throw EngineError(err::RecordDeleted, m_table);
    }
}

void Cursor::cancelUpdate()
{
    m_mode = Mode::None;
    m_editValues.clear();
    m_dirty.clear();
}

void Cursor::deleteCurrent()
{
    if (!m_updatable)
        throw EngineError(err::ReadOnly, m_table);
    if (!m_hasCurrent)
        throw EngineError(err::NoCurrentRecord, m_table);
    cancelUpdate();
    m_db.execute(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(sqlName(m_table)), {m_rowid});
    // The flags, m_values and m_rowid are kept, so the next move starts from where the row was.
    m_hasCurrent = false;
    rowDeleted(m_rowid);
}

// ---------------------------------------------------------------- Table

Table::Table(Database &db, const QString &name) : Cursor(db, name, true)
{
    // With no index chosen, m_terms is empty and the order is by rowid alone. An empty table is no
    // error here; the cursor then stands at both ends.
    initColumns();
    moveEnd(true);
}

void Table::setIndex(const QString &indexName)
{
    const IndexDef *def = m_info->index(indexName);
    if (!def)
        throw EngineError(ErrNotAnIndex, indexName);
    m_indexName = def->name;
    m_indexColumns = def->columns;
    // The kept statements contain the terms of the previous index and must not outlive it.
    m_moveStatements.clear();
    m_terms = keyTerms(m_db.engine(), *m_info, m_indexColumns);
    moveEnd(true);
}

std::vector<Table::KeyTerm> Table::keyTerms(Engine engine, const TableInfo &info, const QStringList &columns)
{
    // A text key is ordered and compared by its folded forms, the terms of the index.
    std::vector<KeyTerm> terms;
    // Each term records its column's position, as a text column gives two: an index on a text Name
    // and a number No has terms for columns 0, 0 and 1.
    for (int k = 0; k < columns.size(); ++k) {
        const FieldDef *field = info.field(columns[k]);
        const QString name = sqlName(columns[k]);
        if (field && (field->kind == FieldKind::Text || field->kind == FieldKind::Memo)) {
            terms.push_back({sqlSortKey(engine, name, field->size), k, KeyTerm::Form::Sort});
            terms.push_back({sqlFolded(engine, name, field->size), k, KeyTerm::Form::Fold});
        } else {
            terms.push_back({name, k, KeyTerm::Form::Raw});
        }
    }
    return terms;
}

// Must mirror the SQL forms chosen in keyTerms(), or values would be compared with terms folded in
// another way.
QVariant Table::termValue(const KeyTerm &term, const QVariant &stored)
{
    switch (term.form) {
    case KeyTerm::Form::Sort: return sortKey(stored);
    case KeyTerm::Form::Fold: return foldKey(stored);
    case KeyTerm::Form::Raw: break;
    }
    return stored;
}

// The closing rowid gives rows with equal keys a fixed sequence, which moveRelative() relies on.
// Terms before `from` are left out.
QString Table::orderTerms(const std::vector<KeyTerm> &terms, bool descending, size_t from)
{
    QStringList parts;
    for (size_t i = from; i < terms.size(); ++i)
        parts << terms[i].sql + (descending ? QStringLiteral(" DESC") : QString());
    parts << (descending ? QStringLiteral("rowid DESC") : QStringLiteral("rowid"));
    return parts.join(u", ");
}

QString Table::orderBy(bool descending, size_t from) const
{
    return orderTerms(m_terms, descending, from);
}

// Fewer keys than columns match on the leading columns. With an index on a text Name and a number
// No, a single key holds both Name terms equal, so `held` ends at 2 and the order is No, then
// rowid.
IndexMatch Table::matchTerms(const TableInfo &info, const std::vector<KeyTerm> &terms, const QStringList &columns,
                             const QVariantList &keys)
{
    QStringList conditions;
    IndexMatch match;
    size_t held = 0; // the terms the keys hold equal
    for (const KeyTerm &term : terms) {
        if (term.column >= keys.size())
            break;
        ++held;
        const FieldDef *def = info.field(columns[term.column]);
        const QVariant key = keys[term.column];
        const QVariant value = termValue(term, def ? toStorage(unsized(*def), key) : key);
        // A null takes no parameter, so the parameters stay in step with the marks.
        if (value.isNull()) {
            conditions << term.sql + QStringLiteral(" IS NULL");
        } else {
            conditions << term.sql + QStringLiteral(" = ?");
            match.params << value;
        }
    }
    match.where = conditions.join(u" AND ");
    match.orderBy = orderTerms(terms, false, held);
    return match;
}

// Gives the same condition and order as seek() for a named index, without opening a cursor.
IndexMatch Table::match(Database &db, const QString &table, const QString &indexName, const QVariantList &keys)
{
    const std::shared_ptr<const TableInfo> info = db.tableInfo(table);
    const IndexDef *def = info->index(indexName);
    if (!def)
        throw EngineError(ErrNotAnIndex, indexName);
    return matchTerms(*info, keyTerms(db.engine(), *info, def->columns), def->columns, keys);
}

void Table::seek(const QString &comparison, const QVariantList &keys)
{
    if (comparison.trimmed() != QLatin1String("="))
        throw EngineError(ErrInvalidOperation, comparison);
    if (m_indexColumns.isEmpty())
        throw EngineError(ErrNotAnIndex, QStringLiteral("no current index"));
    const IndexMatch match = matchTerms(*m_info, m_terms, m_indexColumns, keys);
    const QString sql = QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY %3 LIMIT 1")
                            .arg(sqlName(m_table), match.where, match.orderBy);
    const QVariant rowid = m_db.scalar(sql, match.params);
    if (rowid.isValid() && loadRow(rowid.toLongLong())) {
        m_noMatch = false;
        return;
    }
    // Neither end flag is set, and with m_values emptied moveNext() and movePrevious() throw until
    // the cursor is placed again.
    m_noMatch = true;
    m_values.clear();
    clearCurrent(false, false);
}

bool Table::moveEnd(bool first)
{
    const QString sql = QStringLiteral("SELECT rowid FROM %1 ORDER BY %2 LIMIT 1").arg(sqlName(m_table), orderBy(!first));
    const QVariant rowid = m_db.scalar(sql);
    if (rowid.isValid() && loadRow(rowid.toLongLong()))
        return true;
    m_values.clear();
    clearCurrent(true, true);
    return false;
}

bool Table::moveRelative(bool forward)
{
    // The next (previous) row in index order, empty keys sorting first: the rows that
    // share the first k terms with the current row and lie beyond it in the next term,
    // tried from the longest shared prefix down. Each query is one range of the index.
    std::vector<QVariant> values;
    // Taken from m_values, which outlive a delete, so the neighbours of a deleted row can still be
    // found.
    for (const KeyTerm &term : m_terms)
        values.push_back(termValue(term, storedValue(columnIndex(m_indexColumns[term.column]))));
    enum class Beyond { Rowid, NotNull, Greater, Less, Null };
    // The statement for a shared prefix of k terms (with these empty ones) and one
    // condition beyond it; the texts are long, so they are made once per shape.
    auto statement = [&](int k, Beyond beyond) -> const QString & {
        // Null prefix values change the text, so they belong to the shape. Moving forward with two
        // shared terms, the second null, and a greater third gives "1 2 2 vn".
        QString shape = QStringLiteral("%1 %2 %3 ").arg(int(forward)).arg(k).arg(int(beyond));
        for (int i = 0; i < k; ++i)
            shape += values[size_t(i)].isNull() ? QLatin1Char('n') : QLatin1Char('v');
        auto it = m_moveStatements.constFind(shape);
        if (it != m_moveStatements.constEnd())
            return *it;
        QStringList where;
        for (int i = 0; i < k; ++i)
            where << m_terms[size_t(i)].sql + (values[size_t(i)].isNull() ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?"));
        size_t freeFrom = size_t(k); // the terms held equal are left out of the order: the
                                     // planner would sort rather than see they are constant
        switch (beyond) {
        case Beyond::Rowid: where << (forward ? QStringLiteral("rowid > ?") : QStringLiteral("rowid < ?")); break;
        case Beyond::NotNull: where << m_terms[size_t(k)].sql + QStringLiteral(" IS NOT NULL"); break;
        case Beyond::Greater: where << m_terms[size_t(k)].sql + QStringLiteral(" > ?"); break;
        case Beyond::Less: where << m_terms[size_t(k)].sql + QStringLiteral(" < ?"); break;
        case Beyond::Null:
            where << m_terms[size_t(k)].sql + QStringLiteral(" IS NULL");
            // This term is held constant as well, so the order begins after it.
            freeFrom = size_t(k) + 1;
            break;
        }
        return *m_moveStatements.insert(shape, QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY %3 LIMIT 1")
                                                   .arg(sqlName(m_table), where.join(u" AND "),
                                                        orderBy(!forward, freeFrom)));
    };
    // With one number term, key 5 and rowid 9, moving forward asks for key = 5 and rowid > 9, then
    // for key > 5. Moving back asks for key = 5 and rowid < 9, then key < 5, then null keys.
    // Without an index only the rowid query runs.
    for (int k = int(m_terms.size()); k >= 0; --k) {
        QVariantList prefixParams;
        for (int i = 0; i < k; ++i)
            if (!values[size_t(i)].isNull())
                prefixParams << values[size_t(i)];
        std::vector<std::pair<Beyond, QVariantList>> tries;
        if (k == int(m_terms.size())) {
            tries.push_back({Beyond::Rowid, {m_rowid}});
        } else {
            const QVariant &v = values[size_t(k)];
            if (forward) {
                // Nulls sort first, and > is never true against a null, so the next distinct key
                // is the first one that is not null. Going back, nothing precedes a null and no
                // query is made.
                if (v.isNull())
                    tries.push_back({Beyond::NotNull, {}});
                else
                    tries.push_back({Beyond::Greater, {v}});
            } else if (!v.isNull()) {
                tries.push_back({Beyond::Less, {v}});
                // Nulls come last on the way back, and < does not find them, so they need their
                // own query after the smaller values.
                tries.push_back({Beyond::Null, {}});
            }
        }
        for (const auto &[beyond, params] : tries) {
            const QVariant rowid = m_db.scalar(statement(k, beyond), QVariantList(prefixParams) << params);
            if (rowid.isValid() && loadRow(rowid.toLongLong()))
                return true;
        }
    }
    clearCurrent(!forward, forward);
    return false;
}

void Table::moveFirst()
{
    if (!moveEnd(true))
        throw EngineError(err::NoCurrentRecord, m_table);
}

void Table::moveLast()
{
    if (!moveEnd(false))
        throw EngineError(err::NoCurrentRecord, m_table);
}

void Table::moveNext()
{
    // An empty table has both flags set, so this test must come before the one for m_bof.
    if (m_eof)
        throw EngineError(err::NoCurrentRecord, m_table);
    if (m_bof) { // before the first record: the first follows
        moveEnd(true);
        return;
    }
    if (m_values.isEmpty())
        throw EngineError(err::NoCurrentRecord, m_table);
    moveRelative(true);
}

void Table::movePrevious()
{
    if (m_bof)
        throw EngineError(err::NoCurrentRecord, m_table);
    // Past the end, the step back lands on the last record. Empty values without the end flag are
    // left by a failed seek(), which gives no place to step from.
    if (m_eof || m_values.isEmpty()) {
        if (!m_eof)
            throw EngineError(err::NoCurrentRecord, m_table);
        if (!moveEnd(false))
            clearCurrent(true, true);
        return;
    }
    moveRelative(false);
}

int Table::recordCount()
{
    return m_db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(sqlName(m_table))).toInt();
}

// ---------------------------------------------------------------- RecordSet

RecordSet::RecordSet(Database &db, const Query &query) : Cursor(db, query.table, true), m_query(query)
{
    // Must be settled before initColumns(), which puts the columns into its SELECT.
    if (m_query.columns.isEmpty())
        m_query.columns = QStringLiteral("*");
    initColumns();
    // Batches continue from a rowid, which works only in rowid order; a query with its own order
    // therefore has all its keys read at once.
    m_eager = !m_query.orderBy.isEmpty();
    if (m_eager) {
        QString sql = QStringLiteral("SELECT %1.rowid FROM %1").arg(sqlName(m_table));
        if (!m_query.where.isEmpty())
            sql += QStringLiteral(" WHERE ") + m_query.where;
        sql += QStringLiteral(" ORDER BY ") + m_query.orderBy;
        Statement stmt = m_db.prepare(sql);
        stmt.bindAll(m_query.params);
        while (stmt.step())
            m_keys.push_back(stmt.columnInt64(0));
        m_atStart = m_atEnd = true;
    } else {
        m_keys = fetchKeys(true, nullptr, FirstBatchSize);
        m_atStart = true;
        m_atEnd = m_fetchExhausted;
        // Batches grow: the second is four times the first, and stepTo() doubles the size from
        // there up to BatchSize.
        m_nextBatch = std::min(FirstBatchSize * 4, BatchSize);
    }
    m_pos = 0;
    if (virtualSize() > 0)
        showPosition();
    else
        clearCurrent(true, true);
}

RecordSet::RecordSet(Database &db, const QString &sql, const QVariantList &params)
    : Cursor(db, QString(), false), m_snapshot(true), m_eager(true)
{
    Statement stmt = m_db.prepare(sql);
    stmt.bindAll(params);
    for (int i = 0; i < stmt.columnCount(); ++i) {
        m_names << stmt.columnName(i);
        m_defs.push_back(nullptr);
    }
    while (stmt.step()) {
        QVariantList row;
        for (int i = 0; i < m_names.size(); ++i)
            row << stmt.column(i);
        // A key is an index into m_rows (0, 1, 2 and so on), so m_rowid is not a database rowid in
        // a snapshot.
        m_keys.push_back(static_cast<qint64>(m_rows.size()));
        m_rows.push_back(std::move(row));
    }
    m_pos = 0;
    if (!m_keys.empty())
        showPosition();
    else
        clearCurrent(true, true);
}

QString RecordSet::rowSelectSql() const
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(m_query.columns, sqlName(m_table));
}

// A countOnly source serves recordCount() alone, and keys are then read from the table. keyFrom(),
// keyColumn() and keyCondition() must be given the same flag within one statement.
const KeyCandidates *RecordSet::candidates(bool forCount) const
{
    if (!m_query.candidates || (m_query.candidates->countOnly && !forCount))
        return nullptr;
    return &*m_query.candidates;
}

QString RecordSet::keyFrom(bool forCount) const
{
    const KeyCandidates *index = candidates(forCount);
    return index ? index->from : sqlName(m_table);
}

QString RecordSet::keyColumn(bool forCount) const
{
    const KeyCandidates *index = candidates(forCount);
    return index ? index->key : sqlName(m_table) + QStringLiteral(".rowid");
}

// Appends the parameters in the order of the conditions. The brackets keep an OR inside one
// condition from reaching across the AND.
QString RecordSet::keyCondition(QVariantList *params, bool forCount) const
{
    QStringList conditions;
    if (const KeyCandidates *index = candidates(forCount)) {
        conditions << QLatin1Char('(') + index->where + QLatin1Char(')');
        *params << index->params;
    }
    if (!m_query.where.isEmpty())
        conditions << QLatin1Char('(') + m_query.where + QLatin1Char(')');
    *params << m_query.params;
    return conditions.join(u" AND ");
}

// Returns keys beyond `from`, which is itself left out, in rising order for both directions. Each
// call sets m_fetchExhausted anew, so it must be read before the next call.
std::vector<qint64> RecordSet::fetchKeys(bool forward, const qint64 *from, int limit)
{
    std::vector<qint64> keys;
    std::optional<qint64> after;
    if (from)
        after = *from;
    // Rows added through this set are skipped here (they follow at the end); a batch
    // of nothing but such rows reads on from its last key.
    while (true) {
        QVariantList params;
        QStringList conditions;
        const QString base = keyCondition(&params);
        if (!base.isEmpty())
            conditions << base;
        if (after) {
            // The mark carries its place in the list: after two parameters of the base condition
            // it is ?3.
            conditions << QStringLiteral("%1 %2 ?%3")
                              .arg(keyColumn(), forward ? QStringLiteral(">") : QStringLiteral("<"))
                              .arg(params.size() + 1);
            params << *after;
        }
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(keyColumn(), keyFrom());
        if (!conditions.isEmpty())
            sql += QStringLiteral(" WHERE ") + conditions.join(u" AND ");
        sql += QStringLiteral(" ORDER BY %1%2 LIMIT %3")
                   .arg(keyColumn(), forward ? QString() : QStringLiteral(" DESC"))
                   .arg(limit);
        Statement stmt = m_db.prepare(sql);
        stmt.bindAll(params);
        int read = 0;
        while (stmt.step()) {
            ++read;
            const qint64 key = stmt.columnInt64(0);
            after = key;
            if (!m_addedSet.count(key))
                keys.push_back(key);
        }
        // Counts rows read, not keys kept, since skipped rows also fill the limit. When the last
        // rows fill a batch exactly, one more fetch is needed to find the end.
        m_fetchExhausted = read < limit;
        if (!keys.empty() || m_fetchExhausted)
            break;
    }
    if (!forward)
        std::reverse(keys.begin(), keys.end());
    return keys;
}

bool RecordSet::moveToKey(qint64 rowid)
{
    if (m_snapshot)
        return false;
    // showPosition() may pass over a deleted row, so the key is compared again.
    auto show = [&](size_t pos) {
        m_pos = pos;
        m_positionIsGap = false;
        return showPosition() && keyAt(m_pos) == rowid;
    };
    for (size_t i = 0; i < virtualSize(); ++i)
        if (keyAt(i) == rowid)
            return show(i);
    // All keys are already in memory, so a miss is final.
    if (m_eager)
        return false;
    // fetchKeys() skips added rows, so no batch can hold them. Emptying m_keys and marking the end
    // makes them the only positions.
    if (m_addedSet.count(rowid)) {
        m_keys.clear();
        m_atEnd = true;
        m_atStart = false;
        for (size_t i = 0; i < m_added.size(); ++i)
            if (m_added[i] == rowid)
                return show(i);
        return false;
    }
    // The starting key is left out of a fetch, so 42 is sought among the keys above 41. If the
    // first one found is 43, row 42 is not in the set and the present batch is kept.
    const qint64 before = rowid - 1;
    std::vector<qint64> keys = fetchKeys(true, &before);
    if (keys.empty() || keys.front() != rowid)
        return false;
    m_atStart = false;
    m_atEnd = m_fetchExhausted;
    m_keys = std::move(keys);
    return show(0);
}

bool RecordSet::showPosition()
{
    // A row another workstation deleted since the keys were read is skipped.
    while (m_pos < virtualSize()) {
        const qint64 key = keyAt(m_pos);
        if (m_snapshot) {
            m_values = m_rows[static_cast<size_t>(key)];
            m_rowid = key;
            m_hasCurrent = true;
            m_bof = m_eof = false;
            m_positionIsGap = false;
            return true;
        }
        // Loads by rowid alone, so a row that has stopped meeting the query's condition is still
        // shown.
        if (loadRow(key)) {
            m_positionIsGap = false;
            return true;
        }
        // Positions run through m_keys and then m_added. Erasing brings the next key to the same
        // position, so m_pos does not advance.
        if (m_pos < m_keys.size())
            m_keys.erase(m_keys.begin() + static_cast<long>(m_pos));
        else {
            m_addedSet.erase(key);
            m_added.erase(m_added.begin() + static_cast<long>(m_pos - m_keys.size()));
        }
    }
    return false;
}

bool RecordSet::stepTo(bool forward)
{
    if (forward) {
        // After a delete the next row already stands at m_pos. With keys 10, 20, 30 and 20 deleted
        // at position 1, that position holds 30, and going to 2 would miss it.
        size_t target = m_positionIsGap ? m_pos : m_pos + 1;
        while (true) {
            if (target < virtualSize()) {
                m_pos = target;
                if (showPosition())
                    return true;
                target = m_pos;
                continue;
            }
            if (m_atEnd)
                break;
            const qint64 from = m_keys.empty() ? 0 : m_keys.back();
            const int limit = m_nextBatch;
            m_nextBatch = std::min(m_nextBatch * 2, BatchSize);
            std::vector<qint64> batch = fetchKeys(true, m_keys.empty() ? nullptr : &from, limit);
            if (batch.empty()) {
                m_atEnd = true;
                continue; // the rows added here follow
            }
            // The new batch replaces the old one, so the rows before it must be fetched again on
            // the way back.
            m_atStart = false;
            m_atEnd = m_fetchExhausted;
            m_keys = std::move(batch);
            target = 0;
        }
        m_pos = virtualSize();
        m_positionIsGap = false;
        clearCurrent(false, true);
        return false;
    }
    while (true) {
        // A gap needs no special case here: the row before it is at m_pos - 1 either way.
        if (m_pos > 0 && m_pos - 1 < virtualSize()) {
            --m_pos;
            if (showPosition())
                return true;
            continue;
        }
        if (m_atStart || m_keys.empty())
            break;
        const qint64 from = m_keys.front();
        std::vector<qint64> batch = fetchKeys(false, &from);
        if (batch.empty()) {
            m_atStart = true;
            break;
        }
        // The rows after this batch are no longer in m_keys. m_pos goes just past the batch, so
        // the next round steps onto its last key.
        m_atEnd = false;
        m_atStart = m_fetchExhausted;
        m_keys = std::move(batch);
        m_pos = m_keys.size();
    }
    m_pos = 0;
    m_positionIsGap = false;
    clearCurrent(true, false);
    return false;
}

void RecordSet::moveFirst()
{
    if (!m_eager && !m_atStart) {
        m_keys = fetchKeys(true, nullptr);
        m_atStart = true;
        m_atEnd = m_fetchExhausted;
    }
    m_pos = 0;
    // Treated as a gap so that stepTo() takes position 0 itself and not the one after it.
    m_positionIsGap = true;
    if (!stepTo(true)) {
        clearCurrent(true, true);
        throw EngineError(err::NoCurrentRecord, m_table);
    }
}

void RecordSet::moveLast()
{
    if (!m_eager && !m_atEnd) {
        m_keys = fetchKeys(false, nullptr);
        m_atEnd = true;
        m_atStart = m_fetchExhausted;
    }
    // One past the last position, so the step back lands on the last record.
    m_pos = virtualSize();
    if (!stepTo(false)) {
        clearCurrent(true, true);
        throw EngineError(err::NoCurrentRecord, m_table);
    }
}

void RecordSet::moveNext()
{
    if (m_eof)
        throw EngineError(err::NoCurrentRecord, m_table);
    if (m_bof) {
        m_pos = 0;
        m_positionIsGap = true;
        // The batch in memory begins later in the set, so its position 0 is not the first record.
        if (!m_eager && !m_atStart) {
            moveFirst();
            return;
        }
    }
    stepTo(true);
}

void RecordSet::movePrevious()
{
    if (m_bof)
        throw EngineError(err::NoCurrentRecord, m_table);
    if (m_eof) {
        if (!m_eager && !m_atEnd) {
            moveLast();
            return;
        }
        m_pos = virtualSize();
    }
    stepTo(false);
}

int RecordSet::recordCount()
{
    // Counts the keys in memory without a query: rows added elsewhere are not included, and rows
    // deleted elsewhere count until a move comes upon them.
    if (m_eager)
        return static_cast<int>(virtualSize());
    QVariantList params;
    const QString condition = keyCondition(&params, true);
    QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(keyFrom(true));
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    int count = m_db.scalar(sql, params).toInt();
    // Every row added here counts once, whether or not it meets the condition. If the query finds
    // 10 rows and 2 of the 3 added are among them, the result is 10 - 2 + 3 = 11.
    if (!m_added.empty()) {
        QStringList ids;
        for (qint64 id : m_added)
            ids << QString::number(id);
        QVariantList addedParams;
        QString addedSql = QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IN (%3)")
                               .arg(keyFrom(true), keyColumn(true), ids.join(u','));
        const QString again = keyCondition(&addedParams, true);
        if (!again.isEmpty())
            addedSql += QStringLiteral(" AND ") + again;
        count -= m_db.scalar(addedSql, addedParams).toInt();
        count += static_cast<int>(m_added.size());
    }
    return count;
}

// Added rows go to the end, whatever the query's order or condition, and the position stays.
// m_addedSet repeats m_added for lookups, so both must change together.
void RecordSet::rowAdded(qint64 rowid)
{
    m_added.push_back(rowid);
    m_addedSet.insert(rowid);
}

void RecordSet::rowDeleted(qint64 rowid)
{
    if (m_pos < virtualSize() && keyAt(m_pos) == rowid) {
        if (m_pos < m_keys.size()) {
            m_keys.erase(m_keys.begin() + static_cast<long>(m_pos));
        } else {
            m_addedSet.erase(rowid);
            m_added.erase(m_added.begin() + static_cast<long>(m_pos - m_keys.size()));
        }
        // Tells stepTo() that m_pos now names the following row, not the current one.
        m_positionIsGap = true;
    }
}

} // namespace caselore
