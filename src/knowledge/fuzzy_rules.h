#pragma once

#include "data/database.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace caselore {

// The record rules of the fuzzy search setup: the shared keywords of table `search`
// (owner "General" in any letter case) and their related keywords. Every change is
// written at once, in its own transaction. Uses no widgets, so a test can drive it.
class FuzzyRules {
public:
    explicit FuzzyRules(Database &db);

    // The shared keywords, each once. Throws EngineError.
    QStringList keywords();
    // The related keywords of a shared keyword (its self-row included), in stored
    // order. Throws EngineError.
    QStringList related(const QString &keyword);

    // Why a typed word may not become a keyword or a related keyword: nothing typed, or
    // "ALL", the keyword pick-list's own first line. Empty when it may.
    static std::optional<QString> refusal(const QString &word);

    // Adds a shared keyword with its self-row; false when it has one already. Throws
    // EngineError (3163 for a word too long).
    bool addKeyword(const QString &keyword);
    // Deletes the shared keyword: every shared row it leads, its self-row and its
    // related keywords, so that it leaves the list. The pairs other keywords hold with
    // it stay, as when a related keyword is deleted. False when it had no row.
    // Throws EngineError.
    bool deleteKeyword(const QString &keyword);

    // What attaching added: each direction only when it was missing.
    struct Attached {
        bool forward = false; // (keyword, related)
        bool reverse = false; // (related, keyword): the related word is a shared keyword then
    };
    // Attaches `related` to `keyword` in both directions, in one transaction. Throws
    // EngineError.
    Attached attach(const QString &keyword, const QString &related);
    // Deletes the first shared row of `keyword` whose related keyword is `related` as
    // listed; the reverse pair stays. False when there is none. Throws EngineError.
    bool detach(const QString &keyword, const QString &related);

private:
    bool hasPair(const QString &keyword, const QString &related);
    void addPair(const QString &keyword, const QString &related);

    Database &m_db;
};

} // namespace caselore
