// The mail's record rules without a window: flag names and files, the list's lines,
// sending in one transaction with the flags after it, replies, deletion, the server's
// signals, and the print wrap.

#include "data/postgres/connection.h"
#include "data/server_signal.h"
#include "data/workdir.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "messaging/mail_rules.h"
#include "messaging/print_wrap.h"
#include "test_workdir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Tests send mail to each of these four, so they must be employees in the demo content: send()
// answers NotEmployee for a name missing from Employees and then stores nothing.
const QString John = QStringLiteral("John Smith");
const QString Maria = QStringLiteral("Maria Garcia");
const QString Betty = QStringLiteral("Betty Chen");
const QString Pat = QStringLiteral("Pat Manager");

// The time must be written as two-digit HH:mm:ss. QDateTime puts midnight in place of an invalid
// time when the date is valid, so a mistyped time would not show here but as a wrong order or a
// wrong time in a later check.
QDateTime at(int year, int month, int day, const QString &time)
{
    return QDateTime(QDate(year, month, day), QTime::fromString(time, QStringLiteral("HH:mm:ss")));
}

// Client and category stay at their defaults; a test that checks them sets them on the returned
// copy. The message holds a CR LF pair so that reading it back shows whether line ends survive the
// store.
OutgoingMail plainMail(const QString &from, const QString &subject)
{
    OutgoingMail m;
    m.from = from;
    m.subject = subject;
    m.message = QStringLiteral("First line\r\nSecond line");
    return m;
}

// A result that is not a number comes back as 0, so the tests compare with a count taken before
// the step, or with an exact number, and not just with "none".
int countOf(Database &db, const QString &sql, const QVariantList &params = {})
{
    return db.scalar(sql, params).toInt();
}

// Looks only at whether the file exists, not at its length, and leaves it in place. takeMailFlag()
// would delete the flag it finds.
bool flagThere(const TestWorkDir &dir, const QString &name)
{
    return QFile::exists(mailFlagPath(dir.path(), name));
}

// Flag files are the file engine's; the server engine signals through the server.
bool flagFiles(const TestWorkDir &dir)
{
    return dir.engine() == Engine::SQLite;
}

// Every record stored for `name` is refused from now on, on either engine.
void refuseRecordsFor(Database &db, const QString &name)
{
    // The name goes in as a quoted literal because neither a trigger's body nor a table constraint
    // can take bound parameters. The trigger's name is fixed, so a second call on the same
    // database fails.
    if (db.engine() == Engine::SQLite) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON Escalation WHEN NEW.Name = %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                       .arg(sqlQuote(name)));
        return;
    }
    // PostgreSQL checks the rows already in the table when a constraint is added, so the name must
    // have no record yet, or this statement itself fails.
    db.serverConnection()->exec(
        QStringLiteral("ALTER TABLE escalation ADD CONSTRAINT refuse_one CHECK (name <> %1)").arg(sqlQuote(name)));
    // The table has just been altered outside the Database wrapper, so what the connection keeps
    // of earlier statements is dropped before the test sends anything.
    db.serverConnection()->forgetStatements();
}

} // namespace

// Tests of MailRules and the free functions around it. Those that need records or files make their
// own TestWorkDir and hand its path to MailRules, which puts the flag files there. Most sending
// tests then look at three things together: the outcome, the rows in Escalation and the flags in
// the folder, since a send must change all of them or none.
class MailRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs every test once for each row added here, on top of the rows of the test's own
    // _data function, so each case below runs on every engine row.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each row of each test, so the engine is chosen before the test body makes its
    // TestWorkDir.
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void flagNameFollowsTheNameRule_data();
    void flagNameFollowsTheNameRule();
    void flagFileIsWrittenWholeAndTakenOnce();
    void emptyFlagFileIsLeftAlone();
    void listLineHasFixedColumns();
    void replySubjectAndBody();
    void kindFollowsTheType_data();
    void kindFollowsTheType();

    void listHoldsTheUsersMessagesNewestFirst();
    void sameSubjectDateAndTimeGiveTwoLines();
    void sendingToThreeGivesThreeRecordsAndThreeFlags();
    void sendingToOneselfRaisesNoFlag();
    void sendingToANonEmployeeStoresNothing();
    void failedStoreLeavesNoRecordAndNoFlag_data();
    void failedStoreLeavesNoRecordAndNoFlag();
    void oneRefusedAddresseeStoresNoneOfThem();
    void killedMidSendStoresAllOrNone_data();
    void killedMidSendStoresAllOrNone();
    void replyGoesToTheSenderWithTheClient();
    void replyToADeletedSenderIsRefused();
    void deleteTakesOnlyTheUsersOwnMessageOnce();
    void killedMidDeleteKeepsTheMessage();
    void serverSignalArrivesOnlyAfterTheCommit();

    void printWrap_data();
    void printWrap();
    void printWrapStartsNewPages();
};

// The expected names follow one pattern: first character, last character, length, a dot, then the
// sum of the two characters' codes and the length. For "Ann Lee" that is A, e and 7, and 65 + 101
// + 7 = 173.
void MailRulesTest::flagNameFollowsTheNameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("Ann Lee") << "Ann Lee"
                             << "Ae7.173";
    // Outer blanks are skipped when the first and last characters are picked but stay in the
    // length: 65 + 101 + 9 = 175.
    QTest::newRow("blanks count in the length only") << " Ann Lee "
                                                     << "Ae9.175";
    // A character that cannot stand in a file name is written as _, yet the sum uses its own code:
    // slash is 47, and 47 + 101 + 8 = 156.
    QTest::newRow("slash first") << "/Ann Lee"
                                 << "_e8.156";
    QTest::newRow("colon last") << "Ann Lee:"
                                << "A_8.131";
    QTest::newRow("slash inside stays out of the name") << "Ann/Lee"
                                                        << "Ae7.173";
    QTest::newRow("backslash and star") << "\\Ann*"
                                        << "__5.139";
    // The code page code of the last letter is 235, so the sum is 90 + 235 + 3 = 328. The
    // extension can thus reach past 255 and must not be cut to a byte.
    QTest::newRow("code page letter") << "Zo\u00eb"
                                      << "Z\u00eb3.328";
    // The code page gives the euro sign 128, not its Unicode value: 128 + 101 + 5 = 234.
    QTest::newRow("euro sign by its code page code") << "\u20ac Lee"
                                                     << "\u20ace5.234";
    // The question mark it counts as has code 63, so 63 + 122 + 6 = 191, and as a question mark is
    // not allowed in a file name either, the name starts with _.
    QTest::newRow("outside the code page counts as ?") << "\u0141ukasz"
                                                       << "_z6.191";
    // The one letter is both first and last and counts twice: 88 + 88 + 1 = 177.
    QTest::newRow("one letter") << "X"
                                << "XX1.177";
    // With no first or last character there is no name to build, and the result is empty rather
    // than a name made of the length alone.
    QTest::newRow("blanks only") << "   "
                                 << "";
}

void MailRulesTest::flagNameFollowsTheNameRule()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(MailFlagFileName(name), file);
}

// Follows one flag through its life: none, raised twice, taken, none again. Taking is what deletes
// the file, so the second take must find nothing even though two senders raised the flag.
void MailRulesTest::flagFileIsWrittenWholeAndTakenOnce()
{
    TestWorkDir dir(TestWorkDir::Content::Empty);
    QCOMPARE(takeMailFlag(dir.path(), QStringLiteral("Ann Lee")), MailFlag::None);
    CreateMailFlag(dir.path(), QStringLiteral("Ann Lee"));
    CreateMailFlag(dir.path(), QStringLiteral("Ann Lee")); // a second sender replaces it
    // The path is spelled out here instead of asked of mailFlagPath(), so the test also ties the
    // written file to the name rule.
    QFile file(QDir(dir.path()).filePath(QStringLiteral("Ae7.173")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("EMAIL FLAG\r\n"));
    // Closed before the take, as an open file cannot be deleted on every platform. The exists()
    // further down asks by path and needs no open file.
    file.close();
    // Nothing left beside it from writing it.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("Ae7*")}, QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("Ae7.173")});
    QCOMPARE(takeMailFlag(dir.path(), QStringLiteral("Ann Lee")), MailFlag::Taken);
    QVERIFY(!file.exists());
    QCOMPARE(takeMailFlag(dir.path(), QStringLiteral("Ann Lee")), MailFlag::None);
}

// A file of no length counts as no flag: the answer is None, and the file is not deleted, so a
// later write to it can still be found.
void MailRulesTest::emptyFlagFileIsLeftAlone()
{
    TestWorkDir dir(TestWorkDir::Content::Empty);
    const QString path = mailFlagPath(dir.path(), QStringLiteral("Ann Lee"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(takeMailFlag(dir.path(), QStringLiteral("Ann Lee")), MailFlag::None);
    QVERIFY(QFile::exists(path));
}

// The subject is padded to 30 columns and five blanks follow, so the date always starts at column
// 35, counted from 0: "Hi" takes 2 and needs 33 blanks. Day and month are not padded, so the
// time's column moves with the length of the date, while the hour always has two digits.
void MailRulesTest::listLineHasFixedColumns()
{
    const QString subject(30, QLatin1Char('S'));
    QCOMPARE(mailListLine(subject, QDate(2026, 12, 25), QTime(14, 35, 12)),
        subject + QStringLiteral("     12/25/2026    14:35:12"));
    QCOMPARE(mailListLine(QStringLiteral("Hi"), QDate(1995, 4, 12), QTime(9, 5, 0)),
        QStringLiteral("Hi") + QString(33, QLatin1Char(' ')) + QStringLiteral("4/12/1995    09:05:00"));
}

// A reply's subject is held to the 30 characters of the list's column: "R: " takes 3 and leaves
// 27, so of a 28-character subject the last character is lost.
void MailRulesTest::replySubjectAndBody()
{
    const QString subject28 = QStringLiteral("abcdefghijklmnopqrstuvwxyz12");
    QCOMPARE(subject28.size(), 28);
    const QString reply = replySubject(subject28);
    QCOMPARE(reply.size(), 30);
    QCOMPARE(reply, QStringLiteral("R: ") + subject28.left(27));
    QCOMPARE(replySubject(QStringLiteral("Hi")), QStringLiteral("R: Hi"));
    // A pictograph (two halves) across the cut goes whole or not at all.
    const QString pictograph = QString::fromUcs4(U"\U0001F4E7");
    // The pictograph takes places 27 and 28, and a plain cut at 27 would keep half of it. Only the
    // 26 letters before it stay, and the subject ends one short of the limit.
    const QString across = QString(26, QLatin1Char('x')) + pictograph;
    QCOMPARE(replySubject(across), QStringLiteral("R: ") + QString(26, QLatin1Char('x')));
    // Here 25 letters and the two halves make exactly 27, so the pictograph stays and only "yz" is
    // cut.
    const QString within = QString(25, QLatin1Char('x')) + pictograph + QStringLiteral("yz");
    QCOMPARE(replySubject(within), QStringLiteral("R: ") + QString(25, QLatin1Char('x')) + pictograph);

    MailMessage answered;
    answered.message = QStringLiteral("Old body");
    answered.date = QDate(2026, 3, 4);
    answered.time = QTime(8, 9, 10);
    // The reply carries the old text below a heading between two rows of 58 stars. The heading
    // names the one who replies, but the date and time are those of the message being answered.
    const QString stars(58, QLatin1Char('*'));
    QCOMPARE(replyBody(QStringLiteral("Done."), John, answered),
        QStringLiteral("Done.\r\n") + stars + QStringLiteral("\r\nFROM : John Smith - 3/4/2026 - 08:09:10\r\n") + stars
            + QStringLiteral("\r\nOld body"));
}

// Only 1 and 3 have kinds of their own. Any other value tried here, an empty field included, falls
// through to INNER OFFICE.
void MailRulesTest::kindFollowsTheType_data()
{
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QString>("kind");
    QTest::newRow("1") << QVariant(1) << "ESCALATION";
    QTest::newRow("3") << QVariant(3) << "REPLY";
    QTest::newRow("2") << QVariant(2) << "INNER OFFICE";
    QTest::newRow("empty") << QVariant() << "INNER OFFICE";
    QTest::newRow("0") << QVariant(0) << "INNER OFFICE";
}

void MailRulesTest::kindFollowsTheType()
{
    QFETCH(QVariant, type);
    QFETCH(QString, kind);
    QCOMPARE(messageKind(type), kind);
}

// The messages are stored in the order Oldest, Newest, Middle, so a list in the order of storing
// would fail. Oldest also has the latest time of day of the three, so sorting by time without the
// date would fail too.
void MailRulesTest::listHoldsTheUsersMessagesNewestFirst()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    db->execute(QStringLiteral("DELETE FROM Escalation"));
    MailRules rules(*db, dir.path());
    QCOMPARE(rules.mailLines(John).size(), size_t(0));
    QCOMPARE(rules.send(plainMail(Maria, QStringLiteral("Oldest")), {John}, at(2025, 12, 31, "23:59:59")).outcome,
        SendResult::Outcome::Sent);
    const SendResult newest
        = rules.send(plainMail(Maria, QStringLiteral("Newest")), {John}, at(2026, 1, 2, "08:00:00"));
    QCOMPARE(rules.send(plainMail(Maria, QStringLiteral("Middle")), {John}, at(2026, 1, 2, "07:59:59")).outcome,
        SendResult::Outcome::Sent);
    // The latest message of all goes to Betty; if the list did not filter by addressee, it would
    // stand at the top of John's.
    QCOMPARE(rules.send(plainMail(John, QStringLiteral("Not for John")), {Betty}, at(2026, 1, 3, "08:00:00")).outcome,
        SendResult::Outcome::Sent);

    // The addressee is matched as every name is, without regard to case.
    const std::vector<MailLine> lines = rules.mailLines(QStringLiteral("john smith"));
    QStringList subjects;
    // The first 30 columns of a line are the subject with its padding, so cutting there and
    // trimming gives the subject back.
    for (const MailLine &l : lines)
        subjects << l.line.left(30).trimmed();
    QCOMPARE(subjects, (QStringList {QStringLiteral("Newest"), QStringLiteral("Middle"), QStringLiteral("Oldest")}));
    QCOMPARE(lines[0].line,
        QStringLiteral("Newest") + QString(29, QLatin1Char(' ')) + QStringLiteral("1/2/2026    08:00:00"));
    // The key returned by send() is the one the list hands out, so it can be used for reading and
    // deleting alike.
    QCOMPARE(lines[0].key, newest.keys.at(0));

    const std::optional<MailMessage> m = rules.message(lines[0].key, John);
    QVERIFY(m);
    QCOMPARE(m->subject, QStringLiteral("Newest"));
    QCOMPARE(m->from, Maria);
    QCOMPARE(m->message, QStringLiteral("First line\r\nSecond line"));
    QCOMPARE(m->date, QDate(2026, 1, 2));
    QCOMPARE(m->time, QTime(8, 0, 0));
    QCOMPARE(m->type.toInt(), 1);
    // Another user's key does not read someone else's mail.
    QVERIFY(!rules.message(lines[0].key, Betty));
}

// The line's text does not identify a message, only its key does. Anything that looked a message
// up by its line would open the wrong one of these two.
void MailRulesTest::sameSubjectDateAndTimeGiveTwoLines()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    db->execute(QStringLiteral("DELETE FROM Escalation"));
    MailRules rules(*db, dir.path());
    const QDateTime now = at(2026, 12, 25, "10:00:00");
    OutgoingMail first = plainMail(Maria, QStringLiteral("Same"));
    first.message = QStringLiteral("one");
    OutgoingMail second = plainMail(Pat, QStringLiteral("Same"));
    second.message = QStringLiteral("two");
    QCOMPARE(rules.send(first, {John}, now).outcome, SendResult::Outcome::Sent);
    QCOMPARE(rules.send(second, {John}, now).outcome, SendResult::Outcome::Sent);
    const std::vector<MailLine> lines = rules.mailLines(John);
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0].line, lines[1].line);
    QVERIFY(lines[0].key != lines[1].key);
    QStringList bodies {rules.message(lines[0].key, John)->message, rules.message(lines[1].key, John)->message};
    // Both messages have the same date and time, so which comes first is not fixed; sorting the
    // bodies keeps the test from depending on it.
    bodies.sort();
    QCOMPARE(bodies, (QStringList {QStringLiteral("one"), QStringLiteral("two")}));
}

void MailRulesTest::sendingToThreeGivesThreeRecordsAndThreeFlags()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    db->execute(QStringLiteral("DELETE FROM Escalation"));
    MailRules rules(*db, dir.path());
    OutgoingMail mail = plainMail(John, QStringLiteral("Server down"));
    mail.clientId = QStringLiteral("ACME");
    mail.category = QStringLiteral("Warehouse");
    // One record is stored per addressee, and one key returned for each, so a message to three is
    // three independent rows that their owners can delete separately.
    const SendResult r = rules.send(mail, {Maria, Betty, Pat}, at(2026, 5, 6, "07:08:09"));
    QCOMPARE(r.outcome, SendResult::Outcome::Sent);
    QCOMPARE(r.keys.size(), size_t(3));
    QVERIFY(r.flagErrors.empty());
    // The rows are read straight from the table, not through MailRules, so the stored form is
    // checked as well: the date as yyyy-MM-dd, the time as HH:mm:ss, and type 1 for mail that is
    // not a reply.
    const auto rows = db->query(QStringLiteral("SELECT Name, [From], subject, Esc_Date, Esc_Time, Client_Id, Category, "
                                               "type FROM Escalation ORDER BY Name"));
    QCOMPARE(rows.size(), size_t(3));
    QStringList names;
    for (const QVariantList &row : rows) {
        names << row[0].toString();
        QCOMPARE(row[1].toString(), John);
        QCOMPARE(row[2].toString(), QStringLiteral("Server down"));
        QCOMPARE(row[3].toString(), QStringLiteral("2026-05-06"));
        QCOMPARE(row[4].toString(), QStringLiteral("07:08:09"));
        QCOMPARE(row[5].toString(), QStringLiteral("ACME"));
        QCOMPARE(row[6].toString(), QStringLiteral("Warehouse"));
        QCOMPARE(row[7].toInt(), 1);
    }
    QCOMPARE(names, (QStringList {Betty, Maria, Pat}));
    // On the file engine each flag must be there; on the server engine it must be missing.
    // Comparing the two truth values covers both.
    for (const QString &name : {Maria, Betty, Pat})
        QVERIFY2(flagThere(dir, name) == flagFiles(dir), qPrintable(name));
    QVERIFY(!flagThere(dir, John));
}

// The sender's own copy is stored and readable like any other; only the flag is held back. Maria
// is on the same message to show that John is left out alone and not the whole list.
void MailRulesTest::sendingToOneselfRaisesNoFlag()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    MailRules rules(*db, dir.path());
    const SendResult r
        = rules.send(plainMail(John, QStringLiteral("Note to self")), {John, Maria}, QDateTime::currentDateTime());
    QCOMPARE(r.outcome, SendResult::Outcome::Sent);
    QCOMPARE(r.keys.size(), size_t(2));
    QVERIFY(!flagThere(dir, John));
    QCOMPARE(flagThere(dir, Maria), flagFiles(dir));
    // The keys stand in the order of the addressees, so the first one is John's.
    QCOMPARE(rules.message(r.keys[0], John)->subject, QStringLiteral("Note to self"));
}

// One missing addressee refuses the whole message. Maria is still an employee, but gets neither
// record nor flag, and the result names only Betty, so the caller can say who is gone.
void MailRulesTest::sendingToANonEmployeeStoresNothing()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    const int before = countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation"));
    // Another workstation deletes an employee who is still on this one's list.
    db->execute(QStringLiteral("DELETE FROM Employees WHERE Name = ?"), {Betty});
    MailRules rules(*db, dir.path());
    const SendResult r
        = rules.send(plainMail(John, QStringLiteral("Hello")), {Maria, Betty}, QDateTime::currentDateTime());
    QCOMPARE(r.outcome, SendResult::Outcome::NotEmployee);
    QCOMPARE(r.notEmployees, QStringList {Betty});
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation")), before);
    QVERIFY(!flagThere(dir, Maria));
    QVERIFY(!flagThere(dir, Betty));
}

void MailRulesTest::failedStoreLeavesNoRecordAndNoFlag_data()
{
    QTest::addColumn<bool>("locked"); // another workstation holds the database; else writes are refused
    QTest::newRow("writes refused") << false;
    QTest::newRow("database write-locked elsewhere") << true;
}

// Makes the store fail in one of two ways and expects the same of both: Failed with an error
// number, no keys, no new record and no flag.
void MailRulesTest::failedStoreLeavesNoRecordAndNoFlag()
{
    QFETCH(bool, locked);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    auto other = dir.open();
    const int before = countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation"));
    MailRules rules(*db, dir.path());
    // Declared outside the block because it is examined only after the lock or the refusal has
    // ended.
    SendResult r;
    {
        // Only one of the two is made in each row, but it must last until send() has returned; an
        // object declared inside the if or else would already be gone by then.
        std::unique_ptr<RefusedWrites> refused;
        std::unique_ptr<ExclusiveHold> hold;
        if (locked) {
            // The lock is held for the whole call, so send() can only fail by running out of time;
            // the short timeout keeps that wait short.
            setLockTimeout(*db, 100);
            hold = std::make_unique<ExclusiveHold>(*other);
        } else {
            refused = std::make_unique<RefusedWrites>(*db, QStringLiteral("Escalation"));
        }
        r = rules.send(plainMail(John, QStringLiteral("Lost?")), {Maria, Betty}, QDateTime::currentDateTime());
    }
    QCOMPARE(r.outcome, SendResult::Outcome::Failed);
    QVERIFY(r.error);
    QVERIFY(r.error->number() != 0);
    QVERIFY(r.keys.empty());
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation")), before);
    QVERIFY(!flagThere(dir, Maria));
    QVERIFY(!flagThere(dir, Betty));
}

// Here the failure comes in the middle of the work and not at its start: Maria's and Betty's
// inserts succeed before Pat's is refused. Without one transaction around all three, the count
// would be two higher.
void MailRulesTest::oneRefusedAddresseeStoresNoneOfThem()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    const int before = countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation"));
    refuseRecordsFor(*db, Pat);
    MailRules rules(*db, dir.path());
    // Pat's record is the last: the two before it go with it.
    const SendResult r = rules.send(
        plainMail(John, QStringLiteral("All or none")), {Maria, Betty, Pat}, QDateTime::currentDateTime());
    QCOMPARE(r.outcome, SendResult::Outcome::Failed);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation")), before);
    for (const QString &name : {Maria, Betty, Pat})
        QVERIFY(!flagThere(dir, name));
}

// The number after @ says at which stored record the worker is killed. With three addressees even
// @3 leaves nothing, as the commit is still to come; only a kill after the commit leaves all 3.
void MailRulesTest::killedMidSendStoresAllOrNone_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("stored"); // records there afterwards
    QTest::newRow("after the first record") << QStringLiteral("stored-record@1") << 0;
    QTest::newRow("after the second record") << QStringLiteral("stored-record@2") << 0;
    QTest::newRow("after the last record") << QStringLiteral("stored-record@3") << 0;
    QTest::newRow("signalled, before the commit") << QStringLiteral("signalled") << 0;
    QTest::newRow("committed, before the flags") << QStringLiteral("committed") << 3;
}

// A separate process does the sending because it has to die without any clean-up of its own. What
// it leaves in the folder and the database is then looked at from here.
void MailRulesTest::killedMidSendStoresAllOrNone()
{
    QFETCH(QString, point);
    QFETCH(int, stored);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    const QString subject = QStringLiteral("Killed midway");
    // The helper returns an empty text when the worker was killed at the wanted point, else the
    // reason it was not. Without this check a worker that failed early would pass the rows that
    // expect 0.
    const QString why = whyNotKilled(QStringLiteral("mail_worker"),
                                     {"--kill-at", point, "send", dir.path(), John, subject, "Body", Maria, Betty, Pat});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Opening the database again takes back the unfinished transaction.
    auto db = dir.open();
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation WHERE subject = ?"), {subject}), stored);
    if (stored)
        QCOMPARE(countOf(*db, QStringLiteral("SELECT count(DISTINCT Name) FROM Escalation WHERE subject = ?"), {subject}),
                 3);
    // The flags come only after the commit: none raised for mail that is not there,
    // and the stored mail shows when the addressee's list is next read.
    for (const QString &name : {Maria, Betty, Pat})
        QVERIFY2(!flagThere(dir, name), qPrintable(name));
    // Nothing is left locked: the next workstation's mail goes through.
    MailRules rules(*db, dir.path());
    // Uses the same subject, so the count afterwards is what the killed worker left plus one: 1
    // for the first four rows, 4 for the last.
    const SendResult next = rules.send(plainMail(Betty, subject), {Maria}, QDateTime::currentDateTime());
    QCOMPARE(next.outcome, SendResult::Outcome::Sent);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation WHERE subject = ?"), {subject}), stored + 1);
    QCOMPARE(flagThere(dir, Maria), flagFiles(dir));
}

// A reply is addressed to the sender of the answered message and takes over its client and
// category, but is stored with type 3 and the time of the reply.
void MailRulesTest::replyGoesToTheSenderWithTheClient()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    MailRules rules(*db, dir.path());
    OutgoingMail escalation = plainMail(Maria, QStringLiteral("Printer at Acme again!"));
    escalation.clientId = QStringLiteral("ACME");
    escalation.category = QStringLiteral("Warehouse");
    const SendResult sent = rules.send(escalation, {John}, at(2026, 2, 3, "09:15:00"));
    // Sending to John raised his flag on the file engine. It is removed so that the last check of
    // this test speaks of the reply alone; with no flag file there, the removal does nothing.
    QFile::remove(mailFlagPath(dir.path(), John));
    const MailMessage answered = *rules.message(sent.keys.at(0), John);

    const SendResult r = rules.reply(answered, John, QStringLiteral("Rollers cleaned."), at(2026, 2, 3, "10:00:01"));
    QCOMPARE(r.outcome, SendResult::Outcome::Sent);
    const std::optional<MailMessage> stored = rules.message(r.keys.at(0), Maria);
    QVERIFY(stored);
    QCOMPARE(stored->name, Maria);
    QCOMPARE(stored->from, John);
    QCOMPARE(stored->subject, QStringLiteral("R: Printer at Acme again!"));
    QCOMPARE(stored->message, replyBody(QStringLiteral("Rollers cleaned."), John, answered));
    QCOMPARE(stored->clientId, QStringLiteral("ACME"));
    QCOMPARE(stored->category, QStringLiteral("Warehouse"));
    QCOMPARE(stored->type.toInt(), 3);
    QCOMPARE(stored->time, QTime(10, 0, 1));
    QCOMPARE(flagThere(dir, Maria), flagFiles(dir));
    QVERIFY(!flagThere(dir, John));
}

// The sender's name is checked again when the reply is stored, as the employee may have been
// deleted after writing. The message itself stays readable, so the user can get this far.
void MailRulesTest::replyToADeletedSenderIsRefused()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    MailRules rules(*db, dir.path());
    const SendResult sent = rules.send(plainMail(Pat, QStringLiteral("Bye")), {John}, QDateTime::currentDateTime());
    const MailMessage answered = *rules.message(sent.keys.at(0), John);
    db->execute(QStringLiteral("DELETE FROM Employees WHERE Name = ?"), {Pat});
    // Counted after the first message was sent, so that message is already included and only a
    // stored reply could change the number.
    const int before = countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation"));
    const SendResult r = rules.reply(answered, John, QStringLiteral("Farewell"), QDateTime::currentDateTime());
    QCOMPARE(r.outcome, SendResult::Outcome::NotEmployee);
    QCOMPARE(r.notEmployees, QStringList {Pat});
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Escalation")), before);
}

// A key alone is not enough to delete: the name must match too. Somebody else's message and one
// already deleted both give Gone, so the caller cannot tell them apart and need not treat a second
// delete as an error.
void MailRulesTest::deleteTakesOnlyTheUsersOwnMessageOnce()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    MailRules rules(*db, dir.path());
    const SendResult sent
        = rules.send(plainMail(Maria, QStringLiteral("Delete me")), {John}, QDateTime::currentDateTime());
    const qint64 key = sent.keys.at(0);
    QCOMPARE(rules.deleteMessage(key, Betty).outcome, DeleteResult::Outcome::Gone);
    QVERIFY(rules.message(key, John));
    QCOMPARE(rules.deleteMessage(key, John).outcome, DeleteResult::Outcome::Deleted);
    QVERIFY(!rules.message(key, John));
    QCOMPARE(rules.deleteMessage(key, John).outcome, DeleteResult::Outcome::Gone);

    const SendResult again
        = rules.send(plainMail(Maria, QStringLiteral("Keep me")), {John}, QDateTime::currentDateTime());
    // A refused delete must report Failed with an error and not Gone, as the message is still
    // there and can be deleted later.
    RefusedWrites refused(*db, QStringLiteral("Escalation"));
    const DeleteResult failed = rules.deleteMessage(again.keys.at(0), John);
    QCOMPARE(failed.outcome, DeleteResult::Outcome::Failed);
    QVERIFY(failed.error);
    refused.lift();
    QVERIFY(rules.message(again.keys.at(0), John));
}

void MailRulesTest::killedMidDeleteKeepsTheMessage()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    // Kept outside the block, which ends this process's use of the database before the worker
    // starts on it.
    qint64 key = 0;
    {
        auto db = dir.open();
        key = MailRules(*db, dir.path())
                  .send(plainMail(Maria, QStringLiteral("Keep me")), {John}, QDateTime::currentDateTime())
                  .keys.at(0);
    }
    // The worker dies after the delete has run but before it is committed, so the next one to open
    // the database must find the message again. That it can then be deleted shows that no lock was
    // left behind.
    const QString why = whyNotKilled(QStringLiteral("mail_worker"),
                                     {"--kill-at", "deleted", "delete", dir.path(), QString::number(key), John});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    auto db = dir.open();
    MailRules rules(*db, dir.path());
    QVERIFY(rules.message(key, John));
    QCOMPARE(rules.deleteMessage(key, John).outcome, DeleteResult::Outcome::Deleted);
    QVERIFY(!rules.message(key, John));
}

void MailRulesTest::serverSignalArrivesOnlyAfterTheCommit()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // The channel has the same name as the addressee's flag file, so sender and listener both
    // reach it from the employee's name alone.
    const QString channel = MailFlagFileName(Maria);
    auto listener = ServerSignalListener::open(db->fileName(), dir.options(), channel);
    if (dir.engine() == Engine::SQLite) {
        QVERIFY(!listener); // the file engine signals through the flag file alone
        raiseServerSignal(*db, channel); // and raising does nothing there
        return;
    }
    QVERIFY(listener);
    QSignalSpy heard(listener.get(), &ServerSignalListener::signalled);
    auto other = ServerSignalListener::open(db->fileName(), dir.options(), MailFlagFileName(Betty));
    QSignalSpy otherHeard(other.get(), &ServerSignalListener::signalled);
    {
        // The transaction ends with the block and is never committed, so the signal raised inside
        // it is dropped with it. This matters because a listener told too early would read the
        // list before the message is in it.
        Transaction rolledBack(*db);
        raiseServerSignal(*db, channel);
    }
    // A signal that does not come can only be shown by waiting: the event loop must run for a
    // while, or one that had been sent would not be counted yet either.
    QTest::qWait(300);
    QCOMPARE(heard.count(), 0);

    MailRules rules(*db, dir.path());
    QCOMPARE(rules.send(plainMail(John, QStringLiteral("Ping")), {Maria}, QDateTime::currentDateTime()).outcome,
        SendResult::Outcome::Sent);
    // The count of 1 also confirms that the signal from the rolled-back transaction was not merely
    // late. Betty's listener is looked at after Maria's has heard.
    QTRY_COMPARE(heard.count(), 1);
    QCOMPARE(otherHeard.count(), 0);

    // A failed send signals nothing.
    {
        RefusedWrites refused(*db, QStringLiteral("Escalation"));
        QCOMPARE(rules.send(plainMail(John, QStringLiteral("Ping")), {Maria}, QDateTime::currentDateTime()).outcome,
            SendResult::Outcome::Failed);
    }
    QTest::qWait(300);
    QCOMPARE(heard.count(), 1);
}

// Expected lines for the wrap. A word that would cross the width moves to the next line whole,
// unless it is too long for that.
void MailRulesTest::printWrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("short text goes whole") << "Hello world" << 68 << QStringList {"Hello world"};
    // Twelve characters reach into "cccc", so that word moves down and the first line ends after
    // "bbbb".
    QTest::newRow("word at the end moves down")
        << "aaaa bbbb cccc dddd eeee" << 12 << QStringList {"aaaa bbbb", "cccc dddd", "eeee"};
    // Each piece cut with a hyphen holds 5 characters, the width of 20 less 15. The 19 letters
    // then left, with the blank after them, fit the width, so no third cut is needed.
    QTest::newRow("word longer than 15 is cut with -")
        << "ab ABCDEFGHIJKLMNOPQRSTUVWXYZ tail" << 20
        << QStringList {"ab AB-", "CDEFG-", "HIJKLMNOPQRSTUVWXYZ", "tail"};
    // The text is exactly as long as the width, 11 characters, so it stays whole although its end
    // touches the edge.
    QTest::newRow("the last line moves nothing") << "aaaaa bbbbb" << 11 << QStringList {"aaaaa bbbbb"};
    // The break restarts the count: "second part of it" has 17 characters against a width of 16,
    // so "it" moves down.
    QTest::newRow("line break within the width ends the line")
        << "first\r\nsecond part of it" << 16 << QStringList {"first", "second part of", "it"};
    QTest::newRow("leading blank lines become empty lines")
        << "\r\n\r\nsome text here to wrap" << 16 << QStringList {"", "", "some text here", "to wrap"};
}

void MailRulesTest::printWrap()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    QStringList printed;
    // With 1000 lines to a page no case here reaches a page end, so a page start on any line is an
    // error.
    for (const PrintedLine &l : wrapForPrint(text, width, 1000, 4)) {
        QVERIFY(!l.newPageBefore);
        printed << l.text;
    }
    QCOMPARE(printed, lines);
}

void MailRulesTest::printWrapStartsNewPages()
{
    QString text;
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    // Seven characters a line, each word on its own line; three lines to a page, one
    // taken by the heading.
    const std::vector<PrintedLine> lines = wrapForPrint(text, 8, 3, 1);
    QCOMPARE(lines.size(), size_t(10));
    QList<int> pageStarts;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].newPageBefore)
            pageStarts << int(i);
    // The heading takes its line from the first page only: that page holds 2 lines (0 and 1), the
    // next ones 3 each (2 to 4, 5 to 7), and the last the remaining two.
    QCOMPARE(pageStarts, (QList<int> {2, 5, 8}));
    QCOMPARE(lines[0].text, QStringLiteral("word00"));
    QCOMPARE(lines[9].text, QStringLiteral("word09"));
    // The sizes are in 1440ths of an inch: 8.5 inches wide is 12240 and 11 inches high is 15840.
    QCOMPARE(printCharsPerLine(12240), 68); // a letter page
    QCOMPARE(printLinesPerPage(15840), 26);
}

// The class with Q_OBJECT is declared in this .cpp and not in a header, so its generated moc code
// has to be included here, after the class.
QTEST_MAIN(MailRulesTest)
#include "tst_mail_rules.moc"
