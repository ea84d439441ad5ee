#pragma once

#include "database.h"
#include "engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace caselore {

// The rows of `solutions` whose Problem text may contain one of `terms`, as the
// engine's substring index finds them: every row that contains a term in any letter
// case is among them (and some that do not, which the search's own instr() condition
// rejects). `clientId`, when given, narrows them to that client where the index can.
// None when the index cannot answer for some term (fewer than three characters): the
// search then reads every row.
std::optional<KeyCandidates> problemTextCandidates(Engine engine, const QStringList &terms,
                                                   const std::optional<QString> &clientId);

// The LIKE pattern that finds `text` anywhere in a folded text: its fold, with the
// pattern characters % and _ and the escape character \ escaped by \.
QString foldedContainsPattern(const QString &text);

} // namespace caselore
