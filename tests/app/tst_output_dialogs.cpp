// Where the save dialog starts: the folder the last report was saved in on this
// workstation, and the suggested place when that folder is gone.

#include "app/output_dialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace caselore;

class OutputDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void saveDialogStartsWhereTheLastFileWent();
};

void OutputDialogsTest::saveDialogStartsWhereTheLastFileWent()
{
    QTemporaryDir home;
    QTemporaryDir reports;
    QVERIFY(home.isValid() && reports.isValid());
    const QString suggested = QDir(home.path()).filePath(QStringLiteral("Open Incident Log.pdf"));

    // Nothing saved yet: the suggestion as it stands.
    QCOMPARE(startingSavePath(suggested), suggested);

    // After a save elsewhere the next dialog starts there, with the new suggestion's name.
    rememberSaveFolder(QDir(reports.path()).filePath(QStringLiteral("week.pdf")));
    QCOMPARE(startingSavePath(suggested), QDir(reports.path()).filePath(QStringLiteral("Open Incident Log.pdf")));

    // A remembered folder that is gone is passed over.
    const QString gone = reports.path();
    reports.remove();
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(startingSavePath(suggested), suggested);
}

QTEST_GUILESS_MAIN(OutputDialogsTest)
#include "tst_output_dialogs.moc"
