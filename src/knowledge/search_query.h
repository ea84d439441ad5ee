#pragma once

#include "data/database.h"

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
// accept is in it, in key order; the substring index only narrows what is read and
// every candidate is confirmed with instr() in the requested mode. Terms shorter than
// the index's three characters fall back to reading every record.
RecordSetQuery buildSearchQuery(const SearchRequest &request);

} // namespace caselore
