// Feeds every file of the picture fuzz corpus to the loader: each must be read and drawn
// (or refused) without a crash and within the drawing budget. Files the fuzzer found
// faults with are kept in the corpus, so they stay mended.

#include "fuzz_one.h"
#include "widgets/picture.h"

#include <QDir>
#include <QtTest>

#include <sys/resource.h>

using namespace caselore;

class PictureCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void everyFileIsReadOrRefusedWithinTheBudget_data();
    void everyFileIsReadOrRefusedWithinTheBudget();
    void memoryStaysBounded();
};

void PictureCorpusTest::everyFileIsReadOrRefusedWithinTheBudget_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(PICTURE_CORPUS));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY2(files.size() >= 20, qPrintable(corpus.path()));
    for (const QString &name : files)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void PictureCorpusTest::everyFileIsReadOrRefusedWithinTheBudget()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const fuzz::Outcome outcome = fuzz::readAndDraw(data);
    QVERIFY2(outcome.withinBudget, qPrintable(QString::number(outcome.work)));
    // The seed files say by their name what they are.
    const QString name = QFileInfo(path).fileName();
    if (name.startsWith(QLatin1String("good-")))
        QVERIFY(outcome.picture);
    else if (name.startsWith(QLatin1String("bad-")))
        QVERIFY(!outcome.picture);
}

void PictureCorpusTest::memoryStaysBounded()
{
#ifdef CASELORE_SANITIZED
    QSKIP("AddressSanitizer's shadow memory and quarantine are counted in the resident size: the bound holds only "
          "without it");
#endif
    rusage usage{};
    QCOMPARE(getrusage(RUSAGE_SELF, &usage), 0);
    QVERIFY2(usage.ru_maxrss < 150 * 1024, qPrintable(QString::number(usage.ru_maxrss))); // kilobytes
}

QTEST_MAIN(PictureCorpusTest)
#include "tst_picture_corpus.moc"
