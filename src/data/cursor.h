#pragma once

#include "database.h"

#include <QStringList>
#include <QVariant>

#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

namespace caselore {

// Shared state and editing of the table cursor and the record set: a current row
// read from the base table when it is visited, an edit buffer, and the moves.
class Cursor {
public:
    virtual ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // Moves. Each throws 3021 when there is no record to move to
    // (an empty set, or a move past BOF/EOF).
    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    virtual void moveNext() = 0;
    virtual void movePrevious() = 0;
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool hasCurrent() const { return m_hasCurrent; }
    virtual int recordCount() = 0;

    // Field access by name without regard to case. Reading throws 3021 without a
    // current record, 3265 for an unknown field. Empty fields read as a null value.
    QVariant field(const QString &name) const;
    // Conversions that fail on an empty field (error 94), as a typed read would.
    QString text(const QString &name) const;
    int integer(const QString &name) const;
    QString textOrEmpty(const QString &name) const; // never throws for empty fields
    QStringList fieldNames() const { return m_names; }

    // Editing. setField throws 3020 outside edit()/addNew(), 3163 when a text is
    // longer than the field, 3164 for a counter, 3421 for a value of the wrong kind.
    void edit();
    void addNew();
    void setField(const QString &name, const QVariant &value);
    // Writes the edit or the new record. An edit is written only when the row still
    // holds what edit() read: throws 3197 when another connection changed it meanwhile
    // (the cursor then shows the saved values) and 3167 when it was deleted (no current
    // record then). Also throws 3022 (duplicate), 3163 (too long), 3218 (locked).
    void update();
    // Reads the current record again, dropping an edit in progress. Throws 3021
    // without a current record, 3167 when it was deleted meanwhile.
    void refresh();
    void cancelUpdate();
    void deleteCurrent(); // throws 3021 without a current record
    bool isEditing() const { return m_mode != Mode::None; }
    bool updatable() const { return m_updatable; }
    qint64 currentRowId() const { return m_rowid; }
    QString tableName() const { return m_table; }
    Database &database() const { return m_db; }

protected:
    Cursor(Database &db, const QString &table, bool updatable);
    int columnIndex(const QString &name) const; // -1 when unknown
    // Reads the row into the buffer; false when it no longer exists.
    bool loadRow(qint64 rowid);
    void clearCurrent(bool bof, bool eof);
    virtual void rowAdded(qint64) {}
    virtual void rowDeleted(qint64) {}
    virtual QString rowSelectSql() const;
    void initColumns();
    QVariant storedValue(int column) const;

    Database &m_db;
    QString m_table;
    std::shared_ptr<const TableInfo> m_info;
    bool m_updatable;
    QStringList m_names;
    std::vector<const FieldDef *> m_defs;
    QVariantList m_values;
    QVariantList m_read; // the row as stored, for the optimistic check of an edit
    qint64 m_rowid = 0;
    bool m_hasCurrent = false;
    bool m_bof = true;
    bool m_eof = true;

private:
    void writeEdit(const QStringList &columns, QVariantList values);
    enum class Mode { None, Editing, Adding };
    Mode m_mode = Mode::None;
    QVariantList m_editValues;
    std::vector<bool> m_dirty;
};

// Rows of a table whose leading index keys equal some values, as a seek finds them: the
// condition with its values, and the order of the index's remaining terms and the rowid.
struct IndexMatch {
    QString where;
    QVariantList params;
    QString orderBy;
};

// A cursor over one table in the order of its current index.
class Table final : public Cursor {
public:
    Table(Database &db, const QString &name);

    // The rows whose leading keys of index `indexName` equal `keys`, compared as seek()
    // compares them; the first in `orderBy` is the one seek() finds. For a statement that
    // reads or writes that row without a cursor. Throws 3011, 3800.
    static IndexMatch match(Database &db, const QString &table, const QString &indexName, const QVariantList &keys);

    // Throws 3800 when the table has no index of that name.
    void setIndex(const QString &indexName);
    QString index() const { return m_indexName; }
    // Seeks the first record whose leading index keys equal the values.
    // Only the comparison "=" is supported; throws 3251 for others.
    void seek(const QString &comparison, const QVariantList &keys);
    bool noMatch() const { return m_noMatch; }

    void moveFirst() override;
    void moveLast() override;
    void moveNext() override;
    void movePrevious() override;
    int recordCount() override;

private:
    bool moveRelative(bool forward);
    bool moveEnd(bool first);
    // The index order from term `from` on, then the rowid.
    QString orderBy(bool descending, size_t from = 0) const;

    // One ordering term of the current index: a column, or a folded form of a text column.
    struct KeyTerm {
        enum class Form { Raw, Sort, Fold };
        QString sql;
        int column; // position in m_indexColumns
        Form form;
    };
    static QVariant termValue(const KeyTerm &term, const QVariant &stored);
    static std::vector<KeyTerm> keyTerms(Engine engine, const TableInfo &info, const QStringList &columns);
    static QString orderTerms(const std::vector<KeyTerm> &terms, bool descending, size_t from);
    static IndexMatch matchTerms(const TableInfo &info, const std::vector<KeyTerm> &terms, const QStringList &columns,
                                 const QVariantList &keys);

    QStringList m_indexColumns;
    std::vector<KeyTerm> m_terms;
    QHash<QString, QString> m_moveStatements; // statement texts of the moves, by shape
    QString m_indexName;
    bool m_noMatch = false;
};

// A record set from SQL text. Over one table it is keyset-driven and updatable: it
// reads keys in batches and a row when it is visited; otherwise it is a snapshot.
class RecordSet final : public Cursor {
public:
    using Candidates = KeyCandidates;
    using Query = RecordSetQuery;
    // Keyset-driven set over one table.
    RecordSet(Database &db, const Query &query);
    // Read-only snapshot of any SELECT.
    RecordSet(Database &db, const QString &sql, const QVariantList &params);

    void moveFirst() override;
    void moveLast() override;
    void moveNext() override;
    void movePrevious() override;
    int recordCount() override; // the exact number of records in the set

    bool isSnapshot() const { return m_snapshot; }
    const Query &query() const { return m_query; }
    // Makes the record with this key current; false when it is not in the set.
    bool moveToKey(qint64 rowid);

    static constexpr int BatchSize = 256;
    // The first keys are read in a small batch so the first record shows at once;
    // batches then double up to BatchSize.
    static constexpr int FirstBatchSize = 16;

protected:
    void rowAdded(qint64 rowid) override;
    void rowDeleted(qint64 rowid) override;
    QString rowSelectSql() const override;

private:
    std::vector<qint64> fetchKeys(bool forward, const qint64 *from, int limit = BatchSize);
    // The index that finds the keys, if any: for counting the set, or for its batches.
    const KeyCandidates *candidates(bool forCount) const;
    QString keyFrom(bool forCount = false) const;
    QString keyColumn(bool forCount = false) const;
    QString keyCondition(QVariantList *params, bool forCount = false) const;
    bool showPosition();
    size_t virtualSize() const { return m_keys.size() + (m_atEnd ? m_added.size() : 0); }
    qint64 keyAt(size_t i) const { return i < m_keys.size() ? m_keys[i] : m_added[i - m_keys.size()]; }
    bool stepTo(bool forward);

    Query m_query;
    bool m_snapshot = false;
    bool m_eager = false;
    // Keyset window
    std::vector<qint64> m_keys;
    bool m_atStart = true;
    bool m_atEnd = true;
    std::vector<qint64> m_added;
    std::unordered_set<qint64> m_addedSet;
    size_t m_pos = 0;
    bool m_positionIsGap = false; // after a delete: m_pos names the record after the gap
    int m_nextBatch = FirstBatchSize;
    bool m_fetchExhausted = false; // the last key read returned fewer rows than asked
    // Snapshot rows
    std::vector<QVariantList> m_rows;
};

} // namespace caselore
