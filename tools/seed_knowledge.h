#pragma once

#include <QString>

namespace caselore {

class Database;

namespace seed {

// The demo's knowledge base: support notes for the five demo clients, the shared and
// personal keywords with their related keywords, and the diagrams some notes refer
// to (metafiles written into the working directory). Runs inside the caller's
// transaction.
void insertKnowledgeBase(Database &db, const QString &dir);

} // namespace seed
} // namespace caselore
