#include "search_query.h"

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

QString ftsPhrase(const QString &term)
{
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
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
    for (const QString &term : terms)
        if (term.size() < 3)
            return query; // the trigram index cannot answer for this term
    // CROSS JOIN keeps the index as the outer loop: the candidates come in key order
    // and are read one batch at a time, whatever other condition the search has.
    QStringList phrases;
    for (const QString &term : terms)
        phrases << ftsPhrase(term);
    query.candidates = KeyCandidates{
        QStringLiteral("solutions_fts CROSS JOIN solutions ON solutions.rowid = solutions_fts.rowid"),
        QStringLiteral("solutions_fts.rowid"), QStringLiteral("solutions_fts MATCH ?"), {phrases.join(u" OR ")}};
    return query;
}

} // namespace caselore
