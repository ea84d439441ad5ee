#include "problem_candidates.h"

#include "text_fold.h"

#include <algorithm>
#include <vector>

namespace caselore {

namespace {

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

// The FTS5 trigram table: its index answers for three characters or more; trigrams
// are counted in code points there, so a text beyond the basic plane is searched by
// reading.
bool ftsIndexable(const QString &text)
{
    return text.size() >= 3 && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

std::optional<KeyCandidates> ftsTextCandidates(const QStringList &terms, const std::optional<QString> &clientId)
{
    if (!std::all_of(terms.begin(), terms.end(), ftsIndexable))
        return std::nullopt;
    QStringList phrases;
    for (const QString &term : terms)
        phrases << ftsCandidates(term);
    QString match = QStringLiteral("Problem : (") + phrases.join(u" OR ") + QLatin1Char(')');
    // The client's id narrows the candidates too, when the index can look it up.
    if (clientId && ftsIndexable(*clientId)) {
        QString id = *clientId;
        id.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        match += QStringLiteral(" AND Client_ID : \"") + id + QLatin1Char('"');
    }
    // CROSS JOIN keeps the index as the outer loop: the candidates come in key order
    // and are read one batch at a time, whatever other condition the search has.
    return KeyCandidates{QStringLiteral("solutions_fts CROSS JOIN solutions ON solutions.rowid = solutions_fts.rowid"),
                         QStringLiteral("solutions_fts.rowid"), QStringLiteral("solutions_fts MATCH ?"), {match}};
}

// The server's GIN index of trigrams over caselore_fold(problem) serves a LIKE on the
// same expression. It needs a trigram of the term to narrow anything; a shorter term
// would make it read the whole index, slower than reading the table.
std::optional<KeyCandidates> trigramTextCandidates(const QStringList &terms)
{
    QStringList conditions;
    QVariantList params;
    for (const QString &term : terms) {
        if (term.toUcs4().size() < 3)
            return std::nullopt;
        conditions << QStringLiteral("caselore_fold(solutions.problem) LIKE ? ESCAPE '\\'");
        params << foldedContainsPattern(term);
    }
    // The client condition is part of the search's own condition, on the table itself.
    return KeyCandidates{sqlName(QStringLiteral("solutions")), sqlName(QStringLiteral("solutions")) + QStringLiteral(".rowid"),
                         conditions.join(u" OR "), params};
}

} // namespace

QString foldedContainsPattern(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 2);
    pattern += QLatin1Char('%');
    for (const QChar c : foldKey(text)) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('%');
    return pattern;
}

std::optional<KeyCandidates> problemTextCandidates(Engine engine, const QStringList &terms,
                                                   const std::optional<QString> &clientId)
{
    switch (engine) {
    case Engine::SQLite:
        return ftsTextCandidates(terms, clientId);
    case Engine::PostgreSQL:
        return trigramTextCandidates(terms);
    }
    return std::nullopt;
}

} // namespace caselore
