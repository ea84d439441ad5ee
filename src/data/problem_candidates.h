#pragma once

#include "database.h"
#include "engine_kind.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace caselore {

// The rows of `solutions` whose Problem text may contain one of `terms`, as the
// engine's substring index finds them.
struct TextCandidates {
    KeyCandidates keys;
    // The keys are exactly the rows whose text contains a term in the compare mode
    // asked (the file engine's index matches a term as a phrase of its trigrams, in
    // the letter case rules of that mode): the search needs no instr() of its own.
    // Otherwise every row that contains a term is among them, and some that do not,
    // which the search's own instr() condition rejects.
    bool exact = false;
};

// The index's candidates for `terms` in compare mode `mode` (1 ignores letter case).
// `clientId`, when given, narrows them to that client where the index can. None when
// the index cannot answer for some term (fewer than three characters): the search
// then reads every row.
std::optional<TextCandidates> problemTextCandidates(Engine engine, const QStringList &terms, int mode,
                                                    const std::optional<QString> &clientId);

// The same, chosen against reading the table in key order: from how common the terms
// and their trigrams are in a sample of the table's texts, the index is asked only
// where reading its candidates costs less than reading the rows. On the server, where
// the index cannot stop after the first rows, the batches of keys are read in key
// order when that reaches a batch sooner, and the index counts the set. On the file
// engine a two-letter term is looked up in its index of pairs unless the pair is common.
// Throws EngineError.
std::optional<TextCandidates> plannedTextCandidates(Database &db, const QStringList &terms, int mode,
                                                    const std::optional<QString> &clientId);

// The LIKE pattern that finds `text` anywhere in a folded text: its fold, with the
// pattern characters % and _ and the escape character \ escaped by \.
QString foldedContainsPattern(const QString &text);

// Whether the file engine's index matches `c` exactly in compare mode `mode`: the
// characters its own case folding takes for `c` are exactly those instr() takes.
bool indexMatchesExactly(QChar c, int mode);

} // namespace caselore
