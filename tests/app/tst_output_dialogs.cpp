// The real save dialog: it starts in the folder the last report was saved in, on this
// workstation, and falls back to the suggested place when that folder is gone.

#include "app/output_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace caselore;

class OutputDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void saveDialogStartsWhereTheLastFileWent();

private:
    // Opens the real save dialog suggesting `suggested`, notes the folder it shows, types
    // `typed` into its name box and presses Enter (cancels it when `typed` is empty).
    std::optional<QString> save(const QString &suggested, const QString &typed, QString *shownFolder);
};

std::optional<QString> OutputDialogsTest::save(const QString &suggested, const QString &typed, QString *shownFolder)
{
    bool seen = false;
    // The dialog is looked for until it is up (it opens inside the call below).
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        QFileDialog *dialog = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible())
                dialog = found;
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        *shownFolder = QDir(dialog->directory()).absolutePath();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (typed.isEmpty() || !name) {
            dialog->reject();
            return;
        }
        name->selectAll();
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll.start();
    QString filter = QStringLiteral("PDF (*.pdf)");
    auto chosen = outputDialogs().saveFileName(nullptr, QStringLiteral("Save the report"), suggested,
                                               {filter}, &filter);
    if (!seen)
        qWarning("the save dialog did not come up");
    return chosen;
}

void OutputDialogsTest::saveDialogStartsWhereTheLastFileWent()
{
    QTemporaryDir home;
    QTemporaryDir reports;
    QVERIFY(home.isValid() && reports.isValid());
    const QString suggested = QDir(home.path()).filePath(QStringLiteral("Open Incident Log.pdf"));

    // The first save starts where suggested; the user goes elsewhere.
    QString shown;
    auto chosen = save(suggested, QDir(reports.path()).filePath(QStringLiteral("week.pdf")), &shown);
    QCOMPARE(shown, QDir(home.path()).absolutePath());
    QVERIFY(chosen);
    QCOMPARE(QFileInfo(*chosen).absolutePath(), QDir(reports.path()).absolutePath());

    // The next one starts there, with the new suggestion's name.
    QCOMPARE(startingSavePath(suggested), QDir(reports.path()).filePath(QStringLiteral("Open Incident Log.pdf")));
    chosen = save(suggested, {}, &shown);
    QCOMPARE(shown, QDir(reports.path()).absolutePath());
    QVERIFY(!chosen); // cancelled: nothing chosen, the folder stays remembered
    QCOMPARE(startingSavePath(suggested), QDir(reports.path()).filePath(QStringLiteral("Open Incident Log.pdf")));

    // A remembered folder that is gone is passed over.
    const QString gone = reports.path();
    reports.remove();
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(startingSavePath(suggested), suggested);
}

QTEST_MAIN(OutputDialogsTest)
#include "tst_output_dialogs.moc"
