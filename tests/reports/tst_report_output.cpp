// Reports on pages and in files: the PDF read back with the poppler tools (text, page
// count, the chart's bars), the CSV read back by Python's csv module, and cancelled or
// failed writes (a full disk) that leave no half-written file.

#include "reports/report_layout.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace caselore;

namespace {

const ReportDefinition &report(ReportKind kind)
{
    return reportDefinition(kind);
}

// Builds a row in which only the number, type, problem and level vary. The date follows from the
// number: 99 gives 2026-04-10, and the remainder keeps the dates between 2026-01-01 and
// 2026-10-27, so 300 is back on the first of January. The completion date is not set here; a test
// that needs one sets it itself.
IncidentRow incident(int number, const QString &type, const QString &problem, int level = 0)
{
    IncidentRow r;
    r.number = number;
    r.clientId = QStringLiteral("ACME");
    r.clientName = QStringLiteral("Acme, Inc.");
    r.location = QStringLiteral("Head Office");
    r.type = type;
    r.problem = problem;
    r.solution = QStringLiteral("Fixed");
    r.level = level;
    r.employee = QStringLiteral("John Smith");
    r.date = QDate(2026, 1, 1).addDays(number % 300);
    r.time = QStringLiteral("10:00");
    r.minutes = 5;
    return r;
}

// The rows go in as if already selected, with default criteria. The fixed creation time of
// 2026-04-01 09:00 keeps the clock out of the result.
ReportDocument documentOf(ReportKind kind, const std::vector<IncidentRow> &rows)
{
    ReportRows r;
    r.incidents = rows;
    return buildReport(report(kind), ReportCriteria{}, r, QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
}

// Runs a tool and returns its standard output. A tool that does not start, takes over 60 seconds
// or exits with a code other than 0 gives a text beginning with "FAILED: " instead, so the
// caller's own check on the output fails and can show the reason.
QString run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // Closing the channel gives the tool an end of file, so one that reads its standard input does
    // not wait for more.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the count from pdfinfo's "Pages:" line. Without such a line, as after a failed run, the
// result is -1, which matches no real page count.
int pdfPages(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Pixels of the bars' colour on one page, rendered small.
int barPixels(const QString &pdf, int page, const QString &dir)
{
    // With -singlefile the image is named exactly page.png, with no page number added, so the path
    // below is known. At 40 dots per inch a landscape page of 792 x 612 points is about 440 x 340
    // pixels, few enough to visit one by one.
    const QString prefix = dir + QStringLiteral("/page");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, prefix});
    const QImage image(prefix + QStringLiteral(".png"));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison yields 0 or 1, which is added to the count. The margin allows for
            // smoothed edges: red from 33 to 71, green from 82 to 120 and blue from 145 to 183
            // count as the bars' colour.
            count += std::abs(c.red() - 52) < 20 && std::abs(c.green() - 101) < 20 && std::abs(c.blue() - 164) < 20;
        }
    // The next call uses the same name, so an image left here could be counted as that call's
    // page.
    QFile::remove(prefix + QStringLiteral(".png"));
    return count;
}

} // namespace

// Builds documents from made-up rows, writes them with writePdf or writeCsv, and checks the files
// with outside readers, so the writers are not judged by their own code. Qt Test runs initTestCase
// first, then the other slots in the order declared; a slot ending in _data supplies the rows for
// the slot of the same name without that ending. The tests share only the temporary folder and do
// not depend on each other's files.
class ReportOutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void criteriaFromTheWindowsTexts_data();
    void criteriaFromTheWindowsTexts();
    void chartReportReadsBackFromThePdf();
    void longListRunsOverPagesAndKeepsEveryIncident();
    void emptySelectionSaysNoIncidents();
    void csvReadsBackWithCommasQuotesAndLineBreaks();
    void csvTextsNeverRunAsFormulas_data();
    void csvTextsNeverRunAsFormulas();
    void cancelledOrFailedWriteLeavesNoFile_data();
    void cancelledOrFailedWriteLeavesNoFile();
    void unwritablePlaceIsReported();
    void wholeValuesAndOtherScriptsReachThePage();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

// A failure here makes Qt Test skip all the other tests, so a missing tool shows up once by name
// and not as many unclear failures.
void ReportOutputTest::initTestCase()
{
    for (const char *tool : {"pdftotext", "pdfinfo", "pdftoppm", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup.sh installs it)").arg(QString::fromLatin1(tool))));
}

void ReportOutputTest::criteriaFromTheWindowsTexts_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("timeFrom");
    QTest::addColumn<QString>("timeTo");
    QTest::addColumn<QString>("outcome"); // the message, or the dates and level taken
    // An untouched date field still holds the slashes of its pattern, so "nothing typed" is this
    // text and not an empty one.
    const QString blank = QStringLiteral("  /  /    ");
    QTest::newRow("nothing typed") << blank << blank << false << "" << "" << "" << "- - -";
    QTest::newRow("both dates") << "01/31/2026" << "02/01/2026" << false << "" << "" << "" << "2026-01-31 2026-02-01 -";
    // Blanks left inside the pattern are ignored, so this is 5 January 2026.
    QTest::newRow("digits left out of the pattern") << "1 /5 /2026" << blank << false << "" << "" << ""
                                                    << "2026-01-05 - -";
    // Here and below, \r parts the two lines of a message, and the comparison includes it.
    QTest::newRow("no such day") << "02/30/2026" << blank << false << "" << "" << ""
                                 << "THE FROM DATE IS NOT A VALID DATE\rPLEASE TYPE IT AS MONTH/DAY/YEAR";
    // A two-digit year is refused; no century is assumed for it.
    QTest::newRow("year not whole") << blank << "02/03/26  " << false << "" << "" << ""
                                    << "THE TO DATE IS NOT A VALID DATE\rPLEASE TYPE IT AS MONTH/DAY/YEAR";
    QTest::newRow("from after to") << "03/01/2026" << "02/01/2026" << false << "" << "" << ""
                                   << "THE FROM DATE IS AFTER THE TO DATE";
    // The blank before the digit is dropped, so " 4" is level 4.
    QTest::newRow("open with a level") << blank << blank << true << " 4" << "" << "" << "- - 4";
    QTest::newRow("open without a level") << blank << blank << true << "" << "" << ""
                                          << "THE LEVEL MUST BE A NUMBER FROM 0 TO 9";
    QTest::newRow("level not a digit") << blank << blank << true << "x" << "" << ""
                                       << "THE LEVEL MUST BE A NUMBER FROM 0 TO 9";
    // The same "x" that is refused in the row above is ignored here, because the level is read
    // only when Open is set.
    QTest::newRow("a level without Open counts not") << blank << blank << false << "x" << "" << "" << "- - -";
    QTest::newRow("an empty time range") << blank << blank << false << "" << "10:00" << "10:00"
                                         << "THE TIME FROM AND TIME TO ARE THE SAME\rNO INCIDENT CAN FALL BETWEEN THEM";
}

void ReportOutputTest::criteriaFromTheWindowsTexts()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, open);
    QFETCH(QString, level);
    QFETCH(QString, timeFrom);
    QFETCH(QString, timeTo);
    QFETCH(QString, outcome);
    CriteriaInput input;
    input.from = from;
    input.to = to;
    input.open = open;
    input.level = level;
    input.timeFrom = timeFrom;
    input.timeTo = timeTo;
    input.employee = input.client = input.location = input.problemType = QStringLiteral("ALL");
    // The result holds either a message or the criteria. Both are compared with the same outcome
    // column, so a row needs no flag for which one it expects: a message can't equal text like
    // "2026-01-31 2026-02-01 -", and taken criteria can't equal a message.
    const auto result = criteriaFromInput(input);
    if (const QString *message = std::get_if<QString>(&result)) {
        QCOMPARE(*message, outcome);
        return;
    }
    const ReportCriteria &c = std::get<ReportCriteria>(result);
    // An unset date is written as "-", so "2026-01-05 - -" means a from date, no to date and no
    // level.
    const auto day = [](const std::optional<QDate> &d) { return d ? d->toString(Qt::ISODate) : QStringLiteral("-"); };
    QCOMPARE(QStringLiteral("%1 %2 %3").arg(day(c.from), day(c.to), c.openFromLevel ? QString::number(*c.openFromLevel) : "-"),
             outcome);
    // "ALL" was given for these, and it has to arrive as an empty text, meaning no restriction.
    QVERIFY(c.employee.isEmpty() && c.client.isEmpty() && c.problemType.isEmpty());
}

void ReportOutputTest::chartReportReadsBackFromThePdf()
{
    // The loop makes ten incidents of each of three types, and the extra one brings Printer to 11
    // of 31, which is 35.48 and prints as 35.5%. The uneven total also makes the rounding visible.
    std::vector<IncidentRow> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back(incident(i, i % 3 == 0 ? QStringLiteral("Printer") : i % 3 == 1 ? QStringLiteral("Network")
                                                                                       : QStringLiteral("Telephone"),
                                QStringLiteral("p")));
    rows.push_back(incident(99, QStringLiteral("Printer"), QStringLiteral("p")));
    const ReportDocument doc = documentOf(ReportKind::IncidentsByType, rows);
    const ReportLayout layout(doc);
    const QString pdf = m_dir.filePath(QStringLiteral("types.pdf"));
    QVERIFY(writePdf(layout, pdf).written);
    QCOMPARE(pdfPages(pdf), 1);
    QVERIFY(layout.hasChart(0));
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    for (const char *expected : {"Incidents by Problem Type", "Incidents per problem type", "Printer", "Network",
                                 "Telephone", "Total", "Page 1 of 1"})
        QVERIFY2(text.contains(QString::fromLatin1(expected)), expected);
    // The chart may show the name and count too, so the pattern asks for the whole table line: the
    // name, 11, 0 and the share, parted only by blanks. The -layout option above keeps the cells
    // of a line together for this.
    QVERIFY(QRegularExpression(QStringLiteral("Printer\\s+11\\s+0\\s+35\\.5%")).match(text).hasMatch());
    QVERIFY2(barPixels(pdf, 1, m_dir.path()) > 100, "the chart's bars are drawn");

    // A list report has no chart and no bars.
    const ReportLayout list(documentOf(ReportKind::IncidentLog, rows));
    const QString listPdf = m_dir.filePath(QStringLiteral("list.pdf"));
    QVERIFY(writePdf(list, listPdf).written);
    QCOMPARE(barPixels(listPdf, 1, m_dir.path()), 0);
}

void ReportOutputTest::longListRunsOverPagesAndKeepsEveryIncident()
{
    // Levels run 0, 1, 2, 3 in turn, a hundred rows of each. The rows at level 0 are expected on
    // the pages as well, since selecting is not the layout's work: it prints what it is handed.
    std::vector<IncidentRow> rows;
    for (int i = 1; i <= 400; ++i)
        rows.push_back(incident(i, QStringLiteral("Printer"), QStringLiteral("Problem number %1").arg(i), i % 4));
    const ReportDocument doc = documentOf(ReportKind::OpenIncidentLog, rows);
    const ReportLayout layout(doc);
    QVERIFY(layout.pageCount() > 5);
    const QString pdf = m_dir.filePath(QStringLiteral("open.pdf"));
    QVERIFY(writePdf(layout, pdf).written);
    // The layout's own count must agree with the file's, because the "Page x of y" texts are built
    // on it.
    QCOMPARE(pdfPages(pdf), layout.pageCount());
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The line break after the number keeps "Problem number 4" from being found inside "Problem
    // number 40" or "Problem number 400".
    for (int i = 1; i <= 400; ++i)
        QVERIFY2(text.contains(QStringLiteral("Problem number %1\n").arg(i)), qPrintable(QString::number(i)));
    // Both %1 are replaced by the same number, so this is the footer of the last page.
    QVERIFY(text.contains(QStringLiteral("Page %1 of %1").arg(layout.pageCount())));
    // Landscape: wider than high.
    QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612"))));
}

void ReportOutputTest::emptySelectionSaysNoIncidents()
{
    // No rows must still give one page that states the criteria and says that nothing was found.
    // The second kind writes over the first one's file.
    for (ReportKind kind : {ReportKind::IncidentLog, ReportKind::IncidentsByClient}) {
        const ReportLayout layout(documentOf(kind, {}));
        QCOMPARE(layout.pageCount(), 1);
        const QString pdf = m_dir.filePath(QStringLiteral("empty.pdf"));
        QVERIFY(writePdf(layout, pdf).written);
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.contains(QStringLiteral("No incidents match these criteria.")));
        QVERIFY(text.contains(QStringLiteral("All dates")));
    }
}

void ReportOutputTest::csvReadsBackWithCommasQuotesAndLineBreaks()
{
    // Each text tries one rule of the format: a comma, a quote, CRLF and a bare line feed inside a
    // field, all of these mixed, letters outside ASCII, and an empty field.
    const QStringList problems = {QStringLiteral("Plain"), QStringLiteral("Commas, inside, it"),
                                  QStringLiteral("Says \"offline\""), QStringLiteral("Two\r\nlines"),
                                  QStringLiteral("Bare\nnewline and \"both\", here"), QStringLiteral("Caf\u00e9 \u20ac"),
                                  QStringLiteral("")};
    std::vector<IncidentRow> rows;
    for (int i = 0; i < problems.size(); ++i)
        rows.push_back(incident(i + 1, QStringLiteral("Printer"), problems[i]));
    const ReportDocument doc = documentOf(ReportKind::IncidentLog, rows);
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    QVERIFY(writeCsv(doc, csv).written);
    // The reader opens the file with newline='' so that line breaks inside quotes arrive
    // unchanged, and strict=True turns bad quoting into an error. json.dumps writes other letters
    // as ASCII escapes, so the accented letter and the euro sign get through the pipe whatever the
    // locale.
    const QString json = run(QStringLiteral("python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import csv, json, sys\n"
                                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                             "    print(json.dumps(list(csv.reader(f, strict=True))))"),
                              csv});
    const QJsonArray records = QJsonDocument::fromJson(json.toUtf8()).array();
    // One more record than problems, for the titles. If Python failed, its "FAILED: " text is not
    // JSON, the array is empty and the test stops here, before records[0] is read.
    QCOMPARE(records.size(), problems.size() + 1);
    QStringList titles;
    for (const ReportColumn &c : doc.columns)
        titles << c.title;
    QCOMPARE(records[0].toVariant().toStringList(), titles);
    for (int i = 0; i < problems.size(); ++i)
        QCOMPARE(records[i + 1].toVariant().toStringList(), doc.rows[static_cast<size_t>(i)]);
    // Column 10 is Problem, counted from 0. This checks the document itself: had it changed the
    // line break before writing, file and document would still agree above.
    QCOMPARE(doc.rows[3][10], QStringLiteral("Two\r\nlines"));
    // Records end in CRLF; a line break inside a text stays as it was.
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("Date,Time,Client,Location,No.,Type,Level,Employee,Minutes,Closed,Problem,Solution\r\n"));
    QVERIFY(bytes.contains("\"Says \"\"offline\"\"\""));
    QVERIFY(bytes.endsWith("\r\n"));
}

// Gives each text with the exact bytes of its field. A spreadsheet takes a cell that begins with
// =, +, - or @ as a formula; an apostrophe in front makes it text.
void ReportOutputTest::csvTextsNeverRunAsFormulas_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    // The apostrophe stands inside the quotes, so a CSV reader returns it as the first character
    // of the field.
    QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"http://x\",\"y\")") << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::newRow("at") << QStringLiteral("@SUM(1+1)") << QByteArray("'@SUM(1+1)");
    QTest::newRow("plus") << QStringLiteral("+cmd|' /C calc'!A0") << QByteArray("'+cmd|' /C calc'!A0");
    QTest::newRow("minus text") << QStringLiteral("-2+3") << QByteArray("'-2+3");
    QTest::newRow("tab first") << QStringLiteral("\t=1") << QByteArray("'\t=1");
    // Blanks do not hide the sign that follows them: the check looks past them, yet they stay in
    // the field. Blanks alone are left as they are.
    QTest::newRow("blanks, then equals") << QStringLiteral("  =HYPERLINK(1)") << QByteArray("'  =HYPERLINK(1)");
    QTest::newRow("blanks alone") << QStringLiteral("   ") << QByteArray("   ");
    // Plain signed numbers keep their form so that they can still be summed, while "-2+3" above is
    // not a number and gets the apostrophe.
    QTest::newRow("negative number") << QStringLiteral("-5") << QByteArray("-5");
    QTest::newRow("decimal") << QStringLiteral("+2.5") << QByteArray("+2.5");
    QTest::newRow("formula later in text") << QStringLiteral("a=b") << QByteArray("a=b");
    QTest::newRow("empty") << QString() << QByteArray();
}

void ReportOutputTest::csvTextsNeverRunAsFormulas()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(csvField(text), field);
    // Written through the report as a problem text, the apostrophe form is what a CSV
    // reader gets back.
    const ReportDocument doc = documentOf(ReportKind::IncidentLog, {incident(1, QStringLiteral("Printer"), text)});
    const QString csv = m_dir.filePath(QStringLiteral("formula.csv"));
    QVERIFY(writeCsv(doc, csv).written);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Problem is neither the first nor the last column, so its field has a comma on both sides;
    // looking for them too shows that nothing was added around it.
    QVERIFY(f.readAll().contains(field.isEmpty() ? QByteArray(",,") : QByteArray("," + field + ",")));
}

void ReportOutputTest::cancelledOrFailedWriteLeavesNoFile_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("diskFull"); // else the user cancels a third of the way
    // Two ways to stop, times PDF or CSV, times new or older file: eight rows.
    for (const bool diskFull : {false, true}) {
        const char *how = diskFull ? "disk full" : "cancelled";
        QTest::addRow("pdf, new file, %s", how) << true << false << diskFull;
        QTest::addRow("pdf over an older file, %s", how) << true << true << diskFull;
        QTest::addRow("csv, new file, %s", how) << false << false << diskFull;
        QTest::addRow("csv over an older file, %s", how) << false << true << diskFull;
    }
}

void ReportOutputTest::cancelledOrFailedWriteLeavesNoFile()
{
    QFETCH(bool, pdf);
    QFETCH(bool, existing);
    QFETCH(bool, diskFull);
    std::vector<IncidentRow> rows;
    // Enough rows for the file to pass the 64 KB limit by far: the fixed texts alone take over 40
    // bytes a row, more than 200,000 bytes in the CSV.
    for (int i = 1; i <= 5000; ++i)
        rows.push_back(incident(i, QStringLiteral("Printer"), QStringLiteral("Problem %1").arg(i)));
    const ReportDocument doc = documentOf(ReportKind::IncidentLog, rows);
    const ReportLayout layout(doc);
    // A folder of its own, because the listing below must show only what this one write left
    // behind.
    QTemporaryDir dir;
    const QString path = dir.filePath(pdf ? QStringLiteral("r.pdf") : QStringLiteral("r.csv"));
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older report");
    }
    WriteOutcome outcome;
    if (diskFull) {
        // The disk fills up 64 KB into the file: the process's file size limit, with its
        // signal ignored, fails every write past it as a full disk does.
        struct rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default this signal ends the process. Ignored, it lets the write return an error that
        // the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        outcome = pdf ? writePdf(layout, path) : writeCsv(doc, path);
        // Limit and handler are put back before any check of the outcome, because a failing
        // QVERIFY returns from the function at once and the small limit would then hold for the
        // tests that follow.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!outcome.cancelled);
        QVERIFY(!outcome.error.isEmpty());
    } else {
        int calls = 0;
        // Returning true means go on. With a total of 300 it goes on while done is below 100 and
        // stops the write at 100.
        const auto stopSoon = [&](int done, int total) {
            ++calls;
            return done < total / 3;
        };
        outcome = pdf ? writePdf(layout, path, stopSoon) : writeCsv(doc, path, stopSoon);
        QVERIFY(outcome.cancelled);
        // More than one call shows that the write was stopped under way and not before it began.
        QVERIFY(calls > 1);
    }
    QVERIFY(!outcome.written);
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed. A
    // new file must leave the folder empty; over an older one, only that file may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             existing ? QStringList{path.section('/', -1)} : QStringList{});
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The name alone is not enough: the older report must keep its content, so the new one may
        // not be written straight into it.
        QCOMPARE(old.readAll(), QByteArray("older report"));
    }
    // Afterwards the same report is written whole.
    QVERIFY((pdf ? writePdf(layout, path) : writeCsv(doc, path)).written);
    if (pdf)
        QCOMPARE(pdfPages(path), layout.pageCount());
}

// The folders in the path are not created, so neither writer can open its file. That has to come
// back as an error text, and not as a cancel, which the user would have asked for.
void ReportOutputTest::unwritablePlaceIsReported()
{
    const ReportDocument doc = documentOf(ReportKind::IncidentLog, {incident(1, "Printer", "p")});
    const QString path = m_dir.filePath(QStringLiteral("no/such/folder/r.pdf"));
    for (const WriteOutcome &o : {writePdf(ReportLayout(doc), path), writeCsv(doc, path)}) {
        QVERIFY(!o.written);
        QVERIFY(!o.cancelled);
        QVERIFY(!o.error.isEmpty());
    }
}

void ReportOutputTest::wholeValuesAndOtherScriptsReachThePage()
{
    // Numbers, dates and times are never cut short, and neither are their titles;
    // a text the glyph table leaves to the painter (a script that is shaped) is drawn.
    IncidentRow wide = incident(1234567, QStringLiteral("Printer"), QStringLiteral("\u05de\u05d3\u05e4\u05e1\u05ea"));
    // Two digits each for month and day make the date as long as it gets, and together with the
    // long number and minutes they press on the column widths.
    wide.date = QDate(2026, 12, 28);
    wide.minutes = 98765;
    wide.level = 0;
    // Gives the Closed column a date to print, different from the incident's own so that the
    // search can tell them apart.
    wide.completed = QDate(2026, 12, 30);
    const ReportLayout layout(documentOf(ReportKind::IncidentLog, {wide, incident(2, "Network", "Greek \u03b1\u03b2\u03b3")}));
    const QString pdf = m_dir.filePath(QStringLiteral("whole.pdf"));
    QVERIFY(writePdf(layout, pdf).written);
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A value or title that was shortened to fit its column would not be found whole here.
    for (const QString &expected : {QStringLiteral("12/28/2026"), QStringLiteral("1234567"), QStringLiteral("98765"),
                                    QStringLiteral("12/30/2026"), QStringLiteral("Level"), QStringLiteral("Minutes"),
                                    QStringLiteral("Closed"), QStringLiteral("Greek \u03b1\u03b2\u03b3")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in:\n") + text));
    // The shaped text: its letters are there, in whichever order the reader puts them.
    for (const QChar letter : QStringLiteral("\u05de\u05d3\u05e4\u05e1"))
        QVERIFY2(text.contains(letter), qPrintable(text));
}

// Supplies main with an application object, which painting text needs. The .moc file is included
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(ReportOutputTest)
#include "tst_report_output.moc"
