/*
 * Turns a search request into a record set query on the solutions table, and looks up the related
 * keywords that can widen a search. Both buildSearchQuery overloads share searchQuery and differ
 * only in where the candidate keys come from. Related keywords are read through a stored query
 * named after login and text, which relatedKeywords creates when needed and reuses afterwards.
 */
#include "search_query.h"

#include "data/cursor.h"
#include "data/engine_error.h"
#include "data/problem_candidates.h"

#include <functional>

namespace caselore {

namespace {

// instr(1, solutions.[problem], ?, mode) <> 0 for each term, joined with OR.
QString textCondition(const QStringList &terms, int mode, QVariantList *params)
{
    QStringList parts;
    for (const QString &term : terms) {
        // Only the mode, folded to 0 or 1, is written into the condition. Each term is bound to
        // its ?, so params must grow in the same order as parts.
        parts << QStringLiteral("instr(1, solutions.[problem], ?, %1) <> 0").arg(mode != 0 ? 1 : 0);
        *params << term;
    }
    return parts.join(u" OR ");
}

// The typed text stays first; the related words are ignored unless the request is fuzzy.
QStringList termsOf(const SearchRequest &request)
{
    QStringList terms{request.text};
    if (request.fuzzy)
        terms << request.related;
    return terms;
}

} // namespace

namespace {

using CandidateSource =
    std::function<std::optional<TextCandidates>(const QStringList &, int, const std::optional<QString> &)>;

RecordSetQuery searchQuery(const SearchRequest &request, const CandidateSource &source)
{
    RecordSetQuery query;
    query.table = QStringLiteral("solutions");
    query.columns = QStringLiteral("*");
    // The comparison is case-sensitive: "all" is searched as ordinary text, while "ALL" drops the
    // text condition and the related words with it.
    const bool allText = request.text == QLatin1String("ALL");
    const QStringList terms = termsOf(request);
    std::optional<TextCandidates> candidates;
    std::optional<QString> client;
    if (!request.allClients)
        client = request.clientId;
    if (!allText && request.useIndex)
        candidates = source(terms, request.compareMode != 0 ? 1 : 0, client);
    QStringList conditions;
    // Where the index answers exactly, the texts are not read again to check them.
    if (!allText && !(candidates && candidates->exact)) {
        const QString text = textCondition(terms, request.compareMode, &query.params);
        // AND binds tighter than OR, so without the parentheses a second term would also match
        // other clients' records.
        conditions << (request.allClients ? text : QLatin1Char('(') + text + QLatin1Char(')'));
    }
    if (!request.allClients) {
        conditions.prepend(QStringLiteral("solutions.[client_ID] = ?"));
        // Condition and value both go to the front, keeping placeholders and values aligned:
        // client "C1" with terms "disk" and "drive" binds C1, disk, drive.
        query.params.prepend(request.clientId);
    }
    query.where = conditions.join(u" AND ");
    // Inexact candidates are set alongside the text condition; exact ones stand in for it.
    if (candidates)
        query.candidates = candidates->keys;
    return query;
}

} // namespace

RecordSetQuery buildSearchQuery(const SearchRequest &request, Engine engine)
{
    return searchQuery(request, [engine](const QStringList &terms, int mode, const std::optional<QString> &client) {
        return problemTextCandidates(engine, terms, mode, client);
    });
}

RecordSetQuery buildSearchQuery(const SearchRequest &request, Database &db)
{
    // Capturing db by reference is sound because searchQuery calls the source before it returns
    // and does not keep it.
    return searchQuery(request, [&db](const QStringList &terms, int mode, const std::optional<QString> &client) {
        return plannedTextCandidates(db, terms, mode, client);
    });
}

QString fuzzyQueryName(const QString &login, const QString &text)
{
    // The length prefix keeps names distinct: "AB" with "C" gives "FS2:ABC" and "A" with "BC"
    // gives "FS1:ABC", where the legacy form gives "FSABC" for both.
    return QStringLiteral("FS") + QString::number(login.size()) + QLatin1Char(':') + login + text;
}

QString legacyFuzzyQueryName(const QString &login, const QString &text)
{
    return QStringLiteral("FS") + login + text;
}

QString legacyRelatedKeywordsSql(const QString &login, const QString &text)
{
    // relatedKeywords compares this text with the stored statement for equality, so any change to
    // its wording or spacing stops legacy queries from being recognised.
    return QStringLiteral("SELECT DISTINCT RelatedKeyWord FROM search WHERE (ucase$(Auth_Name) = 'GENERAL' OR "
                          "ucase$(Auth_Name) = %1) AND ucase$(Keyword) = %2")
        .arg(sqlQuote(login.toUpper()), sqlQuote(text.toUpper()));
}

QString relatedKeywordsSql()
{
    return QStringLiteral("SELECT DISTINCT RelatedKeyWord FROM search WHERE (ucase$(Auth_Name) = 'GENERAL' OR "
                          "ucase$(Auth_Name) = ?) AND ucase$(Keyword) = ?");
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
    const QString statement = relatedKeywordsSql();
    // The typed text reaches the engine as a value, never as part of the statement.
    const QVariantList values{login.toUpper(), text.toUpper()};
    const QString name = fuzzyQueryName(login, text);
    if (!db.queryExists(name)) {
        // Only a query whose statement is this login's and this text's is certainly
        // not another user's that happens to carry the same name.
        const QString legacy = legacyFuzzyQueryName(login, text);
        if (db.queryExists(legacy) && db.queryDef(legacy).sql() == legacyRelatedKeywordsSql(login, text))
            return readRelated(*db.openRecordSet(legacy, {}, RecordSetType::Snapshot));
    }
    try {
        db.createQueryDef(name);
    } catch (const EngineError &e) {
        // An existing query is the normal case after the first run, since creation is attempted
        // every time; other errors go to the caller.
        if (e.number() != err::ObjectExists)
            throw;
    }
    std::unique_ptr<RecordSet> related;
    try {
        related = db.openRecordSet(name, values, RecordSetType::Snapshot);
    } catch (const EngineError &e) {
        // Created just now, here or by another workstation, or left without its
        // statement by a run that failed half-way: give it its statement.
        if (e.number() != err::QueryHasNoInput)
            throw;
        db.queryDef(name).setSql(statement);
        // This second attempt is not guarded, so a further failure reaches the caller.
        related = db.openRecordSet(name, values, RecordSetType::Snapshot);
    }
    return readRelated(*related);
}

} // namespace caselore
