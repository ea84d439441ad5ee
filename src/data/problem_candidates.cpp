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

// The server's GIN indexes of the trigrams and of the pairs of characters of
// caselore_fold(problem) find the rows whose folded text holds every trigram of a term
// of three characters or more (`@>`, the term's trigrams taken by the server's own
// function), or the pair that is a two-letter term (`&&`). The index finds a term of two
// or three characters exactly; a longer term's candidates also hold its trigrams in
// another order, so where `check` asks for it the folded text is matched with LIKE (~~)
// too. The second condition is one of the row's text alone: the server takes it on the
// rows the index hands over, and the index's own conditions are not computed again.
// The result's `exact` says whether the condition holds exactly the rows whose folded
// text contains a term.
//
// `picks`, where given, names for each term the positions (from 1, in characters) of
// the trigrams worth looking up, the server taking them from its own fold of the
// term; an empty list, or none, looks up all of them.
TextCandidates serverCandidates(const QStringList &terms, bool check, const std::vector<std::vector<int>> *picks = nullptr)
{
    QStringList lookups;
    QStringList pairs;
    QStringList patterns;
    QVariantList params;
    bool longer = false;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const QString &term = terms[i];
        if (codePoints(term) == 2) {
            pairs << foldKey(term);
        } else if (picks && !(*picks)[size_t(i)].empty()) {
            QStringList at;
            for (const int position : (*picks)[size_t(i)])
                at << QString::number(position);
            lookups << QStringLiteral("caselore_trigrams(solutions.problem) @> caselore_trigrams_at(?, CAST(? AS integer ARRAY))");
            params << term << QLatin1Char('{') + at.join(QLatin1Char(',')) + QLatin1Char('}');
        } else {
            lookups << QStringLiteral("caselore_trigrams(solutions.problem) @> caselore_trigrams(?)");
            params << term;
        }
        longer = longer || codePoints(term) > 3;
        patterns << foldedContainsPattern(term);
    }
    if (!pairs.isEmpty()) {
        lookups << QStringLiteral("caselore_bigrams(solutions.problem) && CAST(? AS text ARRAY)");
        params << textArray(pairs);
    }
    QString where = lookups.join(u" OR ");
    const bool checked = longer && check;
    if (checked) {
        // ~~ is the server's LIKE, with the backslash as its escape character. Written as
        // LIKE, the program's SQL would reach the server as ILIKE, which folds both texts
        // once more for every candidate row. The patterns go as one array, so that each
        // candidate's text is folded once for all of them.
        where = QLatin1Char('(') + where + QStringLiteral(") AND caselore_fold(solutions.problem) ~~ ANY (CAST(? AS text ARRAY))");
        params << textArray(patterns);
    }
    // The client condition is part of the search's own condition, on the table itself.
    // The key is ordered as an expression: by the key's own index the server would read
    // the whole table in key order, checking every row, where it hoped for matches
    // early; this way it takes the candidates from the substring indexes.
    return TextCandidates{KeyCandidates{sqlName(QStringLiteral("solutions")), QStringLiteral("(solutions.rowid + 0)"), where, params},
                          !longer || checked};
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

// The pieces of a term worth asking the file engine's index for instead of the whole
// term: of each length, the piece whose trigrams the index holds for fewest rows.
QStringList piecesOf(const QString &term, const std::function<double(const QString &)> &lists)
{
    QStringList pieces;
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

// The trigrams of a term the server's index is asked for, and what asking costs. Its
// GIN lists are walked from the shortest, the others only looked up at the keys that
// one names, and the rows that hold every trigram asked for are read and checked. Each
// list read costs, and each trigram added leaves fewer rows to check: from the rarest,
// trigrams are added while the rows of the sample they rule out are worth more than
// reading their lists. Common words that never stand in the term's order come down to
// a pair of trigrams no row holds together, and the index then answers alone.
std::pair<std::vector<int>, double> serverTrigrams(const TextSample &sample, const QString &term)
{
    const Costs &c = ServerCosts;
    const QList<uint> points = foldKey(term).toUcs4();
    const size_t n = sample.folded.size();
    struct Gram {
        int position;                 // from 1, in characters
        std::vector<char> held;       // per sampled row
        double share;
    };
    std::vector<Gram> grams;
    QStringList seen;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        const QString t = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
        if (seen.contains(t))
            continue;
        seen << t;
        Gram g{int(i) + 1, std::vector<char>(n), 0};
        size_t holding = 0;
        for (size_t r = 0; r < n; ++r) {
            g.held[r] = sample.folded[r].contains(t) ? 1 : 0;
            holding += size_t(g.held[r]);
        }
        g.share = n ? double(holding) / double(n) : 0;
        grams.push_back(std::move(g));
    }
    std::vector<int> picked;
    std::vector<char> left(n, 1); // the sampled rows that hold every trigram picked
    double leftShare = 1;
    double listShares = 0;
    std::vector<bool> used(grams.size(), false);
    while (true) {
        int best = -1;
        double bestGain = 0;
        double bestLeft = leftShare;
        for (size_t k = 0; k < grams.size(); ++k) {
            if (used[k])
                continue;
            size_t still = 0;
            for (size_t r = 0; r < n; ++r)
                still += size_t(left[r] && grams[k].held[r]);
            const double share = n ? double(still) / double(n) : 0;
            // The first trigram replaces reading every row; each later one must pay
            // for its list with the candidates it rules out.
            const double gain = (leftShare - share) * c.candidateRow - grams[k].share * c.listEntry;
            if ((picked.empty() && best < 0) || gain > bestGain) {
                best = int(k);
                bestGain = gain;
                bestLeft = share;
            }
        }
        if (best < 0)
            break;
        used[size_t(best)] = true;
        picked.push_back(grams[size_t(best)].position);
        listShares += grams[size_t(best)].share;
        for (size_t r = 0; r < n; ++r)
            left[r] = char(left[r] && grams[size_t(best)].held[r]);
        leftShare = bestLeft;
        if (leftShare == 0)
            break;
    }
    std::sort(picked.begin(), picked.end());
    return {picked, sample.rows * (listShares * c.listEntry + leftShare * c.candidateRow)};
}

// What the index of pairs costs for a two-letter term: one list, and its rows.
double serverPairCost(const TextSample &sample, const QString &term)
{
    const double share = shareHolding(sample, {foldKey(term)});
    return sample.rows * share * (ServerCosts.listEntry + ServerCosts.candidateRow);
}

// The part of a term the file engine's index is asked for, and what asking costs:
// reading the lists of its trigrams, and the candidate rows they leave to be read and
// checked. Every text that contains the term contains any piece of it, so no match is
// lost; a shorter piece reads fewer lists but leaves more candidates. A whole term the
// index matches exactly leaves none to check.
std::pair<QString, double> cheapestPart(const TextSample &sample, const QString &term, int mode,
                                        QHash<QString, double> *known)
{
    const Costs &c = FileCosts;
    const auto lists = [&](const QString &part) { return listShare(sample, foldKey(part), known); };
    const auto cost = [&](const QString &part, bool whole) {
        const QString folded = foldKey(part);
        const double candidates = whole && exactFor(term, mode) ? 0 : shareHolding(sample, QStringList{folded});
        return sample.rows * (lists(part) * c.listEntry + candidates * c.candidateRow);
    };
    std::pair<QString, double> best{term, cost(term, true)};
    for (const QString &piece : piecesOf(term, lists)) {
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
        // Ignoring case, the folded texts are compared as instr() compares them; in exact
        // case the search's own instr() checks every candidate.
        TextCandidates found = serverCandidates(terms, mode != 0);
        found.exact = found.exact && mode != 0;
        return found;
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
    const double rows = sample->rows;
    QHash<QString, double> known;
    if (engine == Engine::SQLite) {
        QStringList parts;
        double indexCost = 0;
        for (const QString &term : terms) {
            const auto [part, cost] = cheapestPart(*sample, term, mode, &known);
            parts << part;
            indexCost += cost;
        }
        if (indexCost > rows * c.scanRow)
            return std::nullopt;
        // The index hands its candidates over in key order, so a first batch costs
        // about the same share of the whole either way.
        const bool exact = parts == terms && index->exact;
        return ftsCandidates(parts, exact, clientId);
    }
    double indexCost = 0;
    std::vector<std::vector<int>> picks;
    for (const QString &term : terms) {
        if (codePoints(term) == 2) {
            picks.emplace_back();
            indexCost += serverPairCost(*sample, term);
            continue;
        }
        auto [picked, cost] = serverTrigrams(*sample, term);
        picks.push_back(std::move(picked));
        indexCost += cost;
    }
    if (indexCost > rows * c.scanRow)
        return std::nullopt;
    // The server's index hands over its candidates only when it has found them all;
    // the first batch of keys read in key order is at hand after that batch's share
    // of matches.
    double matching = 0;
    for (const QString &term : terms)
        matching += shareMatching(*sample, term, mode);
    const double batchRead = matching > 0 ? std::min(rows, RecordSet::FirstBatchSize / std::min(1.0, matching)) : rows;
    // Where the index only counts, the batches are read from the table under the
    // search's own instr() condition, and the count checks the candidates with it
    // too, once.
    const bool countOnly = batchRead * c.scanRow < indexCost;
    TextCandidates planned = serverCandidates(terms, mode != 0 && !countOnly, &picks);
    planned.keys.countOnly = countOnly;
    planned.exact = planned.exact && mode != 0 && !countOnly;
    return planned;
}

} // namespace caselore
