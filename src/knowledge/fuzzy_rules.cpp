/*
 * Reads and writes pairs of words in table `search`, where a keyword is listed because at least
 * one shared row begins with it. Each condition on keywords combines the shared-owner test with a
 * folded comparison built for the engine in use. The methods that change rows open a transaction,
 * look or delete first, and commit only when they reach their end; the private hasPair() and
 * addPair() rely on that transaction.
 */
#include "fuzzy_rules.h"

#include "data/schema.h"
#include "data/text_fold.h"

namespace caselore {

namespace {

// The owner is compared in upper case, which also matches the 'General' that addPair() writes.
const QString Shared = QStringLiteral("ucase(auth_name) = 'GENERAL'");

} // namespace

FuzzyRules::FuzzyRules(Database &db) : m_db(db) {}

QStringList FuzzyRules::keywords()
{
    QStringList words;
    // No order is asked for, so a caller that shows the words must sort them.
    for (const QVariantList &row :
         m_db.query(QStringLiteral("SELECT DISTINCT keyword FROM search WHERE %1").arg(Shared))) {
        const QString word = row.value(0).toString();
        // A NULL keyword reads as an empty string and is left out.
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

QStringList FuzzyRules::related(const QString &keyword)
{
    QStringList words;
    const QString sql = QStringLiteral("SELECT RelatedKeyWord FROM search WHERE %1 AND %2 ORDER BY rowid")
                            .arg(Shared, sqlFoldedEquals(m_db.engine(), QStringLiteral("search"), QStringLiteral("keyword")));
    for (const QVariantList &row : m_db.query(sql, foldedEqualsParams(keyword))) {
        const QString word = row.value(0).toString();
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

std::optional<QString> FuzzyRules::refusal(const QString &word)
{
    if (word.isEmpty())
        return QStringLiteral("nothing typed");
    // Any letter case is refused, "all" as well as "ALL".
    if (word.toUpper() == QLatin1String("ALL"))
        return QStringLiteral("ALL is the first line of every keyword list");
    const int longest = fieldCharacterLimit(QStringLiteral("search"), QStringLiteral("keyword"));
    // A limit of 0 or less switches the length test off; a word exactly as long as the limit
    // passes.
    if (longest > 0 && word.size() > longest)
        return QStringLiteral("a keyword takes at most %1 characters").arg(longest);
    return std::nullopt;
}

bool FuzzyRules::hasPair(const QString &keyword, const QString &related)
{
    const QString sql = QStringLiteral("SELECT count(*) FROM search WHERE %1 AND %2 AND %3")
                            .arg(Shared, sqlFoldedEquals(m_db.engine(), QStringLiteral("search"), QStringLiteral("keyword")),
                                 sqlFoldedEquals(m_db.engine(), QStringLiteral("search"), QStringLiteral("RelatedKeyWord")));
    // The values follow the placeholders: those for the keyword first, then those for the related
    // word.
    return m_db.scalar(sql, foldedEqualsParams(keyword) + foldedEqualsParams(related)).toLongLong() > 0;
}

// Does not look for an existing pair; callers ask hasPair() first, in the same transaction.
void FuzzyRules::addPair(const QString &keyword, const QString &related)
{
    m_db.execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES (?, ?, 'General')"),
                 {keyword, related});
}

bool FuzzyRules::addKeyword(const QString &keyword)
{
    Transaction transaction(m_db);
    // Only the self-row counts here. A keyword that has related rows but no self-row still gets
    // one, and the result is true.
    if (hasPair(keyword, keyword))
        return false;
    addPair(keyword, keyword);
    transaction.commit();
    return true;
}

bool FuzzyRules::deleteKeyword(const QString &keyword)
{
    Transaction transaction(m_db);
    m_db.execute(QStringLiteral("DELETE FROM search WHERE %1 AND %2")
                     .arg(Shared, sqlFoldedEquals(m_db.engine(), QStringLiteral("search"), QStringLiteral("keyword"))),
                 foldedEqualsParams(keyword));
    // Read before the commit, while the count still belongs to the DELETE.
    const bool deleted = m_db.rowsAffected() > 0;
    transaction.commit();
    return deleted;
}

FuzzyRules::Attached FuzzyRules::attach(const QString &keyword, const QString &related)
{
    Attached attached;
    Transaction transaction(m_db);
    if (!hasPair(keyword, related)) {
        addPair(keyword, related);
        attached.forward = true;
    }
    // Checked after the first insert on purpose: when both words are the same, that insert already
    // supplies the reverse pair, so only one row is written and `reverse` stays false.
    if (!hasPair(related, keyword)) {
        addPair(related, keyword);
        attached.reverse = true;
    }
    transaction.commit();
    return attached;
}

bool FuzzyRules::detach(const QString &keyword, const QString &related)
{
    Transaction transaction(m_db);
    const QString sql = QStringLiteral("SELECT rowid, RelatedKeyWord FROM search WHERE %1 AND %2 ORDER BY rowid")
                            .arg(Shared, sqlFoldedEquals(m_db.engine(), QStringLiteral("search"), QStringLiteral("keyword")));
    for (const QVariantList &row : m_db.query(sql, foldedEqualsParams(keyword))) {
        // The related word is compared exactly, unlike the keyword: "Modem" does not remove a row
        // listed as "modem".
        if (row.value(1).toString() == related) {
            // Deleting by rowid removes just this row, even when the same pair is stored twice.
            m_db.execute(QStringLiteral("DELETE FROM search WHERE rowid = ?"), {row.value(0)});
            transaction.commit();
            return true;
        }
    }
    return false;
}

} // namespace caselore
