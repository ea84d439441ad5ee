#include "search_query.h"

#include "data/cursor.h"
#include "data/engine_error.h"

#include <algorithm>
#include <vector>

namespace caselore {

namespace {

// instr(1, solutions.[problem], ?, mode) <> 0 for each term, joined with OR.
QString textCondition(const QStringList &terms, int mode, QVariantList *params)
{
    QStringList parts;
    for (const QString &term : terms) {
        parts << QStringLiteral("instr(1, solutions.[problem], ?, %1) <> 0").arg(mode != 0 ? 1 : 0);
        *params << term;
    }
    return parts.join(u" OR ");
}

// How common a character is in support texts, roughly: the rarer the characters of a
// trigram, the shorter its list in the index.
double characterWeight(QChar c)
{
    static const double letters[26] = {0.75, 0.15, 0.35, 0.45, 0.9,  0.25, 0.25, 0.6,  0.7,  0.02, 0.08, 0.45, 0.3,
                                       0.7,  0.75, 0.2,  0.01, 0.6,  0.65, 0.8,  0.35, 0.1,  0.25, 0.02, 0.2,  0.01};
    const QChar lower = c.toLower();
    if (lower >= QLatin1Char('a') && lower <= QLatin1Char('z'))
        return letters[lower.unicode() - 'a'];
    if (c == QLatin1Char(' '))
        return 1.0;
    if (c.isDigit())
        return 0.05;
    return 0.02;
}

// Every text that contains a term contains each of its trigrams, so asking the index
// for texts holding a few of them finds all of those texts (and some more, which
// instr() then rejects). The rarest trigrams keep the index's lists short.
QString ftsCandidates(const QString &term)
{
    struct Trigram {
        QString text;
        double weight;
    };
    std::vector<Trigram> trigrams;
    for (int i = 0; i + 3 <= term.size(); ++i) {
        const QString t = term.mid(i, 3);
        if (std::any_of(trigrams.begin(), trigrams.end(),
                        [&](const Trigram &x) { return x.text.compare(t, Qt::CaseInsensitive) == 0; }))
            continue;
        trigrams.push_back({t, characterWeight(t[0]) * characterWeight(t[1]) * characterWeight(t[2])});
    }
    std::stable_sort(trigrams.begin(), trigrams.end(),
                     [](const Trigram &a, const Trigram &b) { return a.weight < b.weight; });
    QStringList tokens;
    for (size_t i = 0; i < trigrams.size() && i < 3; ++i) {
        QString quoted = trigrams[i].text;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        tokens << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return QLatin1Char('(') + tokens.join(u" AND ") + QLatin1Char(')');
}

QStringList termsOf(const SearchRequest &request)
{
    QStringList terms{request.text};
    if (request.fuzzy)
        terms << request.related;
    return terms;
}

} // namespace

RecordSetQuery buildSearchQuery(const SearchRequest &request)
{
    RecordSetQuery query;
    query.table = QStringLiteral("solutions");
    query.columns = QStringLiteral("*");
    const bool allText = request.text == QLatin1String("ALL");
    QStringList conditions;
    const QStringList terms = termsOf(request);
    if (!allText) {
        const QString text = textCondition(terms, request.compareMode, &query.params);
        conditions << (request.allClients ? text : QLatin1Char('(') + text + QLatin1Char(')'));
    }
    if (!request.allClients) {
        conditions.prepend(QStringLiteral("solutions.[client_ID] = ?"));
        query.params.prepend(request.clientId);
    }
    query.where = conditions.join(u" AND ");
    if (allText || !request.useIndex)
        return query;
    const auto indexable = [](const QString &text) {
        // The index answers for three characters or more; trigrams are counted in code
        // points there, so a text beyond the basic plane is searched by reading.
        return text.size() >= 3 && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
    };
    if (!std::all_of(terms.begin(), terms.end(), indexable))
        return query;
    QStringList phrases;
    for (const QString &term : terms)
        phrases << ftsCandidates(term);
    QString match = QStringLiteral("Problem : (") + phrases.join(u" OR ") + QLatin1Char(')');
    // The client's id narrows the candidates too, when the index can look it up.
    if (!request.allClients && indexable(request.clientId)) {
        QString id = request.clientId;
        id.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        match += QStringLiteral(" AND Client_ID : \"") + id + QLatin1Char('"');
    }
    // CROSS JOIN keeps the index as the outer loop: the candidates come in key order
    // and are read one batch at a time, whatever other condition the search has.
    query.candidates = KeyCandidates{
        QStringLiteral("solutions_fts CROSS JOIN solutions ON solutions.rowid = solutions_fts.rowid"),
        QStringLiteral("solutions_fts.rowid"), QStringLiteral("solutions_fts MATCH ?"), {match}};
    return query;
}

QString fuzzyQueryName(const QString &login, const QString &text)
{
    return QStringLiteral("FS") + QString::number(login.size()) + QLatin1Char(':') + login + text;
}

QString legacyFuzzyQueryName(const QString &login, const QString &text)
{
    return QStringLiteral("FS") + login + text;
}

QString relatedKeywordsSql(const QString &login, const QString &text)
{
    return QStringLiteral("SELECT DISTINCT RelatedKeyWord FROM search WHERE (ucase$(Auth_Name) = 'GENERAL' OR "
                          "ucase$(Auth_Name) = %1) AND ucase$(Keyword) = %2")
        .arg(sqlQuote(login.toUpper()), sqlQuote(text.toUpper()));
}

namespace {

QStringList readRelated(RecordSet &related)
{
    QStringList words;
    for (; related.hasCurrent() && !related.eof(); related.moveNext()) {
        const QString word = related.textOrEmpty(QStringLiteral("RelatedKeyWord"));
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

} // namespace

QStringList relatedKeywords(Database &db, const QString &login, const QString &text)
{
    const QString statement = relatedKeywordsSql(login, text);
    const QString name = fuzzyQueryName(login, text);
    if (!db.queryExists(name)) {
        // Only a query whose statement is this login's and this text's is certainly
        // not another user's that happens to carry the same name.
        const QString legacy = legacyFuzzyQueryName(login, text);
        if (db.queryExists(legacy) && db.queryDef(legacy).sql() == statement)
            return readRelated(*db.openRecordSet(legacy, {}, RecordSetType::Snapshot));
    }
    try {
        db.createQueryDef(name);
    } catch (const EngineError &e) {
        if (e.number() != err::ObjectExists)
            throw;
    }
    std::unique_ptr<RecordSet> related;
    try {
        related = db.openRecordSet(name, {}, RecordSetType::Snapshot);
    } catch (const EngineError &e) {
        // Created just now, here or by another workstation, or left without its
        // statement by a run that failed half-way: give it its statement.
        if (e.number() != err::QueryHasNoInput)
            throw;
        db.queryDef(name).setSql(statement);
        related = db.openRecordSet(name, {}, RecordSetType::Snapshot);
    }
    return readRelated(*related);
}

} // namespace caselore
