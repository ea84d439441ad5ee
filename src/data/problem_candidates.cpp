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

// How many trigrams the server's trigram index takes from LIKE '%window%': the words
// (runs of letters and digits) of the window, a word padded with two blanks in front
// and one behind where a blank or other character bounds it inside the window, and
// not where the window's own ends cut it.
int likeTrigramCount(const QString &window)
{
    int count = 0;
    for (int i = 0; i < window.size();) {
        if (!window[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < window.size() && window[i].isLetterOrNumber())
            ++i;
        const int padded = (i - start) + (start > 0 ? 2 : 0) + (i < window.size() ? 1 : 0);
        count += std::max(0, padded - 2);
    }
    return count;
}

// The part of a term the server's index is asked for. Every trigram of the pattern
// costs the index one list to read, and the lists of common words ("error", "code")
// are long, while the text around a number or a rare word is what narrows the rows.
// So a long term is looked up by the window of it whose characters are rarest, and
// instr() still checks the whole term. Every text that contains the term contains the
// window, so no match is lost. Texts beyond ASCII are looked up whole: the index's idea
// of a word's letters there follows the server's locale.
QString trigramWindow(const QString &term)
{
    constexpr int Width = 7;
    const bool ascii = std::all_of(term.begin(), term.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii || term.size() <= Width)
        return term;
    QString best = term;
    double bestWeight = 0;
    for (int i = 0; i + Width <= term.size(); ++i) {
        const QString window = term.mid(i, Width);
        if (likeTrigramCount(window) < 3)
            continue;
        double weight = 0;
        for (const QChar c : window)
            weight += c.isLetterOrNumber() ? characterWeight(c) : 1.0;
        if (best == term || weight < bestWeight) {
            best = window;
            bestWeight = weight;
        }
    }
    return best;
}

// The server's GIN index of trigrams over caselore_fold(problem) serves a LIKE (~~) on
// the same expression. It needs a trigram of the term to narrow anything; a shorter term
// would make it read the whole index, slower than reading the table.
std::optional<KeyCandidates> trigramTextCandidates(const QStringList &terms)
{
    QStringList patterns;
    for (const QString &term : terms) {
        if (term.toUcs4().size() < 3)
            return std::nullopt;
        patterns << foldedContainsPattern(trigramWindow(term));
    }
    // ~~ is the server's LIKE, with the backslash as its escape character. Written as
    // LIKE, the program's SQL would reach the server as ILIKE, which folds both texts
    // once more for every candidate row. Several terms go as one array, so that each
    // candidate's text is folded once for all of them.
    QString where;
    QVariant param;
    if (patterns.size() == 1) {
        where = QStringLiteral("caselore_fold(solutions.problem) ~~ ?");
        param = patterns.front();
    } else {
        where = QStringLiteral("caselore_fold(solutions.problem) ~~ ANY (CAST(? AS text ARRAY))");
        QStringList elements;
        for (QString pattern : patterns) {
            pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
            elements << QLatin1Char('"') + pattern + QLatin1Char('"');
        }
        param = QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    // The client condition is part of the search's own condition, on the table itself.
    return KeyCandidates{sqlName(QStringLiteral("solutions")), sqlName(QStringLiteral("solutions")) + QStringLiteral(".rowid"),
                         where, {param}};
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
