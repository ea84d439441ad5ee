// Who is on call, on either engine: ticking one employee clears the one who had the
// mark, in one transaction with the new mark; a refused or vanished write changes
// nothing; two workstations marking two people at once leave exactly one on call.

#include "engine_faults.h"
#include "engine_fixture.h"
#include "telephony/pager_rules.h"
#include "test_workdir.h"

#include <QProcess>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

qint64 rowOf(Database &db, const QString &login)
{
    return db.scalar(QStringLiteral("SELECT rowid FROM Employees WHERE Login = ?"), {login}).toLongLong();
}

// The logins of the employees marked on call, in login order.
QStringList onCallLogins(Database &db)
{
    QStringList logins;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT Login FROM Employees WHERE OnCall = 1 ORDER BY Login")))
        logins << row[0].toString();
    return logins;
}

} // namespace

class OnCallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void tickingMovesTheMarkAndClearingLeavesNobody();
    void failedMarkKeepsTheOneOnCall_data();
    void failedMarkKeepsTheOneOnCall();
    void twoWorkstationsAtOnceLeaveExactlyOne();
    void killedBetweenClearingAndMarkingKeepsTheOneOnCall();
};

void OnCallTest::tickingMovesTheMarkAndClearingLeavesNobody()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    OnCallRules rules(*db);
    QCOMPARE(onCallLogins(*db), QStringList{"jsmith"});
    QCOMPARE(rules.onCallName(), QStringLiteral("John Smith"));

    rules.setOnCall(rowOf(*db, QStringLiteral("bchen")), true);
    QCOMPARE(onCallLogins(*db), QStringList{"bchen"});
    QCOMPARE(rules.onCallName(), QStringLiteral("Betty Chen"));

    // Ticking the one on call again keeps him alone on call.
    rules.setOnCall(rowOf(*db, QStringLiteral("bchen")), true);
    QCOMPARE(onCallLogins(*db), QStringList{"bchen"});

    // Clearing someone else's box does not touch the mark.
    rules.setOnCall(rowOf(*db, QStringLiteral("jsmith")), false);
    QCOMPARE(onCallLogins(*db), QStringList{"bchen"});

    rules.setOnCall(rowOf(*db, QStringLiteral("bchen")), false);
    QVERIFY(onCallLogins(*db).isEmpty());
    QCOMPARE(rules.onCallName(), QString());

    // -1 is yes in a yes/no field, as an older tool writes it: that employee is on call.
    db->execute(QStringLiteral("UPDATE Employees SET OnCall = -1 WHERE Login = 'mgarcia'"));
    QCOMPARE(rules.onCallName(), QStringLiteral("Maria Garcia"));
    rules.setOnCall(rowOf(*db, QStringLiteral("bchen")), true);
    QCOMPARE(onCallLogins(*db), QStringList{"bchen"});
    QCOMPARE(rules.onCallName(), QStringLiteral("Betty Chen"));
}

void OnCallTest::failedMarkKeepsTheOneOnCall_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::newRow("employee deleted by another workstation") << "deleted" << err::RecordDeleted;
    QTest::newRow("writes refused") << "refused" << -1;
}

void OnCallTest::failedMarkKeepsTheOneOnCall()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    const qint64 betty = rowOf(*db, QStringLiteral("bchen"));
    std::unique_ptr<RefusedWrites> refused;
    if (fault == QLatin1String("deleted"))
        dir.open()->execute(QStringLiteral("DELETE FROM Employees WHERE rowid = ?"), {betty});
    else
        refused = std::make_unique<RefusedWrites>(*db, QStringLiteral("Employees"));

    const int got = errorOf([&] { OnCallRules(*db).setOnCall(betty, true); });
    QVERIFY2(got != 0, "a failed mark reported success");
    if (error > 0)
        QCOMPARE(got, error);
    refused.reset();
    // The clearing went back with the failed mark: the one on call still is.
    QCOMPARE(onCallLogins(*db), QStringList{"jsmith"});
}

void OnCallTest::twoWorkstationsAtOnceLeaveExactlyOne()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    qint64 rows[2];
    {
        auto db = dir.open();
        rows[0] = rowOf(*db, QStringLiteral("mgarcia"));
        rows[1] = rowOf(*db, QStringLiteral("bchen"));
    }
    QProcess workers[2];
    for (int i = 0; i < 2; ++i) {
        workers[i].setProcessChannelMode(QProcess::MergedChannels);
        workers[i].start(helperProgram(QStringLiteral("pager_worker")),
                         {dir.path(), QString::number(rows[i]), QStringLiteral("15"), QStringLiteral("pause")});
    }
    for (QProcess &worker : workers) {
        QVERIFY(worker.waitForFinished(120000));
        QVERIFY2(worker.exitCode() == 0, worker.readAll().constData());
    }
    auto db = dir.open();
    const QStringList onCall = onCallLogins(*db);
    QCOMPARE(onCall.size(), 1);
    QVERIFY(onCall.first() == QLatin1String("mgarcia") || onCall.first() == QLatin1String("bchen"));
}

void OnCallTest::killedBetweenClearingAndMarkingKeepsTheOneOnCall()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    qint64 betty;
    {
        auto db = dir.open();
        betty = rowOf(*db, QStringLiteral("bchen"));
    }
    QProcess worker;
    worker.start(helperProgram(QStringLiteral("pager_worker")),
                 {dir.path(), QString::number(betty), QStringLiteral("1"), QStringLiteral("kill")});
    QVERIFY(worker.waitForFinished(60000));
    QCOMPARE(worker.exitStatus(), QProcess::CrashExit);
    auto db = dir.open();
    QCOMPARE(onCallLogins(*db), QStringList{"jsmith"});
}

QTEST_MAIN(OnCallTest)
#include "tst_on_call.moc"
