/*
 * Works the pair index out afresh from the Problem texts and compares it with the stored tables.
 * One map holds the entries each pair really occurs in, another the entries listed for it; the
 * counts table is checked row by row against both. The first difference found is returned as text
 * and ends the check.
 */
#include "pair_index_check.h"

#include "data/schema.h"
#include "data/text_fold.h"

#include <QHash>
#include <QSet>

namespace caselore::testing {

QString pairIndexFault(Database &db)
{
    if (db.engine() != Engine::SQLite)
        return {};
    const QVariant capValue = db.scalar(QStringLiteral("SELECT value FROM caselore_meta WHERE key = 'pair_cap'"));
    const qint64 cap = capValue.isNull() ? DefaultPairCap : capValue.toLongLong();
    QHash<QString, QSet<qint64>> holders;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT QuickLogID, Problem FROM solutions"))) {
        if (row[1].isNull())
            continue;
        // UCS-4 keeps a character outside the basic plane in one piece, so no pair splits a
        // surrogate.
        const QList<uint> points = foldKey(row[1].toString()).toUcs4();
        // The set holds an entry once however often the pair occurs: "abab" gives ab, ba, ab, but
        // counts once for ab. Texts under two characters give no pair.
        for (qsizetype i = 0; i + 1 < points.size(); ++i)
            holders[QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 2)].insert(row[0].toLongLong());
    }
    QHash<QString, QSet<qint64>> listed;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT pair, entry FROM solutions_pairs")))
        listed[row[0].toString()].insert(row[1].toLongLong());
    QSet<QString> counted;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT pair, entries, common FROM solutions_pair_counts"))) {
        const QString pair = row[0].toString();
        counted.insert(pair);
        const qint64 entries = row[1].toLongLong();
        const bool common = row[2].toInt() != 0;
        // Empty for a pair no text holds, so a leftover count row passes only with 0 entries and
        // no list.
        const QSet<qint64> holding = holders.value(pair);
        if (entries != holding.size())
            return QStringLiteral("'%1' counted in %2 entries, held by %3").arg(pair).arg(entries).arg(holding.size());
        // Checked one way only: with a cap of 100, a pair in 101 entries must be common, while a
        // common pair in 100 is accepted.
        if (entries > cap && !common)
            return QStringLiteral("'%1' in %2 entries, past the cap %3, is not common").arg(pair).arg(entries).arg(cap);
        if (common && listed.contains(pair))
            return QStringLiteral("common '%1' still lists %2 entries").arg(pair).arg(listed.value(pair).size());
        if (!common && listed.value(pair) != holding)
            return QStringLiteral("'%1' lists %2 entries, held by %3").arg(pair).arg(listed.value(pair).size()).arg(holding.size());
    }
    // The loop above sees only pairs that have a count row; this one and the next find those
    // without.
    for (auto it = holders.cbegin(); it != holders.cend(); ++it)
        if (!counted.contains(it.key()))
            return QStringLiteral("'%1', held by %2 entries, is not counted").arg(it.key()).arg(it.value().size());
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        if (!counted.contains(it.key()))
            return QStringLiteral("'%1' lists entries but is not counted").arg(it.key());
    return {};
}

} // namespace caselore::testing
