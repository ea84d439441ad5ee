#include "problem_candidates.h"

#include "cursor.h"
#include "sqlite/functions.h"
#include "text_fold.h"

#include <QHash>
#include <QRandomGenerator>

#include <functional>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace caselore {

// The characters the file engine's index folds together with a character are the
// ones instr() folds together with it, in a compare mode: in ASCII every character
// but four letters the index also finds in letters beyond it (the Kelvin sign is a
// k, the long s an s), and the letters of the code page that have two cases but
// for two. Exact case (mode 0) is exact only for characters without a case.
bool indexMatchesExactly(QChar c, int mode)
{
    const char16_t u = c.unicode();
    if (u == 0)
        return false;
    if (u < 0x80) {
        if (mode == 0)
            return !c.isLetter();
        return QStringView(u"kKsS").indexOf(c) < 0;
    }
    if (mode == 0 || u >= 0x180 || QStringView(u"\u00C5\u00E5\u00DF").indexOf(c) >= 0)
        return false;
    const QString one(c);
    return foldKey(one) != one || upperKey(one) != one;
}

namespace {

// The index answers for three characters or more, counted in code points as its
// trigrams are; a text with a lone surrogate or a NUL has no code points to ask for.
bool ftsIndexable(const QString &text)
{
    return QStringView(text).isValidUtf16() && !text.contains(QChar(0)) && text.toUcs4().size() >= 3;
}

QString ftsPhrase(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool exactFor(const QString &term, int mode)
{
    return std::all_of(term.begin(), term.end(), [&](QChar c) { return indexMatchesExactly(c, mode); });
}

// The FTS5 trigram table matches a phrase as a substring: its trigrams one after
// another, in any letter case. Every row whose text contains one of `phrases` is
// found, so each phrase is a term or a piece of one; `exact` says the phrases are the
// terms and the index's case folding is that of the compare mode.
TextCandidates ftsCandidates(const QStringList &phrases, bool exact, const std::optional<QString> &clientId)
{
    QStringList quoted;
    for (const QString &phrase : phrases)
        quoted << ftsPhrase(phrase);
    QString match = QStringLiteral("Problem : (") + quoted.join(u" OR ") + QLatin1Char(')');
    // The client's id narrows the candidates too, when the index can look it up; the
    // search's own condition on the table holds the client.
    if (clientId && ftsIndexable(*clientId))
        match += QStringLiteral(" AND Client_ID : ") + ftsPhrase(*clientId);
    // CROSS JOIN keeps the index as the outer loop: the candidates come in key order
    // and are read one batch at a time, whatever other condition the search has. An
    // exact answer for every client is the index's alone.
    const QString from = exact && !clientId
        ? QStringLiteral("solutions_fts")
        : QStringLiteral("solutions_fts CROSS JOIN solutions ON solutions.rowid = solutions_fts.rowid");
    return TextCandidates{KeyCandidates{from, QStringLiteral("solutions_fts.rowid"), QStringLiteral("solutions_fts MATCH ?"),
                                        {match}},
                          exact};
}

std::optional<TextCandidates> ftsTextCandidates(const QStringList &terms, int mode,
                                                const std::optional<QString> &clientId)
{
    if (!std::all_of(terms.begin(), terms.end(), ftsIndexable))
        return std::nullopt;
    const bool exact = std::all_of(terms.begin(), terms.end(), [&](const QString &t) { return exactFor(t, mode); });
    return ftsCandidates(terms, exact, clientId);
}

// How common a character is in support texts, roughly: the rarer the characters of a
// window, the shorter its lists in the index. Used where nothing was measured.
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

// A list of texts as the server reads an array of text.
QString textArray(const QStringList &texts)
{
    QStringList elements;
    for (QString text : texts) {
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        elements << QLatin1Char('"') + text + QLatin1Char('"');
    }
    return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
}

int codePoints(const QString &text)
{
    return int(text.toUcs4().size());
}

// The server's GIN index of trigrams over caselore_fold(problem) serves a LIKE (~~) on
// the same expression, here with one part of each term of three characters or more;
// its index of the pairs of characters serves a two-letter term.
KeyCandidates serverCandidates(const QStringList &parts)
{
    QStringList patterns;
    QStringList pairs;
    for (const QString &part : parts) {
        if (codePoints(part) == 2)
            pairs << foldKey(part);
        else
            patterns << foldedContainsPattern(part);
    }
    // ~~ is the server's LIKE, with the backslash as its escape character. Written as
    // LIKE, the program's SQL would reach the server as ILIKE, which folds both texts
    // once more for every candidate row. Several terms go as one array, so that each
    // candidate's text is folded once for all of them.
    QStringList conditions;
    QVariantList params;
    if (patterns.size() == 1) {
        conditions << QStringLiteral("caselore_fold(solutions.problem) ~~ ?");
        params << patterns.front();
    } else if (!patterns.isEmpty()) {
        conditions << QStringLiteral("caselore_fold(solutions.problem) ~~ ANY (CAST(? AS text ARRAY))");
        params << textArray(patterns);
    }
    if (!pairs.isEmpty()) {
        conditions << QStringLiteral("caselore_bigrams(solutions.problem) && CAST(? AS text ARRAY)");
        params << textArray(pairs);
    }
    // The client condition is part of the search's own condition, on the table itself.
    // The key is ordered as an expression: by the key's own index the server would read
    // the whole table in key order, checking every row, where it hoped for matches
    // early; this way it takes the candidates from the substring indexes.
    return KeyCandidates{sqlName(QStringLiteral("solutions")), QStringLiteral("(solutions.rowid + 0)"),
                         conditions.join(u" OR "), params};
}

// The indexes need a pair of characters of each term to narrow anything; a shorter
// term would make them read everything, slower than reading the table.
bool serverIndexable(const QStringList &terms)
{
    return std::all_of(terms.begin(), terms.end(), [](const QString &t) { return codePoints(t) >= 2; });
}

// ---------------------------------------------------------------- measured plans

// The problem texts of rows picked at random, and the table's size, as measured a
// little while ago. The plans below weigh the index against reading the table with
// what these rows hold, so a plan follows the texts the desk really keeps.
struct TextSample {
    std::vector<QString> folded; // foldKey of each text read (a missing text as empty)
    std::vector<QString> texts;
    double rows = 0;             // rows in the table, estimated from the keys found
    std::chrono::steady_clock::time_point taken;
};

constexpr int SampleSize = 3000;
constexpr auto SampleLife = std::chrono::minutes(10);

std::shared_ptr<const TextSample> takeSample(Database &db)
{
    auto sample = std::make_shared<TextSample>();
    sample->taken = std::chrono::steady_clock::now();
    const std::vector<QVariantList> range = db.query(QStringLiteral("SELECT min(rowid), max(rowid) FROM solutions"));
    if (range.empty() || range.front().value(0).isNull())
        return sample;
    const qint64 low = range.front()[0].toLongLong();
    const qint64 high = range.front()[1].toLongLong();
    const qint64 span = high - low + 1;
    QStringList keys;
    if (span <= SampleSize) {
        for (qint64 k = low; k <= high; ++k)
            keys << QString::number(k);
    } else {
        QRandomGenerator rng{quint32(high)};
        std::vector<qint64> picked;
        for (int i = 0; i < SampleSize; ++i)
            picked.push_back(low + qint64(rng.bounded(quint64(span))));
        std::sort(picked.begin(), picked.end());
        picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
        for (const qint64 k : picked)
            keys << QString::number(k);
    }
    const QString sql = db.engine() == Engine::PostgreSQL
        ? QStringLiteral("SELECT problem FROM solutions WHERE rowid = ANY (CAST(? AS bigint ARRAY))")
        : QStringLiteral("SELECT Problem FROM solutions WHERE rowid IN (SELECT value FROM json_each(?))");
    const QString list = db.engine() == Engine::PostgreSQL ? QLatin1Char('{') + keys.join(QLatin1Char(',')) + QLatin1Char('}')
                                                           : QLatin1Char('[') + keys.join(QLatin1Char(',')) + QLatin1Char(']');
    for (const QVariantList &row : db.query(sql, {list})) {
        const QString text = row.value(0).toString();
        sample->texts.push_back(text);
        sample->folded.push_back(foldKey(text));
    }
    sample->rows = double(span) * double(sample->texts.size()) / double(keys.size());
    return sample;
}

// One sample per database (a file, or a server schema) for the whole program, taken
// again when it has grown old.
std::shared_ptr<const TextSample> textSample(Database &db)
{
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const TextSample>> samples;
    const QString key = db.fileName() + QLatin1Char('\n') + db.serverSchema();
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = samples.constFind(key);
        if (found != samples.constEnd() && std::chrono::steady_clock::now() - (*found)->taken < SampleLife)
            return *found;
    }
    std::shared_ptr<const TextSample> sample = takeSample(db);
    std::lock_guard<std::mutex> guard(lock);
    samples.insert(key, sample);
    return sample;
}

// The share of the sampled rows whose folded text contains every one of `pieces`.
double shareHolding(const TextSample &sample, const QStringList &pieces)
{
    if (sample.folded.empty())
        return 0;
    int holding = 0;
    for (const QString &text : sample.folded)
        if (std::all_of(pieces.begin(), pieces.end(), [&](const QString &p) { return text.contains(p); }))
            ++holding;
    return double(holding) / double(sample.folded.size());
}

// The share of the sampled rows that instr() finds the term in.
double shareMatching(const TextSample &sample, const QString &term, int mode)
{
    if (sample.texts.empty())
        return 0;
    int matching = 0;
    for (const QString &text : sample.texts)
        if (instrPosition(1, text, term, mode) > 0)
            ++matching;
    return double(matching) / double(sample.texts.size());
}

// The distinct trigrams of a folded text.
QStringList trigramsOf(const QString &folded)
{
    QStringList out;
    const QList<uint> points = folded.toUcs4();
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        const QString t = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
        if (!out.contains(t))
            out << t;
    }
    return out;
}

// The share of rows the lists of the index hold, summed over the trigrams of
// `folded`; each trigram's share is measured once per plan.
double listShare(const TextSample &sample, const QString &folded, QHash<QString, double> *known)
{
    double sum = 0;
    for (const QString &t : trigramsOf(folded)) {
        auto found = known->constFind(t);
        if (found == known->constEnd())
            found = known->insert(t, shareHolding(sample, {t}));
        sum += *found;
    }
    return sum;
}

// The runs of letters and digits of a folded text: the words whose trigrams the
// server's index looks up.
QStringList wordsOf(const QString &folded)
{
    QStringList words;
    QString word;
    for (const QChar c : folded) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

// What reading a row costs, in microseconds, as measured at a million entries: from
// the table in key order with instr() on it; an entry of one of the index's lists; a
// candidate row the index names, read and checked.
struct Costs {
    double scanRow;
    double listEntry;
    double candidateRow;
};

constexpr Costs FileCosts{0.45, 0.02, 0.5};
constexpr Costs ServerCosts{0.6, 0.03, 2.5};

const Costs &costsOf(Engine engine)
{
    return engine == Engine::PostgreSQL ? ServerCosts : FileCosts;
}

// The pieces of a term worth asking the index for instead of the whole term. On the
// file engine: of each length, the piece whose trigrams the index holds for fewest
// rows. On the server: from the start of one word of the term to the end of another,
// in ASCII only, since the index's idea of a word's letters beyond it follows the
// server's locale.
QStringList piecesOf(const QString &term, Engine engine, const std::function<double(const QString &)> &lists)
{
    QStringList pieces;
    if (engine == Engine::SQLite) {
        if (std::any_of(term.begin(), term.end(), [](QChar c) { return c.isSurrogate(); }))
            return pieces;
        for (int width = 3; width < term.size(); ++width) {
            QString best;
            double least = 0;
            for (int i = 0; i + width <= term.size(); ++i) {
                const QString piece = term.mid(i, width);
                const double share = lists(piece);
                if (best.isEmpty() || share < least) {
                    best = piece;
                    least = share;
                }
            }
            pieces << best;
        }
        return pieces;
    }
    if (!std::all_of(term.begin(), term.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return pieces;
    std::vector<std::pair<int, int>> words; // start and end of each run of letters and digits
    for (int i = 0; i < term.size();) {
        if (!term[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < term.size() && term[i].isLetterOrNumber())
            ++i;
        words.emplace_back(start, i);
    }
    constexpr size_t MostWords = 4;
    for (size_t first = 0; first < words.size(); ++first) {
        for (size_t last = first; last < words.size() && last - first < MostWords; ++last) {
            const QString piece = term.mid(words[first].first, words[last].second - words[first].first);
            if (piece != term && likeTrigramCount(piece) > 0)
                pieces << piece;
        }
    }
    return pieces;
}

// The part of a term the index is asked for, and what asking costs: reading the lists
// of its trigrams, and the candidate rows they leave to be read and checked. Every
// text that contains the term contains any piece of it, so no match is lost; a shorter
// piece reads fewer lists but leaves more candidates. A whole term the file engine's
// index matches exactly leaves none to check.
std::pair<QString, double> cheapestPart(const TextSample &sample, const QString &term, int mode, Engine engine,
                                        QHash<QString, double> *known)
{
    const Costs &c = costsOf(engine);
    const bool server = engine == Engine::PostgreSQL;
    const auto lists = [&](const QString &part) { return listShare(sample, foldKey(part), known); };
    const auto cost = [&](const QString &part, bool whole) {
        if (server && codePoints(part) == 2) { // one list of the index of pairs
            const double share = shareHolding(sample, {foldKey(part)});
            return sample.rows * share * (c.listEntry + c.candidateRow);
        }
        if (server && likeTrigramCount(part) == 0) // the index would hand over every row
            return sample.rows * (c.candidateRow + c.listEntry);
        const QString folded = foldKey(part);
        const double candidates = whole && !server && exactFor(term, mode)
            ? 0
            : shareHolding(sample, server ? wordsOf(folded) : QStringList{folded});
        return sample.rows * (lists(part) * c.listEntry + candidates * c.candidateRow);
    };
    std::pair<QString, double> best{term, cost(term, true)};
    for (const QString &piece : piecesOf(term, engine, lists)) {
        const double pieceCost = cost(piece, false);
        if (pieceCost < best.second)
            best = {piece, pieceCost};
    }
    return best;
}

// The file engine's candidates where some terms are two characters long: the entries
// its index of pairs lists for them, with the candidates of the longer terms. None where
// a pair is common (it keeps no list; reading the table in key order soon finds one)
// or the longer terms are better read from the table.
std::optional<TextCandidates> filePairCandidates(Database &db, const QStringList &pairs, const QStringList &longer,
                                                 int mode, const std::optional<QString> &clientId)
{
    QStringList marks;
    QVariantList params;
    for (const QString &pair : pairs) {
        if (db.scalar(QStringLiteral("SELECT common FROM solutions_pair_counts WHERE pair = ?"), {pair}).toInt() != 0)
            return std::nullopt;
        marks << QStringLiteral("?");
        params << pair;
    }
    QString keys = QStringLiteral("SELECT entry FROM solutions_pairs WHERE pair IN (%1)").arg(marks.join(u", "));
    if (!longer.isEmpty()) {
        const std::optional<TextCandidates> rest = plannedTextCandidates(db, longer, mode, clientId);
        if (!rest)
            return std::nullopt;
        keys += QStringLiteral(" UNION SELECT %1 FROM %2 WHERE %3").arg(rest->keys.key, rest->keys.from, rest->keys.where);
        params << rest->keys.params;
    }
    // Every entry that holds a pair is listed under it, so the search's own instr()
    // condition, which checks each candidate, is all that decides.
    return TextCandidates{KeyCandidates{QStringLiteral("solutions"), QStringLiteral("solutions.rowid"),
                                        QStringLiteral("solutions.rowid IN (%1)").arg(keys), params},
                          false};
}

// A term the index of pairs can be asked for: two code points, neither a NUL.
bool pairIndexable(const QString &term)
{
    return QStringView(term).isValidUtf16() && !term.contains(QChar(0)) && codePoints(term) == 2;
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

std::optional<TextCandidates> problemTextCandidates(Engine engine, const QStringList &terms, int mode,
                                                    const std::optional<QString> &clientId)
{
    switch (engine) {
    case Engine::SQLite:
        return ftsTextCandidates(terms, mode, clientId);
    case Engine::PostgreSQL: {
        if (!serverIndexable(terms))
            return std::nullopt;
        QStringList windows;
        for (const QString &term : terms)
            windows << (codePoints(term) == 2 ? term : trigramWindow(term));
        return TextCandidates{serverCandidates(windows), mode != 0 && windows == terms};
    }
    }
    return std::nullopt;
}

std::optional<TextCandidates> plannedTextCandidates(Database &db, const QStringList &terms, int mode,
                                                    const std::optional<QString> &clientId)
{
    const Engine engine = db.engine();
    if (engine == Engine::SQLite && std::any_of(terms.begin(), terms.end(), pairIndexable)) {
        QStringList pairs;
        QStringList longer;
        for (const QString &term : terms) {
            if (pairIndexable(term))
                pairs << foldKey(term);
            else
                longer << term;
        }
        return filePairCandidates(db, pairs, longer, mode, clientId);
    }
    std::optional<TextCandidates> index = problemTextCandidates(engine, terms, mode, clientId);
    if (!index)
        return std::nullopt;
    const std::shared_ptr<const TextSample> sample = textSample(db);
    if (sample->texts.empty())
        return index; // an empty table: either way costs nothing
    const Costs &c = costsOf(engine);
    QStringList parts;
    double indexCost = 0;
    QHash<QString, double> known;
    for (const QString &term : terms) {
        const auto [part, cost] = cheapestPart(*sample, term, mode, engine, &known);
        parts << part;
        indexCost += cost;
    }
    const double rows = sample->rows;
    if (indexCost > rows * c.scanRow)
        return std::nullopt;
    if (engine == Engine::SQLite) {
        // The index hands its candidates over in key order, so a first batch costs
        // about the same share of the whole either way.
        const bool exact = parts == terms && index->exact;
        return ftsCandidates(parts, exact, clientId);
    }
    // The server's index hands over its candidates only when it has found them all;
    // a batch of keys read in key order is at hand after a batch's share of matches.
    double matching = 0;
    for (const QString &term : terms)
        matching += shareMatching(*sample, term, mode);
    const double batchRead = matching > 0 ? std::min(rows, RecordSet::BatchSize / std::min(1.0, matching)) : rows;
    TextCandidates planned{serverCandidates(parts), false};
    planned.keys.countOnly = batchRead * c.scanRow < indexCost;
    // With its own check of each candidate, the index's pattern of a whole term is
    // instr() ignoring case.
    planned.exact = !planned.keys.countOnly && mode != 0 && parts == terms;
    return planned;
}

} // namespace caselore
