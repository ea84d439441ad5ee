#pragma once

#include "data/database.h"
#include "data/engine_kind.h"

#include <QString>
#include <QStringList>

namespace caselore {

// One knowledge-base search: a client (or all), a text (or "ALL"), the compare mode
// of instr() and, for a fuzzy search, the related keywords that widen the text.
struct SearchRequest {
    QString clientId;         // empty: every client
    bool allClients = true;
    QString text;             // "ALL" (exactly) selects every record
    int compareMode = 0;      // 1 ignores letter case
    bool fuzzy = false;
    QStringList related;      // the related keywords of `text` (fuzzy only)
    bool useIndex = true;     // let the substring index find the candidates
};

// The record set over `solutions` for a search. Every record the instr() conditions
// accept is in it, in key order; the substring index only narrows what is read, and
// every candidate is confirmed with instr() in the requested mode unless the index
// itself proves the match. Terms shorter than the index's three characters fall back
// to reading every record. `engine` is the engine the set is opened on, whose
// substring index finds the candidates wherever it can.
RecordSetQuery buildSearchQuery(const SearchRequest &request, Engine engine = Engine::SQLite);
// The same search as the program runs it on `db`: the index is asked only where that
// costs less than reading the table, as measured on a sample of its texts.
// Throws EngineError.
RecordSetQuery buildSearchQuery(const SearchRequest &request, Database &db);

// The stored query holding a login's related keywords for a text: "FS", the length
// of the login, ":", the login and the text exactly as typed. The length makes the
// name unambiguous: "FS" + "SA" + "xfoo" and "FS" + "SAx" + "foo" no longer meet.
QString fuzzyQueryName(const QString &login, const QString &text);
// The name earlier versions gave that query: "FS" + login + text.
QString legacyFuzzyQueryName(const QString &login, const QString &text);
// The statement of that query: the distinct related keywords of a text owned by
// "General" or by a login, both compared in upper case; the login and the text in upper
// case are its two parameters, so neither ever becomes part of the statement.
QString relatedKeywordsSql();
// The statement earlier versions wrote into that query, the two values quoted in it.
QString legacyRelatedKeywordsSql(const QString &login, const QString &text);

// The related keywords of a text for a login, read through its stored query, which is
// created and given its statement on first use. A query under the earlier name is
// still read when its statement is exactly what earlier versions wrote for this login
// and this text.
// Throws EngineError (the caller reports it).
QStringList relatedKeywords(Database &db, const QString &login, const QString &text);

} // namespace caselore
