// The load benchmark's own checks (no lost counter increment, no lost or phantom edit,
// no error without an engine number) with two workstations for two seconds on a demo
// directory of each engine: a correctness test, not a timing.

#include "engine_fixture.h"
#include "test_workdir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

class BenchLoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void twoWorkstationsLoseNoUpdate();
};

void BenchLoadTest::twoWorkstationsLoseNoUpdate()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    QProcess bench;
    bench.setProcessChannelMode(QProcess::MergedChannels);
    bench.start(QStringLiteral(CASELORE_BENCH_LOAD), {QStringLiteral("--workdir"), dir.path(), QStringLiteral("--processes"),
                                                      QStringLiteral("2"), QStringLiteral("--writers"), QStringLiteral("2"),
                                                      QStringLiteral("--seconds"), QStringLiteral("2")});
    QVERIFY(bench.waitForFinished(240000));
    const QString output = QString::fromUtf8(bench.readAll());
    QVERIFY2(bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0, qPrintable(output));
    // One row for the run, on the directory's engine, its checks passed.
    const QString engine = dir.engine() == Engine::PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    const QRegularExpression row(QStringLiteral("^%1\\s+2\\s.*\\sok\\s").arg(engine), QRegularExpression::MultilineOption);
    QVERIFY2(row.match(output).hasMatch(), qPrintable(output));
    // The counter transaction alone with two writers, its checks passed (every commit
    // counted once, every incident there and numbered without a gap or a twin); on the
    // server beside the same statements run by pgbench, with the ratio of the medians.
    const QString alone = dir.engine() == Engine::PostgreSQL && !QStandardPaths::findExecutable(QStringLiteral("pgbench")).isEmpty()
        ? QStringLiteral("^%1\\s+2\\s+[0-9.]+/[0-9.]+\\s+\\d+\\s+[0-9.]+/[0-9.]+\\s+\\d+\\s+[0-9.]+\\s+(yes|NO)\\s+ok$")
        : QStringLiteral("^%1\\s+2\\s+[0-9.]+/[0-9.]+\\s+\\d+\\s+ok$");
    QVERIFY2(QRegularExpression(alone.arg(engine), QRegularExpression::MultilineOption).match(output).hasMatch(),
             qPrintable(output));
}

QTEST_MAIN(BenchLoadTest)
#include "tst_bench_load.moc"
