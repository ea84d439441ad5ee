// Where the program runs: --workdir, the current directory, the folder used last.

#include "app/start_options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace caselore;

// Checks which folder chooseWorkDir picks from three candidates, and that a folder saved with
// rememberWorkDir comes back in a form the choice can use. The rows of choice_data name folders by
// short words; Folders turns each word into a path under a temporary directory, made afresh for
// every row. lastFolderRemembered then joins saving and choosing in one round trip.
class StartOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void lastFolderRemembered();
};

namespace {

// A folder that holds an installation, one that does not, and a plain file.
struct Folders {
    // The directory and all it holds are removed when this object is destroyed, so the paths below
    // are good only while it lives.
    QTemporaryDir tmp;
    QString site, empty, file;
    Folders()
    {
        site = tmp.filePath(QStringLiteral("site"));
        empty = tmp.filePath(QStringLiteral("empty"));
        file = tmp.filePath(QStringLiteral("file"));
        QDir().mkpath(site);
        QDir().mkpath(empty);
        // Opening the file for writing creates it empty, and its presence alone sets site apart
        // from empty.
        QFile ini(QDir(site).filePath(QStringLiteral("CASELORE.INI")));
        ini.open(QIODevice::WriteOnly);
        QFile plain(file);
        plain.open(QIODevice::WriteOnly);
    }
    // "missing" gives a path that is never created; a word not listed gives a null string.
    QString named(const QString &which) const
    {
        if (which == QLatin1String("site"))
            return site;
        if (which == QLatin1String("empty"))
            return empty;
        if (which == QLatin1String("file"))
            return file;
        if (which == QLatin1String("missing"))
            return tmp.filePath(QStringLiteral("missing"));
        return {};
    }
};

} // namespace

void StartOptionsTest::choice_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("chosen"); // which folder, or "" to ask
    QTest::addColumn<QString>("error");  // part of the message, or ""

    QTest::newRow("--workdir wins") << "site" << "empty" << "empty" << "site" << "";
    // Both other candidates are usable here, yet nothing is chosen: a bad option ends in an error,
    // not in a fallback.
    QTest::newRow("--workdir without CASELORE.INI says how to make one")
        << "empty" << "site" << "site" << "" << "holds no CASELORE.INI, so Caselore has not been set up there.\n"
                                                "Make a new site with: caselore-admin init";
    QTest::newRow("--workdir missing") << "missing" << "site" << "site" << "" << "does not exist";
    QTest::newRow("--workdir a file") << "file" << "site" << "site" << "" << "is not a directory";
    QTest::newRow("current directory holds one") << "" << "site" << "empty" << "site" << "";
    QTest::newRow("else the folder used last") << "" << "empty" << "site" << "site" << "";
    // Unlike a bad option, an unusable remembered folder is passed over without an error.
    QTest::newRow("a last folder gone is not used") << "" << "empty" << "missing" << "" << "";
    QTest::newRow("a last folder without CASELORE.INI is not used") << "" << "empty" << "empty" << "" << "";
    QTest::newRow("nothing known: ask") << "" << "empty" << "" << "" << "";
}

void StartOptionsTest::choice()
{
    QFETCH(QString, option);
    QFETCH(QString, current);
    QFETCH(QString, remembered);
    QFETCH(QString, chosen);
    QFETCH(QString, error);
    const Folders f;
    const WorkDirChoice c = chooseWorkDir(f.named(option), f.named(current), f.named(remembered));
    QCOMPARE(c.folder, f.named(chosen));
    // A row with an error demands that part of the message and also the full path given as the
    // option.
    if (error.isEmpty())
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
    else
        QVERIFY2(c.error.contains(error) && c.error.contains(f.named(option)), qPrintable(c.error));
}

void StartOptionsTest::lastFolderRemembered()
{
    const Folders f;
    // Saved with a trailing "/./", the path must still come back equal to the plain one.
    rememberWorkDir(f.site + QStringLiteral("/./"));
    QCOMPARE(rememberedWorkDir(), f.site);
    // A start in a folder that is no working directory goes back to it.
    QCOMPARE(chooseWorkDir({}, f.empty, rememberedWorkDir()).folder, f.site);
}

QTEST_GUILESS_MAIN(StartOptionsTest)
#include "tst_start_options.moc"
