// The keyword and fuzzy search: statements, stored queries, the pause and stepping.

#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"
#include "data/postgres/functions.h"
#include "data/problem_candidates.h"
#include "data/schema.h"
#include "data/sqlite/functions.h"
#include "engine_fixture.h"
#include "pair_index_check.h"
#include "knowledge/search_query.h"
#include "widgets/picture.h"
#include "viewer_fixture.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

// Tests the search from two sides. Some tests drive a viewer window with typed text, keys, clicks
// and scripted prompt answers, then read its captions, found records and search counter. Others
// work on a database directly: they build a query from a search request, open it as a record set
// and compare the keys or counts with those of a plain scan or with known numbers. A viewer
// searches once by itself after a pause, so most window tests wait for that first search before
// they act, and their counts include it.
class SearchTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest takes the rows added here as global data and runs the test functions once for each
    // row, so a test body must hold for every engine row or branch on the engine it finds.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // QtTest calls init() before each test function and each data row, so the row's engine is
    // chosen before a body opens its first database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void searchTable_data();
    void searchTable();
    void storedQueriesAreCreatedOnceAndQuoteValues();
    void typedTextCannotBreakOutWhateverTheServerSettings();
    void enterOnNewTextAsksAndCancelStillSearches();
    void enterOnKnownTextOrAllAsksNothing();
    void threeClicksGiveOneSearch();
    void pauseIntervalZeroDisarmsTheTimer();
    void steppingAtBothEnds();
    void steppingInEmptySet();
    void indexAndScanFindTheSameRecords();
    void indexFoldsExactlyWhereItSaysSo();
    void planFollowsHowCommonTheTermIs();
    void upgradeMakesTheIndexAgain();
    void upgradeMakesTheIndexOfPairs();
    void searchTextsThatLookLikeSyntax_data();
    void searchTextsThatLookLikeSyntax();
    void typedTextIsSearchedAsTypedAndKeywordsArePicked();
    void fuzzySearchEndingInABlank();
    void storedQueryNamesDoNotCollideBetweenLogins();
    void emptyTextIsNeverAKeyword();
    void windowShortcutsWorkFromTheSearchBox();
    void keywordListSortsForReading();
    void demoShowsWhatTheFuzzySearchAdds();
};

// The column names and types must match the QFETCH calls in searchTable(). The expected lists are
// compared as lists, so the order of the records counts as well, and their first entry is the
// record the viewer has to show.
void SearchTest::searchTable_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fuzzy");
    QTest::addColumn<int>("ignoreCase");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"Printer jams", "laser streaks", "printer offline", "Toner low", "It's broken",
                          "all hands",    "Modem dead",    "dial tone missing"};
    QTest::newRow("every client, ALL") << "*" << "ALL" << 0 << 1 << all;
    QTest::newRow("every client, ALL, fuzzy") << "*" << "ALL" << 1 << 1 << all;
    QTest::newRow("one client, ALL") << "Acme" << "ALL" << 0 << 1
                                     << QStringList{"Printer jams", "laser streaks", "It's broken", "Modem dead"};
    QTest::newRow("exact case") << "*" << "printer" << 0 << 0 << QStringList{"printer offline"};
    QTest::newRow("ignore case") << "*" << "printer" << 0 << 1 << QStringList{"Printer jams", "printer offline"};
    // "laser streaks" and "Toner low" do not hold "printer", so they can come in only through
    // related keywords. The same search without fuzzy, in the row above, finds the other two
    // alone.
    QTest::newRow("fuzzy: own and shared related keywords")
        << "*" << "printer" << 1 << 1 << QStringList{"Printer jams", "laser streaks", "printer offline", "Toner low"};
    // The case rule applies to related keywords too: "Toner low" drops out along with "Printer
    // jams", while "laser streaks" stays.
    QTest::newRow("fuzzy, exact case") << "*" << "printer" << 1 << 0
                                       << QStringList{"laser streaks", "printer offline"};
    // The text is typed in capitals and "laser streaks" is still found, so the lookup of related
    // keywords does not depend on the letter case of the typed text.
    QTest::newRow("fuzzy, one client") << "Acme" << "PRINTER" << 1 << 1
                                       << QStringList{"Printer jams", "laser streaks"};
    QTest::newRow("fuzzy ignores another user's related keyword") << "*" << "modem" << 1 << 1
                                                                   << QStringList{"Modem dead"};
    QTest::newRow("fuzzy on a text without keywords") << "*" << "broken" << 1 << 1 << QStringList{"It's broken"};
    // Only the capitals ALL stand for every record here. The same word in small letters is looked
    // up as text, and with exact case it finds the one record that holds it.
    QTest::newRow("all in lower case is a text") << "*" << "all" << 0 << 0 << QStringList{"all hands"};
    QTest::newRow("apostrophe") << "*" << "It's" << 0 << 0 << QStringList{"It's broken"};
    QTest::newRow("phrase as one string") << "*" << "tone missing" << 0 << 0 << QStringList{"dial tone missing"};
    QTest::newRow("short text") << "Beta" << "lo" << 0 << 1 << QStringList{"Toner low"};
    QTest::newRow("nothing found") << "*" << "xyzzy" << 0 << 1 << QStringList{};
}

void SearchTest::searchTable()
{
    QFETCH(QString, client);
    QFETCH(QString, text);
    QFETCH(int, fuzzy);
    QFETCH(int, ignoreCase);
    QFETCH(QStringList, expected);
    ViewerFixture v;
    // The viewer's own first search has to be over before the settings change. Otherwise it could
    // still run during the row's search and replace the results under test.
    v.waitForFirstSearch();
    v.session().CurrentFeatures.DoFuzzy = fuzzy;
    v.session().CurrentFeatures.Search_Case = ignoreCase;
    v.search(client, text);
    QCOMPARE(v.found(), expected);
    // An empty result has two signs, a caption and a cleared problem field. Without the second
    // check a record left over from the search before could stay on show unnoticed.
    if (expected.isEmpty()) {
        QCOMPARE(v.viewer().messagePanel()->caption(), QStringLiteral("NO LISTINGS FOUND"));
        QVERIFY(v.viewer().problems()->text().isEmpty());
    } else {
        QCOMPARE(v.viewer().problems()->text(), expected.first());
    }
}

void SearchTest::storedQueriesAreCreatedOnceAndQuoteValues()
{
    ViewerFixture v;
    Database &db = *v.session().MainDatabase;
    // The query for the keyword list is there as soon as the viewer is open, before any text has
    // been searched.
    QVERIFY(db.queryExists(QStringLiteral("KSjsmith")));
    QCOMPARE(v.viewer().searchListings()->currentText(), QStringLiteral("ALL"));
    v.session().CurrentFeatures.DoFuzzy = 1;
    // The text mixes an apostrophe, double quotes, brackets and the LIKE wildcards % and _, so a
    // query that pasted it in or read it as a pattern would fail or behave differently.
    const QString odd = QStringLiteral("O'Neil \"x\" [y] 5%_");
    v.search(QStringLiteral("*"), odd);
    // The second, identical search must reuse the stored query of the first, which is why the
    // count of FS names further down is 1 and not 2.
    v.search(QStringLiteral("*"), odd);
    const QString name = fuzzyQueryName(QStringLiteral("jsmith"), odd);
    // The name is built from FS, the length of the login, a colon, the login and the text.
    // "jsmith" has 6 letters, hence FS6:jsmith. The length marks where the login ends and the text
    // begins.
    QCOMPARE(name, QStringLiteral("FS6:jsmith") + odd);
    QVERIFY(db.queryExists(name));
    QVERIFY(!db.queryDef(name).sql().contains(QStringLiteral("NEIL"))); // the text is bound, not written in
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM caselore_queries WHERE name LIKE 'FS%'")).toInt(), 1);
    QVERIFY(v.f.prompter.shown.isEmpty());
    // The keyword list: ALL, the shared keywords and the user's own, not another user's.
    QStringList items;
    for (int i = 0; i < v.viewer().searchListings()->count(); ++i)
        items << v.viewer().searchListings()->itemText(i);
    QCOMPARE(items, (QStringList{"ALL", "printer"}));
}

void SearchTest::typedTextCannotBreakOutWhateverTheServerSettings()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    // On the file engine there is no server connection and this step is skipped; the checks on the
    // bound text further down run on both engines.
    if (const ServerConnection *server = wd.server()) {
        // A server whose literals still take a backslash for an escape.
        wd.open()->serverConnection()->exec(QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off")
                                                .arg(pg::quoteName(server->database)));
    }
    // A default set with ALTER DATABASE reaches only sessions that start later, so the test opens
    // a new connection here and does not go on with the one that made the change.
    auto db = wd.open();
    if (db->serverConnection()) {
        // Every connection of the program turns it on for itself.
        QCOMPARE(db->scalar(QStringLiteral("SELECT current_setting('standard_conforming_strings')")).toString(),
                 QStringLiteral("on"));
        // And the search binds the text even where a session has it off.
        db->serverConnection()->exec(QStringLiteral("SET standard_conforming_strings = off"));
    }
    // Written into a literal with its apostrophe doubled, the text would read x\'' OR 1=1 --.
    // Where a backslash escapes, \' is a plain character and the next apostrophe ends the literal,
    // so OR 1=1 would count as SQL and hold for every row. An empty list shows that the text was
    // compared as a value.
    const QString breakOut = QStringLiteral("x\\' OR 1=1 --");
    QCOMPARE(relatedKeywords(*db, QStringLiteral("jsmith"), breakOut), QStringList{});
    // relatedKeywordsSql() takes no argument, so the stored statement is the same for every login
    // and text, and neither can be part of it.
    QCOMPARE(db->queryDef(fuzzyQueryName(QStringLiteral("jsmith"), breakOut)).sql(), relatedKeywordsSql());
    // A known keyword still gives results in the same session, so the empty list above does not
    // come from a lookup that finds nothing at all.
    QVERIFY(!relatedKeywords(*db, QStringLiteral("jsmith"), QStringLiteral("printer")).isEmpty());
}

// Enter does two separate things: it offers to store a text that is not yet a keyword, and it
// searches. The test presses it twice on the same text, first refusing the offer and then
// accepting it, and expects the same records both times.
void SearchTest::enterOnNewTextAsksAndCancelStillSearches()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    QComboBox *search = v.viewer().searchListings();
    search->setEditText(QStringLiteral("jams"));
    // The answer is queued before the key press, because the prompt comes up while the key is
    // being handled and the test has no turn in between.
    v.f.prompter.answer(Prompter::Answer::Cancel);
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    QCOMPARE(v.f.prompter.texts(), QStringList{QStringLiteral("        New Keyword    \rAdd to Keyword Listings")});
    QCOMPARE(v.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    // One search is the viewer's own at the start, the other comes from Enter. Refusing the offer
    // must neither stop the search nor leave a row in the keyword table, as the next checks show.
    QCOMPARE(v.viewer().searchCount(), 2);
    QCOMPARE(v.found(), QStringList{"Printer jams"});
    QCOMPARE(v.session().MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM search WHERE keyword = 'jams'")).toInt(), 0);

    v.f.prompter.answer(Prompter::Answer::Ok);
    QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    const auto rows = v.session().MainDatabase->query(
        QStringLiteral("SELECT keyword, RelatedKeyWord, auth_name FROM search WHERE keyword = 'jams'"));
    QCOMPARE(rows.size(), size_t(1));
    // A new keyword is stored with itself as its related keyword and with the login of the user
    // who added it.
    QCOMPARE(rows[0], (QVariantList{"jams", "jams", "jsmith"}));
    // Adding the keyword also renews the drop-down list, and the typed text has to survive that as
    // the current text.
    QVERIFY(search->findText(QStringLiteral("jams")) >= 0);
    QCOMPARE(search->currentText(), QStringLiteral("jams"));
    QCOMPARE(v.found(), QStringList{"Printer jams"});
}

void SearchTest::enterOnKnownTextOrAllAsksNothing()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    QComboBox *search = v.viewer().searchListings();
    // "all" in small letters must not bring up the offer either, although the list holds the entry
    // in capitals.
    for (const QString &text : {QStringLiteral("printer"), QStringLiteral("all"), QStringLiteral("ALL")}) {
        search->setEditText(text);
        QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    }
    // A keyword is known in any case of its letters, accented ones too.
    v.session().MainDatabase->execute(
        QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('café', 'café', 'General')"));
    for (const QString &text : {QStringLiteral("CAFÉ"), QStringLiteral("cafÉ")}) {
        // These texts are typed key by key into an emptied field, not set in one go, so whatever
        // the field does during typing is covered as well.
        search->lineEdit()->clear();
        QTest::keyClicks(search->lineEdit(), text);
        QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    }
    QVERIFY(v.f.prompter.shown.isEmpty());
    // One search at the start, three from the first loop and two from the second make 6: Enter
    // searches each time, even when the text has not changed.
    QCOMPARE(v.viewer().searchCount(), 6);
}

void SearchTest::threeClicksGiveOneSearch()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    QListWidget *clients = v.viewer().clientListing();
    QElapsedTimer clock;
    clock.start();
    // The clicks fall at about 0, 100 and 200 ms, each inside the pause begun by the one before.
    // The last wait ends near 300 ms, still short of the pause after the third click, so no search
    // may have run by then.
    for (const QString &name : {QStringLiteral("Acme"), QStringLiteral("Beta"), QStringLiteral("Acme")}) {
        v.viewer().selectClient(name);
        QTest::qWait(100);
    }
    QCOMPARE(v.viewer().searchCount(), 1); // none yet: each click restarted the pause
    QTRY_COMPARE(v.viewer().searchCount(), 2);
    // The third click comes no earlier than 200 ms after the start and the pause lasts 250 ms, so
    // the search is due at 450 ms at the earliest. The 20 ms taken off allow for timers that fire
    // a little early.
    QVERIFY(clock.elapsed() >= 200 + 250 - 20);
    // This wait is longer than a whole pause, so a second search still pending from one of the
    // earlier clicks would show up in the count.
    QTest::qWait(400);
    QCOMPARE(v.viewer().searchCount(), 2);
    QCOMPARE(clients->currentItem()->text(), QStringLiteral("Acme"));
    QCOMPARE(v.found().size(), 4);
    QCOMPARE(v.viewer().messagePanel()->caption(), QStringLiteral("FOUND"));
}

void SearchTest::pauseIntervalZeroDisarmsTheTimer()
{
    // The second argument is the length of the pause. With 0 neither opening the window nor
    // choosing a client leads to a search.
    ViewerFixture v(QStringLiteral("jsmith"), 0);
    QTest::qWait(300);
    QCOMPARE(v.viewer().searchCount(), 0); // not even the first search
    v.viewer().selectClient(QStringLiteral("Beta"));
    QTest::qWait(300);
    QCOMPARE(v.viewer().searchCount(), 0);
    v.viewer().searchListings()->setEditText(QStringLiteral("ALL"));
    // Enter does not go through the timer, so it still searches, and it uses the client chosen
    // earlier: the 4 records found are Beta's.
    QTest::keyClick(v.viewer().searchListings()->lineEdit(), Qt::Key_Return);
    QCOMPARE(v.viewer().searchCount(), 1);
    QCOMPARE(v.found().size(), 4);
}

// Acme's records stand in the order "Printer jams", "laser streaks", "It's broken", "Modem dead".
// The steps go past each end once and expect the record on show to stay where it is while only the
// caption changes.
void SearchTest::steppingAtBothEnds()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    v.search(QStringLiteral("Acme"), QStringLiteral("ALL"));
    ProblemViewer &w = v.viewer();
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams"));
    w.ShowPreviousListing();
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("BEGINING OF FILE"));
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams"));
    // The arrow key goes to the client list, where it would normally act on the list itself. The
    // viewer has to take it first and step through the records.
    QTest::keyClick(w.clientListing(), Qt::Key_Right);
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("SEARCHING RIGHT"));
    QCOMPARE(w.problems()->text(), QStringLiteral("laser streaks"));
    QCOMPARE(w.clientListing()->currentItem()->text(), QStringLiteral("Acme")); // the key did nothing else
    // Two steps from the second record reach the fourth and last one, so the next call is the
    // first to run past the end.
    w.ShowNextListing();
    w.ShowNextListing();
    QCOMPARE(w.problems()->text(), QStringLiteral("Modem dead"));
    w.ShowNextListing();
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("END OF LISTINGS"));
    QCOMPARE(w.problems()->text(), QStringLiteral("Modem dead"));
    // In a text field the left arrow would move the cursor. Here it must step back one record,
    // from the fourth to the third, just as the right arrow steps forward from the client list.
    QTest::keyClick(w.searchListings()->lineEdit(), Qt::Key_Left);
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("SEARCHING LEFT"));
    QCOMPARE(w.problems()->text(), QStringLiteral("It's broken"));
    QCOMPARE(w.borders(11)->caption(), QStringLiteral("Writer"));
    QCOMPARE(w.borders(12)->caption(), QStringLiteral("1/2/2026"));
    QCOMPARE(w.newClientId(), QStringLiteral("ACME"));
}

void SearchTest::steppingInEmptySet()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    v.search(QStringLiteral("*"), QStringLiteral("xyzzy"));
    ProblemViewer &w = v.viewer();
    // With no records, stepping must do nothing in either direction. The caption from the search
    // stays and is not replaced by the begin or end message.
    w.ShowNextListing();
    w.ShowPreviousListing();
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("NO LISTINGS FOUND"));
    QVERIFY(w.problems()->text().isEmpty());
}

namespace {

// A random term: a piece of a stored text (often found) or characters drawn from an
// alphabet of letters the two engines' folding could disagree on.
QString randomTerm(QRandomGenerator &rng, const QStringList &texts)
{
    // Every character here takes a single UTF-16 unit, so picking by index can never cut one in
    // half.
    static const QString alphabet = QStringLiteral(
        "aAkKsSeEiIoO57 -%_'\"\u212A\u017F\u212B\u00C5\u00E5\u00DF\u1E9E\u0130\u0131\u00B5\u039C\u03BC\u00FF\u0178"
        "\u0152\u0153\u00C9\u00E9\u0160\u0161\u0416\u0436\u00D0\u00F0\u0110\u0111\u2126\u03C9");
    // bounded() leaves out its upper limit, so the length is 2 to 8 units. One-letter terms are
    // checked separately at the end of the comparison.
    const int length = int(rng.bounded(2, 9));
    // About half the terms are tried as a piece of a stored text. If that text is too short or the
    // piece is not usable, control falls through to the random letters below, so a term is
    // returned in every case.
    if (rng.bounded(2) == 0) {
        const QString from = texts[int(rng.bounded(quint32(texts.size())))];
        if (from.size() >= length) {
            // The + 1 lets the piece end at the last character: a text of 5 units and a length of
            // 3 give the starts 0, 1 and 2. When text and length are equal, 0 is the only start.
            QString piece = from.mid(int(rng.bounded(quint32(from.size() - length + 1))), length);
            if (rng.bounded(3) == 0) // the same piece in other letter cases
                piece = rng.bounded(2) ? piece.toUpper() : piece.toLower();
            // Some texts hold a character outside the basic plane, which takes two UTF-16 units. A
            // piece can begin or end between the two, and half a pair is not valid text.
            if (QStringView(piece).isValidUtf16())
                return piece;
        }
    }
    QString made;
    for (int k = 0; k < length; ++k)
        made += alphabet[int(rng.bounded(quint32(alphabet.size())))];
    return made;
}

} // namespace

// Puts each term through three queries: a scan with the index switched off, the index query built
// from the engine alone, and the query planned with the database at hand. The scan is the measure
// for the other two. Keys are compared in the order read, so the sort order is checked as well as
// the set of records.
void SearchTest::indexAndScanFindTheSameRecords()
{
    TestWorkDir dir;
    auto db = dir.open();
    // The seed is fixed, so each run makes the same texts and terms, and a term that fails once
    // can be looked at again.
    QRandomGenerator rng(4242);
    // Words, and the worst cases of a large knowledge base: common words, a phrase of
    // them that no text holds, two letters; and letters the index folds otherwise
    // than instr() does (the Kelvin sign, the long s, the Angstrom sign, capital sharp s).
    const QStringList words{"printer", "Printer", "PRINTER", "laser", "toner", "jam", "jams", "café", "CAFÉ",
                            "modem", "dial", "o'neil", "50%", "a_b", "[x]", "\"q\"", "ab", "abc", "abcd", "zz",
                            "x\U0001F600yz", "error code 57", "de 5", "ÉCRAN", "écran", "Œuvre", "œUVRE",
                            "straße", "STRASSE", "ÿves", "ŸVES", "Ñandú", "ÀÉÎÕÜ", "the", "at the", "monitor",
                            "slowly for every user", "57", "\u212Aelvin", "kelvin", "ma\u017Fk", "mask",
                            "\u212Bngstrom", "\u00E5ngstrom", "STRA\u1E9EE", "\u0130stanbul", "µs", "ΜΙΚΡΟ"};
    // "cabca" breaks into cab, abc and bca. The stored text "abcab" holds all three as abc, bca
    // and cab but not the term itself, so matching trigrams alone would report it wrongly.
    const QStringList tableCases{"printer at the", "the monitor", "printer", "slowly for every user", "57",
                                 "cabca", "bcabc", "abcab", "abc", "r a", "the mo", "jams at the"};
    // Two-letter terms the texts hold in many entries or few, in other letter cases and
    // beyond ASCII (two code points that are three UTF-16 units among them), and some no
    // text holds.
    const QStringList pairTerms{"pr", "PR", "Pr", "at", "jA", "ab", "AB", "zz", "57", "7q", "qz", "é", "éc", "ÉC",
                                "ßE", "SS", "\u212Ae", "KE", "ke", "ÿv", "ŸV", "x\U0001F600", "\U0001F600y",
                                "Œu", "œU", "µs", "ΜΙ", "ñá", "ÑÁ", "'n", "%_", "\"q", "\u0130s", "\u0131s"};
    // A cap this low makes the pairs several words share common and leaves those of one
    // word listed, so both ways of answering a two-letter term are compared.
    if (db->engine() == Engine::SQLite)
        db->execute(QStringLiteral("INSERT INTO caselore_meta (key, value) VALUES ('pair_cap', '120')"));
    // Texts that hold every trigram of a term, but not in its order (abcab holds those
    // of cabca), and common words that never stand in the order searched for.
    QStringList stored{"abcab", "xabcabcax", "printer jams at the desk", "printer after a restart",
                       "monitor only in the morning"};
    {
        Transaction t(*db);
        for (const QString &text : stored)
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('ACME', ?)"), {text});
        // The bulk of the texts are 1 to 5 words picked at random, so the same words turn up next
        // to different neighbours and in many records.
        for (int i = 0; i < 1500; ++i) {
            QStringList text;
            const int n = static_cast<int>(rng.bounded(1, 6));
            for (int k = 0; k < n; ++k)
                text << words[static_cast<int>(rng.bounded(static_cast<quint32>(words.size())))];
            // About one record in thirty has NULL for its text. Such a record must not match in
            // any of the three ways, and it is kept out of the list from which search terms are
            // cut.
            const QVariant problem = rng.bounded(30) == 0 ? QVariant() : QVariant(text.join(QLatin1Char(' ')));
            if (!problem.isNull())
                stored << problem.toString();
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES (?, ?)"),
                        {rng.bounded(2) ? QStringLiteral("ACME") : QStringLiteral("BETA"), problem});
        }
        t.commit();
    }
    // Edits and deletions keep the index in step.
    db->execute(QStringLiteral("UPDATE solutions SET Problem = 'laser café' WHERE QuickLogID % 7 = 0"));
    // The changes overlap on purpose: the record with key 35 has its text rewritten and its client
    // changed, and the one with key 77 is rewritten and then deleted.
    db->execute(QStringLiteral("UPDATE solutions SET Client_ID = 'BETA' WHERE QuickLogID % 5 = 0"));
    db->execute(QStringLiteral("DELETE FROM solutions WHERE QuickLogID % 11 = 0"));
    // Takes the count the record set reports before walking through it, so the count and the
    // number of keys really read can be compared later. An empty set has no current record and
    // gives an empty list.
    auto keys = [&](const RecordSetQuery &query, int *count) {
        std::vector<qint64> out;
        auto set = db->openRecordSet(query);
        *count = set->recordCount();
        for (; set->hasCurrent() && !set->eof(); set->moveNext())
            out.push_back(set->currentRowId());
        return out;
    };
    // The check returns a description of what it found wrong, and an empty string means that the
    // index agrees with the texts. It runs first, so a damaged index shows here and not as a
    // puzzling difference for some term.
    QVERIFY2(pairIndexFault(*db).isEmpty(), qPrintable(pairIndexFault(*db)));
    QStringList terms = words + tableCases + pairTerms;
    for (int i = 0; i < 150; ++i)
        terms << randomTerm(rng, stored);
    int compared = 0;
    int exact = 0;
    int found = 0;
    int pairsListed = 0; // two-letter searches the index of pairs answered
    int pairsRead = 0;   // and those it left to the read in key order (a common pair)
    int pairsListedFound = 0;
    for (const QString &text : terms) {
        for (int mode : {0, 1}) {
            for (bool fuzzy : {false, true}) {
                for (const QString &client : {QString(), QStringLiteral("acme")}) {
                    SearchRequest r;
                    r.text = text;
                    r.compareMode = mode;
                    r.fuzzy = fuzzy;
                    // Related keywords are filled in only for the fuzzy runs. They are the same
                    // two words for every term, so a fuzzy run often has hits even where the term
                    // itself has none.
                    r.related = fuzzy ? QStringList{QStringLiteral("toner"), QStringLiteral("dial")} : QStringList{};
                    r.allClients = client.isEmpty();
                    // The client is given in small letters while the rows hold "ACME", so the
                    // three ways also have to agree on how client ids are compared.
                    r.clientId = client;
                    r.useIndex = false;
                    int scannedCount = 0;
                    const auto scanned = keys(buildSearchQuery(r, db->engine()), &scannedCount);
                    r.useIndex = true;
                    const RecordSetQuery indexQuery = buildSearchQuery(r, db->engine());
                    // A query that has candidates but no instr() in its condition relies on the
                    // index alone, with no second look at the text. These are counted to show that
                    // the comparison really covered that path.
                    exact += indexQuery.candidates && !indexQuery.where.contains(QLatin1String("instr")) ? 1 : 0;
                    int indexedCount = 0;
                    int plannedCount = 0;
                    const auto indexed = keys(indexQuery, &indexedCount);
                    // Given the database and not just its engine, the builder can look at how
                    // common a term is and may decide against the index. The result must be the
                    // same whatever it decides.
                    const RecordSetQuery plannedQuery = buildSearchQuery(r, *db);
                    const auto planned = keys(plannedQuery, &plannedCount);
                    // The length is counted in code points, because a letter followed by an emoji
                    // is two characters but three UTF-16 units. Fuzzy searches are left out, as
                    // their related words are longer and would blur the count.
                    if (!fuzzy && text.toUcs4().size() == 2) {
                        ++(plannedQuery.candidates ? pairsListed : pairsRead);
                        pairsListedFound += plannedQuery.candidates && !planned.empty() ? 1 : 0;
                    }
                    const QString context = QStringLiteral("'%1' mode %2 fuzzy %3 client '%4'").arg(text).arg(mode).arg(fuzzy).arg(client);
                    QVERIFY2(indexed == scanned, qPrintable(context + QStringLiteral(": index")));
                    QVERIFY2(planned == scanned, qPrintable(context + QStringLiteral(": planned")));
                    QVERIFY2(indexedCount == int(scanned.size()), qPrintable(context + QStringLiteral(": index count")));
                    QVERIFY2(plannedCount == int(scanned.size()), qPrintable(context + QStringLiteral(": planned count")));
                    QCOMPARE(scannedCount, int(scanned.size()));
                    found += scanned.empty() ? 0 : 1;
                    ++compared;
                }
            }
        }
    }
    // Two case modes, fuzzy on and off, and one client or all of them make 2 x 2 x 2 = 8
    // comparisons for each term.
    QCOMPARE(compared, int(terms.size()) * 8);
    // The comparison saw results, and on the file engine answers the index gave alone.
    QVERIFY(found > compared / 3);
    if (db->engine() == Engine::SQLite)
        QVERIFY(exact > compared / 10);
    SearchRequest uses;
    uses.text = QStringLiteral("printer");
    QVERIFY(buildSearchQuery(uses, db->engine()).candidates.has_value());
    // Two letters: both engines have an index of pairs of characters; the file engine's
    // is asked only as the search runs, where it knows which pairs are common.
    uses.text = QStringLiteral("ab");
    QCOMPARE(buildSearchQuery(uses, db->engine()).candidates.has_value(), db->engine() == Engine::PostgreSQL);
    uses.text = QStringLiteral("qz"); // in no entry
    QVERIFY(buildSearchQuery(uses, *db).candidates.has_value());
    // These lower bounds make sure that both ways of answering a two-letter term were taken, and
    // that the listed pairs led to real hits and not just to empty results on both sides.
    if (db->engine() == Engine::SQLite) {
        QVERIFY(pairsListed > 20);
        QVERIFY(pairsRead > 20);
        QVERIFY(pairsListedFound > 10);
        uses.text = QStringLiteral("pr"); // in every "printer": common
        QVERIFY(!buildSearchQuery(uses, *db).candidates.has_value());
    }
    // One letter is too short for the trigrams and for the pairs, so neither engine offers
    // candidates and the search has to read the texts.
    uses.text = QStringLiteral("a");
    QVERIFY(!buildSearchQuery(uses, db->engine()).candidates.has_value());
}

void SearchTest::indexFoldsExactlyWhereItSaysSo()
{
    // Every character of the basic plane between two zeros, one row each; the index is
    // asked for each character it claims to match exactly and must find precisely the
    // rows instr() finds.
    TestWorkDir dir;
    auto db = dir.open();
    if (db->engine() != Engine::SQLite)
        QSKIP("the server's index is never taken as exact");
    // The trigram tokenizer makes no entry for fewer than three characters. With a zero on either
    // side, each character forms exactly one trigram.
    db->execute(QStringLiteral("CREATE VIRTUAL TABLE temp.chars USING fts5(t, tokenize='trigram')"));
    // The empty first entry keeps the position in the list equal to the rowid, which starts at 1.
    std::vector<QString> texts(1, QString());
    {
        Transaction t(*db);
        for (char32_t code = 1; code <= 0xFFFF; ++code) {
            const QChar c(static_cast<char16_t>(code));
            // A surrogate on its own is not a character. Leaving these codes out also means that,
            // from there on, rowids and character codes no longer agree, so rows are compared by
            // rowid.
            if (c.isSurrogate())
                continue;
            texts.push_back(QStringLiteral("0") + c + QStringLiteral("0"));
            db->execute(QStringLiteral("INSERT INTO temp.chars (rowid, t) VALUES (?, ?)"), {qint64(texts.size() - 1), texts.back()});
        }
        t.commit();
    }
    // The term goes in double quotes so that FTS5 reads it as a phrase and not as query syntax.
    // The quote character itself would end the phrase, which is why the loop below leaves it out.
    auto indexRows = [&](QChar c) {
        std::vector<qint64> out;
        for (const QVariantList &row : db->query(QStringLiteral("SELECT rowid FROM temp.chars WHERE chars MATCH ? ORDER BY rowid"),
                                                 {QStringLiteral("\"0") + c + QStringLiteral("0\"")}))
            out.push_back(row[0].toLongLong());
        return out;
    };
    // The measure for the index: every text is checked with the program's own comparison, where
    // mode 0 keeps to the letter case and mode 1 ignores it.
    auto instrRows = [&](QChar c, int mode) {
        std::vector<qint64> out;
        const QString sought = QStringLiteral("0") + c + QStringLiteral("0");
        for (size_t i = 1; i < texts.size(); ++i)
            if (instrPosition(1, texts[i], sought, mode) > 0)
                out.push_back(qint64(i));
        return out;
    };
    int claimed = 0;
    for (int mode : {0, 1}) {
        // Only characters below U+0180 are asked about, but each is compared against the rows of
        // the whole basic plane. That is how a match with a far-off sign such as the Kelvin sign
        // comes to light.
        for (char16_t code = 1; code < 0x180; ++code) {
            const QChar c(code);
            if (!indexMatchesExactly(c, mode) || c == QLatin1Char('"'))
                continue;
            ++claimed;
            QVERIFY2(indexRows(c) == instrRows(c, mode), qPrintable(QStringLiteral("U+%1 mode %2").arg(int(code), 4, 16, QLatin1Char('0')).arg(mode)));
        }
    }
    // Without a lower bound the test would also pass if the function claimed no character at all.
    QVERIFY(claimed > 150);
    // The letters left out are left out for a reason: the index finds more for them.
    for (const QChar c : {QChar(u'k'), QChar(u's'), QChar(u'\u00E5'), QChar(u'\u00DF')}) {
        QVERIFY(!indexMatchesExactly(c, 1));
        QVERIFY(indexRows(c) != instrRows(c, 1));
    }
    // The index folds letter case, so a search for "a" also brings up "A". With exact case a plain
    // letter can therefore never be left to the index alone.
    QVERIFY(!indexMatchesExactly(QChar(u'a'), 0));
}

// The texts are made so that each kind of term has a known frequency: "the printer" stands in all
// 2000 rows, "Qx9" in every hundredth, which is 20, and "zebra crossing" in none.
void SearchTest::planFollowsHowCommonTheTermIs()
{
    TestWorkDir dir;
    auto db = dir.open();
    {
        Transaction t(*db);
        for (int i = 0; i < 2000; ++i)
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('ACME', ?)"),
                        {QStringLiteral("the printer number %1 at the desk %2").arg(i).arg(i % 100 == 0 ? QStringLiteral("Qx9") : QString())});
        t.commit();
    }
    // The server plans from statistics on the table. They are collected here, because they might
    // otherwise not yet reflect the rows just written.
    if (pg::Connection *server = db->serverConnection())
        server->exec(QStringLiteral("ANALYZE solutions"));
    // In every row and checked again on each: reading the table costs less.
    QVERIFY(!plannedTextCandidates(*db, {QStringLiteral("the printer")}, 0, std::nullopt));
    // In no row, or in few: the index.
    QVERIFY(plannedTextCandidates(*db, {QStringLiteral("zebra crossing")}, 1, std::nullopt));
    const auto few = plannedTextCandidates(*db, {QStringLiteral("desk Qx9")}, 1, std::nullopt);
    QVERIFY(few);
    if (db->engine() == Engine::SQLite) {
        // Where the index proves the match, even a word in every row is its to count.
        const auto everywhere = plannedTextCandidates(*db, {QStringLiteral("printer")}, 1, std::nullopt);
        // "printer" holds neither k nor s and mode 1 ignores case, so an index hit needs no second
        // look. "the printer" above was asked with exact case, where each hit would have to be
        // checked again, and that is why it was refused although both are in every row.
        QVERIFY(everywhere && everywhere->exact);
    }
}

// Takes a new database back to an older schema by hand, changes its version number to match and
// lets upgradeSchema() bring it forward. Each engine has its own starting version. The searches
// after the upgrade are the same for both.
void SearchTest::upgradeMakesTheIndexAgain()
{
    TestWorkDir dir;
    auto db = dir.open();
    for (int i = 0; i < 300; ++i)
        db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('ACME', ?)"),
                    {QStringLiteral("Printer %1 jams at the desk").arg(i)});
    pg::Connection *server = db->serverConnection();
    // FTS5 keeps the sizes of its texts in a side table with this ending, unless the index is
    // created without them. Whether that table exists tells the old form of the index from the new
    // one.
    const QString sizes = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'solutions_fts_docsize'");
    // Only used on the server, where it lists the indexes of the table in the current schema. On
    // the file engine the query above takes its place.
    const auto indexes = [&] {
        QStringList names;
        for (const QVariantList &row : db->query(QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = 'solutions' "
                                                                "AND schemaname = current_schema() ORDER BY 1")))
            names << row[0].toString();
        return names;
    };
    if (server) {
        // A database of version 8: the index of the trigrams of words, none of whole texts.
        server->exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public"));
        server->exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(pg::ProblemTextIndex)));
        server->exec(QStringLiteral("CREATE INDEX %1 ON solutions USING gin (caselore_fold(problem) public.gin_trgm_ops)")
                         .arg(QLatin1String(pg::LegacyProblemWordIndex)));
        // The number has to match the indexes set up above, because the upgrade goes by the stored
        // version when it decides what is left to do.
        db->execute(QStringLiteral("UPDATE caselore_meta SET value = '8' WHERE key = 'schema_version'"));
        QVERIFY(indexes().contains(QLatin1String(pg::LegacyProblemWordIndex)));
    } else {
        // A file of version 5: the index as it was made then, holding the sizes of the texts.
        db->execute(QStringLiteral("DROP TABLE solutions_fts"));
        db->execute(QStringLiteral("CREATE VIRTUAL TABLE solutions_fts USING fts5(Problem, Client_ID, content='solutions', "
                                   "content_rowid='QuickLogID', tokenize='trigram')"));
        // The index is made over texts that already exist in another table, so it starts out
        // empty. The rebuild command reads them all in, as a real file of that version would have
        // them.
        db->execute(QStringLiteral("INSERT INTO solutions_fts(solutions_fts) VALUES ('rebuild')"));
        db->execute(QStringLiteral("UPDATE caselore_meta SET value = '5' WHERE key = 'schema_version'"));
        QCOMPARE(db->scalar(sizes).toInt(), 1);
    }

    QVERIFY(upgradeSchema(*db));
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    if (server) {
        const QStringList after = indexes();
        QVERIFY2(after.contains(QLatin1String(pg::ProblemTextIndex)), qPrintable(after.join(u' ')));
        QVERIFY2(after.contains(QLatin1String(pg::ProblemPairIndex)), qPrintable(after.join(u' ')));
        QVERIFY2(!after.contains(QLatin1String(pg::LegacyProblemWordIndex)), qPrintable(after.join(u' ')));
    } else {
        QCOMPARE(db->scalar(sizes).toInt(), 0);
        // With rank set to 1, FTS5 compares the index with the texts of the table as well as
        // checking its own structure, and the statement fails if they differ.
        db->execute(QStringLiteral("INSERT INTO solutions_fts(solutions_fts, rank) VALUES ('integrity-check', 1)"));
    }
    // The index holds every text and is kept in step as before.
    db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('BETA', 'printer 77 at the window')"));
    // "Printer 12" is one of the texts the search below would find. If the upgraded index were not
    // updated with the table, its count would still include this record.
    db->execute(QStringLiteral("UPDATE solutions SET Problem = 'moved away' WHERE Problem = 'Printer 12 jams at the desk'"));
    SearchRequest r;
    r.text = QStringLiteral("printer 1");
    r.compareMode = 1;
    const RecordSetQuery indexed = buildSearchQuery(r, db->engine());
    QVERIFY(indexed.candidates);
    // The indexed query was built before this switch and keeps its candidates. Only the query
    // built from here on reads the table.
    r.useIndex = false;
    QCOMPARE(db->openRecordSet(indexed)->recordCount(), db->openRecordSet(buildSearchQuery(r, db->engine()))->recordCount());
    // Numbers from 0 to 299 that begin with 1 are 1, then 10 to 19 and 100 to 199, together 111.
    // Record 12 was rewritten, which leaves 110. The new text with 77 does not match.
    QCOMPARE(db->openRecordSet(indexed)->recordCount(), 110);
    // Only the text inserted after the upgrade has "at the" right behind 77; the older one reads
    // "Printer 77 jams at the desk". One hit shows that new records reach the index.
    r.text = QStringLiteral("77 at the");
    r.useIndex = true;
    QCOMPARE(db->openRecordSet(buildSearchQuery(r, db->engine()))->recordCount(), 1);
    // A second call has nothing left to do and says so by returning false.
    QVERIFY(!upgradeSchema(*db));
}

void SearchTest::upgradeMakesTheIndexOfPairs()
{
    TestWorkDir dir;
    auto db = dir.open();
    if (db->engine() != Engine::SQLite)
        QSKIP("the server has had its index of pairs since version 6");
    // A file of version 7: no index of pairs, and texts written without one.
    db->execute(QStringLiteral("INSERT INTO caselore_meta (key, value) VALUES ('pair_cap', '50')"));
    // With the triggers gone, the inserts below leave no pairs behind. The upgrade then has to
    // build them from the texts alone.
    for (const char *trigger : {"solutions_pairs_insert", "solutions_pairs_delete", "solutions_pairs_update"})
        db->execute(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger)));
    db->execute(QStringLiteral("DROP TABLE solutions_pairs"));
    db->execute(QStringLiteral("DROP TABLE solutions_pair_counts"));
    // Every thirtieth text, 10 of the 300, ends in " Qz-Éß". Its pairs are rare and include
    // letters beyond ASCII, while the pairs of "Printer" are in all 300 and so well over the cap
    // of 50.
    for (int i = 0; i < 300; ++i)
        db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('ACME', ?)"),
                    {QStringLiteral("Printer %1 jams at the desk%2").arg(i).arg(i % 30 == 0 ? QStringLiteral(" Qz-Éß") : QString())});
    db->execute(QStringLiteral("UPDATE caselore_meta SET value = '7' WHERE key = 'schema_version'"));

    QVERIFY(upgradeSchema(*db));
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    QVERIFY2(pairIndexFault(*db).isEmpty(), qPrintable(pairIndexFault(*db)));
    // Common pairs are marked, the rare ones list their entries.
    QCOMPARE(db->scalar(QStringLiteral("SELECT common FROM solutions_pair_counts WHERE pair = 'pr'")).toInt(), 1);
    // The pair is asked for in small letters although the texts say "Qz", so pairs are stored
    // folded.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM solutions_pairs WHERE pair = 'qz'")).toInt(), 10);
    // Kept in step from then on, and searched through.
    db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('BETA', 'qz at the window')"));
    db->execute(QStringLiteral("UPDATE solutions SET Problem = 'moved away' WHERE Problem = 'Printer 30 jams at the desk Qz-Éß'"));
    QVERIFY2(pairIndexFault(*db).isEmpty(), qPrintable(pairIndexFault(*db)));
    // "pr" is marked as common, so the planner must turn to reading the table for it. The other
    // texts are rare and must come with candidates. Either way the count has to equal that of the
    // scan.
    for (const char *text : {"qZ", "éSS", "ÉSS", "z-", "pr"}) {
        for (int mode : {0, 1}) {
            SearchRequest r;
            r.text = QString::fromUtf8(text);
            r.compareMode = mode;
            const RecordSetQuery planned = buildSearchQuery(r, *db);
            QCOMPARE(planned.candidates.has_value(), r.text != QLatin1String("pr"));
            r.useIndex = false;
            QCOMPARE(db->openRecordSet(planned)->recordCount(), db->openRecordSet(buildSearchQuery(r, *db))->recordCount());
        }
    }
    SearchRequest r;
    r.text = QStringLiteral("qz");
    r.compareMode = 1;
    // Ten texts had the pair after the upgrade. One was added and one was rewritten, which makes
    // 10 again. A count of 11 or 9 would mean that one of the two changes did not reach the index.
    QCOMPARE(db->openRecordSet(buildSearchQuery(r, *db))->recordCount(), 10);
}

void SearchTest::searchTextsThatLookLikeSyntax_data()
{
    QTest::addColumn<QString>("text");
    // Each of these means something in some query language: quotes in SQL, % and _ in LIKE, and
    // NEAR, OR, the star and the minus sign in full-text search. The text also serves as the name
    // of its row, so a failure shows which one it was.
    for (const char *t : {"It's", "\"quoted\"", "50%", "a_b", "[x]", "x' OR '1'='1", "NEAR(a b)", "pri*", "-abc", "a OR b"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void SearchTest::searchTextsThatLookLikeSyntax()
{
    QFETCH(QString, text);
    ViewerFixture v;
    v.waitForFirstSearch();
    // Puts the text into a record of its own, with words on both sides, so there is certain to be
    // one hit and it lies in the middle of a longer text.
    v.session().MainDatabase->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('ACME', ?)"),
                                      {QStringLiteral("before ") + text + QStringLiteral(" after")});
    v.session().CurrentFeatures.DoFuzzy = 1;
    v.search(QStringLiteral("*"), text);
    const QStringList found = v.found();
    QVERIFY(found.contains(QStringLiteral("before ") + text + QStringLiteral(" after")));
    // Guards against too many hits. Read as syntax, "a OR b" would bring up records with either
    // letter, and "a_b" would accept any character in the middle.
    for (const QString &problem : found)
        QVERIFY2(problem.contains(text, Qt::CaseInsensitive), qPrintable(problem));
    QVERIFY(v.f.prompter.shown.isEmpty());
}

// The main function and the moc output stand in the middle of the file, but the test functions
// below still belong to the class. They are declared in it, and the linker joins them with the
// calls made here.
QTEST_MAIN(SearchTest)
#include "tst_search.moc"

namespace {

// Keyboard focus and pop-up lists need an active window. QVERIFY in a helper returns only from the
// helper, so if the window does not become active the test is marked as failed but its body still
// runs on.
void showAndActivate(ProblemViewer &w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

void SearchTest::typedTextIsSearchedAsTypedAndKeywordsArePicked()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    showAndActivate(w);
    v.waitForFirstSearch();
    QComboBox *search = w.searchListings();
    // The field already holds text from the start. Selecting it first makes the typed letters
    // replace it.
    search->lineEdit()->selectAll();
    QTest::keyClicks(search->lineEdit(), QStringLiteral("pri"));
    // Nothing is completed inline; the keyword is offered in a list.
    QCOMPARE(search->currentText(), QStringLiteral("pri"));
    QCompleter *completer = search->completer();
    QVERIFY(completer);
    QTRY_VERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->completionModel()->data(completer->completionModel()->index(0, 0)).toString(),
             QStringLiteral("printer"));
    // Enter searches exactly what was typed ("pri" is not a keyword: Cancel the offer).
    v.f.prompter.answer(Prompter::Answer::Cancel);
    // While the list is open it receives the keys, so Enter is sent to it and not to the field. No
    // entry is highlighted, and the first match must not be taken in place of what was typed.
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QTRY_COMPARE(w.searchCount(), 2);
    QCOMPARE(search->currentText(), QStringLiteral("pri"));
    QCOMPARE(v.found(), (QStringList{"Printer jams", "printer offline"}));
    QCOMPARE(v.f.prompter.texts().size(), 1);
    // Picking the keyword from the list takes it and searches after the pause.
    search->lineEdit()->selectAll();
    // "rint" lies inside "printer" and not at its start, so the list has to offer keywords that
    // hold the typed letters anywhere.
    QTest::keyClicks(search->lineEdit(), QStringLiteral("rint"));
    QTRY_VERIFY(completer->popup()->isVisible());
    QAbstractItemView *popup = completer->popup();
    const QModelIndex first = popup->model()->index(0, 0);
    // visualRect() gives positions relative to the viewport, so the click goes there and not to
    // the list widget around it.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(first).center());
    QCOMPARE(search->currentText(), QStringLiteral("printer"));
    // Nobody pressed Enter this time. The choice from the list starts the pause and the search
    // follows it, and because the text is now a known keyword no further offer is made.
    QTRY_COMPARE(w.searchCount(), 3);
    QCOMPARE(v.found(), (QStringList{"Printer jams", "printer offline"}));
    QCOMPARE(v.f.prompter.texts().size(), 1);
}

// The blank at the end is part of the text. It has to be kept in the name of the stored query, in
// the keyword offer and in the search itself.
void SearchTest::fuzzySearchEndingInABlank()
{
    Database *db = nullptr;
    {
        ViewerFixture v;
        db = v.session().MainDatabase.get();
        v.session().CurrentFeatures.DoFuzzy = 1;
        ProblemViewer &w = v.viewer();
        showAndActivate(w);
        v.waitForFirstSearch();
        // A run that failed half-way left the query without its statement.
        db->createQueryDef(fuzzyQueryName(QStringLiteral("jsmith"), QStringLiteral("printer ")));
        QLineEdit *line = w.searchListings()->lineEdit();
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("printer "));
        v.f.prompter.answer(Prompter::Answer::Cancel);
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(v.f.prompter.titles(), QStringList{QStringLiteral("ATTENTION!")}); // the keyword offer only
        // "printer" without the blank would also bring "laser streaks" through its related
        // keywords. Here only the two records that hold the word followed by a blank are found, so
        // the blank was not trimmed away.
        QCOMPARE(v.found(), (QStringList{"Printer jams", "printer offline"}));
        // The query existed by name but had no statement. The search has to notice that and fill
        // it in, not just go by the existence of the name.
        QVERIFY(!db->queryDef(fuzzyQueryName(QStringLiteral("jsmith"), QStringLiteral("printer "))).sql().isEmpty());
        // The same search again finds the query it made.
        v.f.prompter.answer(Prompter::Answer::Cancel);
        QTest::keyClick(line, Qt::Key_Return);
        // The offer comes up again because Cancel stored nothing, so the text is still not a
        // keyword.
        QCOMPARE(v.f.prompter.titles().size(), 2);
        QCOMPARE(v.f.prompter.titles().last(), QStringLiteral("ATTENTION!"));
        QCOMPARE(v.found(), (QStringList{"Printer jams", "printer offline"}));
        // One query in all: the half-made one was completed and then used again, and no second one
        // was put beside it.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM caselore_queries WHERE name LIKE 'FS%'")).toInt(), 1);
    }
}

void SearchTest::storedQueryNamesDoNotCollideBetweenLogins()
{
    TestWorkDir dir(TestWorkDir::Content::Initialised);
    auto db = dir.open();
    db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                               "('xfoo', 'alpha', 'SA'), ('foo', 'beta', 'SAx'), ('foo', 'gamma', 'General')"));
    // Login and text run together give "SAxfoo" in both cases. Only the length in front keeps them
    // apart: FS2:SAxfoo and FS3:SAxfoo.
    QVERIFY(fuzzyQueryName(QStringLiteral("SA"), QStringLiteral("xfoo"))
            != fuzzyQueryName(QStringLiteral("SAx"), QStringLiteral("foo")));
    QCOMPARE(relatedKeywords(*db, QStringLiteral("SA"), QStringLiteral("xfoo")), QStringList{"alpha"});
    QStringList other = relatedKeywords(*db, QStringLiteral("SAx"), QStringLiteral("foo"));
    // The keywords are sorted before the comparison, so the test does not depend on the order in
    // which they are returned.
    other.sort();
    QCOMPARE(other, (QStringList{"beta", "gamma"}));
    // Both again, in the other order, from their stored queries.
    other = relatedKeywords(*db, QStringLiteral("SAx"), QStringLiteral("foo"));
    other.sort();
    QCOMPARE(other, (QStringList{"beta", "gamma"}));
    QCOMPARE(relatedKeywords(*db, QStringLiteral("SA"), QStringLiteral("xfoo")), QStringList{"alpha"});

    // A query written under the earlier name is read by the user it was made for,
    // and never by the other user whose login and text give the same letters.
    db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('ybar', 'delta', 'SB')"));
    const QString legacy = legacyFuzzyQueryName(QStringLiteral("SB"), QStringLiteral("ybar"));
    // The earlier form has no length in it. "SB" with "ybar" and "SBy" with "bar" therefore both
    // lead to FSSBybar.
    QCOMPARE(legacy, QStringLiteral("FSSBybar"));
    db->createQueryDef(legacy).setSql(legacyRelatedKeywordsSql(QStringLiteral("SB"), QStringLiteral("ybar")));
    QCOMPARE(relatedKeywords(*db, QStringLiteral("SB"), QStringLiteral("ybar")), QStringList{"delta"});
    // The old query was enough for its owner, so no second one was stored under the new name.
    QVERIFY(!db->queryExists(fuzzyQueryName(QStringLiteral("SB"), QStringLiteral("ybar"))));
    // For this login and text the old name is the same but its statement was made for someone
    // else. Going by the name alone would return "delta" here. An empty list and a query under the
    // new name show that it was passed over.
    QCOMPARE(relatedKeywords(*db, QStringLiteral("SBy"), QStringLiteral("bar")), QStringList{});
    QVERIFY(db->queryExists(fuzzyQueryName(QStringLiteral("SBy"), QStringLiteral("bar"))));
}

void SearchTest::emptyTextIsNeverAKeyword()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    showAndActivate(w);
    v.waitForFirstSearch();
    QLineEdit *line = w.searchListings()->lineEdit();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QCOMPARE(w.searchListings()->currentText(), QString());
    QTest::keyClick(line, Qt::Key_Return);
    QTest::keyClick(line, Qt::Key_Return);
    QTest::keyClicks(line, QStringLiteral("   "));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(v.f.prompter.shown.isEmpty());
    // The search at the start and three times Enter, twice on an empty field and once on blanks,
    // make 4.
    QCOMPARE(w.searchCount(), 4); // every Enter still searched
    Database &db = *v.session().MainDatabase;
    // Blanks count as empty, so the keywords are trimmed before the check, and NULL is asked for
    // separately because a comparison with '' does not find it.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM search WHERE trim(keyword) = '' OR keyword IS NULL")).toInt(), 0);
    for (int i = 0; i < w.searchListings()->count(); ++i)
        QVERIFY(!w.searchListings()->itemText(i).trimmed().isEmpty());
}

void SearchTest::windowShortcutsWorkFromTheSearchBox()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    showAndActivate(w);
    v.waitForFirstSearch();
    QLineEdit *line = w.searchListings()->lineEdit();
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    // The field has the focus and would normally see the key first, so the shortcut of the window
    // has to get through to start editing.
    QTest::keyClick(line, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(w.editing(), 1);
    QTest::keyClick(w.problems(), Qt::Key_Escape);
    QCOMPARE(w.editing(), 0);
    // Ctrl+A selects the typed text there; from the client list it adds a record.
    v.search(QStringLiteral("Acme"), QStringLiteral("ALL"));
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.adding(), 0);
    // In a text field Ctrl+A belongs to the field. No record is added, and the whole text is
    // selected instead.
    QCOMPARE(line->selectedText(), line->text());
    w.clientListing()->setFocus();
    QTRY_VERIFY(w.clientListing()->hasFocus());
    QTest::keyClick(w.clientListing(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.adding(), 1);
    QTest::keyClick(w.problems(), Qt::Key_Escape);
    QCOMPARE(w.adding(), 0);
    // Long Listing by its shortcut; Del keeps deleting typed text.
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    // The listing may open a moment after the key press, so the check waits for it. It is closed
    // again before the next step, because the field must get the focus back for the Delete key.
    QTest::keyClick(line, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(w.longListing());
    w.longListing()->close();
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    line->setCursorPosition(0);
    QTest::keyClick(line, Qt::Key_Delete);
    // The field held "ALL" from the search above. Deleting at position 0 takes one letter, and the
    // empty list of prompts shows that no question about deleting a record came up.
    QCOMPARE(w.searchListings()->currentText(), QStringLiteral("LL"));
    QVERIFY(v.f.prompter.shown.isEmpty());
}

void SearchTest::keywordListSortsForReading()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    v.waitForFirstSearch();
    // These rows go straight into the table, past the viewer. They turn up in its list once the
    // list is read again, which accepting a new keyword brings about.
    v.session().MainDatabase->execute(QStringLiteral(
        "INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('Zebra', 'Zebra', 'General'), "
        "('apple', 'apple', 'General'), ('eagle', 'eagle', 'jsmith')"));
    QLineEdit *line = w.searchListings()->lineEdit();
    line->selectAll();
    // The two bytes are É in UTF-8. An escape like \x89 takes in as many hex digits as follow it,
    // so it works here only because the next letter, l, is not one.
    QTest::keyClicks(line, QString::fromUtf8("\xc3\x89lan"));
    v.f.prompter.answer(Prompter::Answer::Ok); // add it: the list is rebuilt
    QTest::keyClick(line, Qt::Key_Return);
    QStringList items;
    for (int i = 0; i < w.searchListings()->count(); ++i)
        items << w.searchListings()->itemText(i);
    // ALL stands first and the rest is sorted without regard to case or accents. By plain
    // character codes "Zebra" would come before "apple", and "Élan" would be last.
    QCOMPARE(items, (QStringList{"ALL", "apple", "eagle", QString::fromUtf8("\xc3\x89lan"), "printer", "Zebra"}));
    QCOMPARE(w.searchListings()->currentText(), QString::fromUtf8("\xc3\x89lan"));
}

void SearchTest::demoShowsWhatTheFuzzySearchAdds()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    QVERIFY(db->scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt() >= 60);
    // Every demo client has a good part of the notes.
    for (const QVariantList &row : db->query(QStringLiteral("SELECT Client_ID FROM Clients")))
        QVERIFY2(db->scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE Client_ID = ?"), {row[0]}).toInt() >= 10,
                 qPrintable(row[0].toString()));
    // Reads the texts in the order of the record set. The index query is built from the engine
    // alone, so the plan for common terms plays no part here.
    const auto problems = [&](const SearchRequest &request) {
        QStringList found;
        auto set = db->openRecordSet(buildSearchQuery(request, db->engine()));
        for (; set->hasCurrent() && !set->eof(); set->moveNext())
            found << set->textOrEmpty(QStringLiteral("Problem"));
        return found;
    };
    SearchRequest plain;
    plain.text = QStringLiteral("printer");
    plain.compareMode = 1;
    // A copy of the plain request in which only the fuzzy part is changed, so any difference
    // between the two results comes from the related keywords.
    SearchRequest fuzzy = plain;
    fuzzy.fuzzy = true;
    fuzzy.related = relatedKeywords(*db, QStringLiteral("jsmith"), QStringLiteral("printer"));
    const QStringList byWord = problems(plain);
    const QStringList widened = problems(fuzzy);
    // Fuzzy search may only add. Each record found by the word itself must still be there.
    for (const QString &p : byWord)
        QVERIFY(widened.contains(p));
    // Shared related keywords find notes that never say "printer" ...
    QVERIFY(widened.contains(QStringLiteral("Toner smudges on every page from the warehouse office")));
    QVERIFY(widened.contains(QStringLiteral("Paper jam in tray 2 although no paper is stuck")));
    QVERIFY(!byWord.contains(QStringLiteral("Paper jam in tray 2 although no paper is stuck")));
    QVERIFY(widened.size() >= byWord.size() + 5);
    // ... and personal ones only for their owner.
    const QString fuserNote = QStringLiteral("Pages come out creased with a fuser warning in the claims office");
    QVERIFY(widened.contains(fuserNote));
    // Same text and same settings with another user's related keywords, so the note can disappear
    // only because "fuser" is not among them.
    SearchRequest other = fuzzy;
    other.related = relatedKeywords(*db, QStringLiteral("bchen"), QStringLiteral("printer"));
    QVERIFY(!other.related.contains(QStringLiteral("fuser")));
    QVERIFY(!problems(other).contains(fuserNote));
    // The same holds the other way round: "dental" leads to something for bchen and to nothing for
    // jsmith.
    QVERIFY(relatedKeywords(*db, QStringLiteral("bchen"), QStringLiteral("dental")).contains(QStringLiteral("X-ray")));
    QVERIFY(relatedKeywords(*db, QStringLiteral("jsmith"), QStringLiteral("dental")).isEmpty());
    // The diagrams the notes point to are in the working directory and are pictures.
    for (const QString &file : {QStringLiteral("toner.wmf"), QStringLiteral("labelcal.wmf"), QStringLiteral("drivemap.wmf"),
                                QStringLiteral("modem.wmf"), QStringLiteral("ups.wmf")}) {
        // Each file is checked from both ends: at least one note has to name it, and it has to
        // load as a picture from the working directory.
        QVERIFY2(db->scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE instr(Solution, ?) > 0"), {file}).toInt() > 0,
                 qPrintable(file));
        QVERIFY2(!loadPicture(dir.file(file)).isNull(), qPrintable(file));
    }
}
