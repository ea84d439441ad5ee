/*
 * The window where a report and its criteria are chosen, and from which the report is previewed,
 * printed or saved. The constructor builds the controls, and load() then fills the lists from the
 * database. Choosing a client refills the location list. On Accept the controls are gathered as
 * plain texts, turned into criteria or a message, and the report is made in one of two ways: read
 * gradually behind an open preview, or read whole with a progress display. Both ways leave the
 * resulting layout in m_lastReport.
 */
#include "report_setup.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/maintenance.h"
#include "data/workdir.h"
#include "reports/report_commands.h"
#include "reports/report_preview.h"
#include "reports/report_query.h"
#include "reports/report_reader.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace caselore {

namespace {

// A QPointer becomes null by itself when the window is destroyed, so instance() never hands out a
// dangling pointer.
QPointer<Report_Setup> openWindow;

const QString Attention = QStringLiteral("ATTENTION!");

// Each entry's tip is its whole text, for the names the list cuts short.
void showWholeNames(QListWidget *list)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setToolTip(list->item(i)->text());
}

// A list without a current item counts as "ALL", the same as its entry of that name, so callers
// never have to deal with a missing choice.
QString selectedText(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item ? item->text() : QStringLiteral("ALL");
}

} // namespace

// Only builds and arranges the controls; the lists stay empty and the date boxes without their
// pattern until load() runs.
Report_Setup::Report_Setup(Session &session, QWidget *parent)
    : MainFrame(session, QStringLiteral("Report_Setup"), QStringLiteral("Caselore - Print Setup"), 7,
                &Session::ReportSetupOpen, parent)
{
    installHelpKey(this);
    auto *central = new QWidget(this);
    setCentralWidget(central);

    m_report = new QComboBox(central);
    m_report->setObjectName(QStringLiteral("cboReport"));
    m_borders[2] = new Panel3D(central, QStringLiteral("Report Criteria"));

    // The index is both the place in m_frames and the number in the object name: makeFrame(2,
    // "Employee") gives m_frames[2], named "Frame_2". The grid at the end of the constructor finds
    // the list frames by these indexes, so they must stay distinct and match it.
    const auto makeFrame = [&](int index, const char *caption) {
        m_frames[index] = new QGroupBox(QString::fromLatin1(caption), central);
        m_frames[index]->setObjectName(QStringLiteral("Frame_%1").arg(index));
        return m_frames[index];
    };
    const auto list = [&](const char *name, QGroupBox *frame) {
        auto *l = new QListWidget(frame);
        l->setObjectName(QString::fromLatin1(name));
        // A long name is cut with an ellipsis (its tip shows it whole) rather than
        // scrolled sideways under a bar that takes the room of a line.
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->setTextElideMode(Qt::ElideRight);
        // Room for four lines of text and a little for the frame, so that the list stays usable at
        // the window's smallest size.
        l->setMinimumHeight(l->fontMetrics().height() * 4 + 8);
        auto *box = new QVBoxLayout(frame);
        box->addWidget(l);
        return l;
    };
    // Stores the panel in m_borders under its index, so each index may be used once. Index 2 is
    // already the "Report Criteria" panel; the labels take 1 and 3 for the dates, 4 for the level,
    // 6 and 5 for the times.
    const auto label = [&](int index, const char *caption, QWidget *parentWidget) {
        m_borders[index] = new Panel3D(parentWidget, QString::fromLatin1(caption));
        m_borders[index]->setMinimumWidth(m_borders[index]->sizeHint().width()); // never squeezed past its caption
        return m_borders[index];
    };

    // A frame of two labelled fields, one under the other.
    const auto fromTo = [&](QGroupBox *frame, int fromLabel, QWidget *from, int toLabel, QWidget *to) {
        auto *grid = new QGridLayout(frame);
        grid->addWidget(label(fromLabel, "From", frame), 0, 0);
        grid->addWidget(from, 0, 1);
        grid->addWidget(label(toLabel, "To", frame), 1, 0);
        grid->addWidget(to, 1, 1);
        return grid;
    };

    QGroupBox *date = makeFrame(3, "Date");
    m_from = new QLineEdit(date);
    m_from->setObjectName(QStringLiteral("from"));
    m_to = new QLineEdit(date);
    m_to->setObjectName(QStringLiteral("to1"));
    fromTo(date, 1, m_from, 3, m_to);
    for (QLineEdit *box : {m_from, m_to}) {
        // A pasted text that is no date is refused aloud: a box left blank would make
        // the report run over every date.
        installPattern(box, DatePattern, [this] {
            m_session.prompter().ok(
                QStringLiteral("THE PASTED TEXT IS NOT A DATE\rPLEASE PASTE A DATE AS MONTH/DAY/YEAR OR YEAR-MONTH-DAY"),
                Attention);
        });
        // Room for a whole date, however narrow the window is made.
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) + 12);
    }

    m_employee = list("employee", makeFrame(2, "Employee"));
    m_client = list("client", makeFrame(0, "Client"));
    m_location = list("lstLocation", makeFrame(6, "Location"));
    // Locations belong to a client, so the list opens up only when clientClicked() finds one
    // chosen.
    m_location->setEnabled(false);
    m_problemType = list("lstProblemType", makeFrame(5, "Problem Type"));

    // Incident level
    QGroupBox *level = makeFrame(4, "Incedent Level");
    const char *levels[] = {"All", "Open"};
    auto *levelGrid = new QGridLayout(level);
    for (int i = 0; i < 2; ++i) {
        m_levelOption[i] = new QRadioButton(QString::fromLatin1(levels[i]), level);
        m_levelOption[i]->setObjectName(QStringLiteral("OPTIncedent_%1").arg(i));
        levelGrid->addWidget(m_levelOption[i], i, 0);
        // The index is captured by value, as the loop variable is gone by the time a button is
        // clicked. The signal is clicked, not toggled, so setChecked() below does not run
        // levelOptionClicked(); that is why the level box is disabled by hand.
        connect(m_levelOption[i], &QRadioButton::clicked, this, [this, i] { levelOptionClicked(i); });
    }
    m_levelOption[0]->setChecked(true);
    m_level = new QLineEdit(level);
    m_level->setObjectName(QStringLiteral("TXTLevel"));
    m_level->setMaxLength(1);
    m_level->setEnabled(false);
    levelGrid->addWidget(label(4, "Level", level), 2, 0);
    levelGrid->addWidget(m_level, 2, 1);

    // Time of day
    QGroupBox *time = makeFrame(7, "Time");
    m_timeFrom = new QComboBox(time);
    m_timeFrom->setObjectName(QStringLiteral("txtTimeFrom"));
    m_timeTo = new QComboBox(time);
    m_timeTo->setObjectName(QStringLiteral("txtTimeTo"));
    fromTo(time, 6, m_timeFrom, 5, m_timeTo);
    // The filter lets eventFilter() swallow typed characters, which a combo box would otherwise
    // use to jump to a matching hour.
    for (QComboBox *box : {m_timeFrom, m_timeTo})
        box->installEventFilter(this);

    // Output
    QGroupBox *output = makeFrame(1, "Output");
    const char *outputs[] = {"Window", "Printer", "File"};
    auto *outputBox = new QVBoxLayout(output);
    for (int i = 0; i < 3; ++i) {
        m_output[i] = new QRadioButton(QString::fromLatin1(outputs[i]), output);
        m_output[i]->setObjectName(QStringLiteral("OPT_Output_%1").arg(i));
        outputBox->addWidget(m_output[i]);
    }
    m_output[0]->setChecked(true);

    m_accept = new QPushButton(QStringLiteral("&Accept"), central);
    m_accept->setObjectName(QStringLiteral("accept"));
    // Lets eventFilter() catch Escape while the Accept button has the focus.
    m_accept->installEventFilter(this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), central);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton *b : {m_accept, m_cancel})
        b->setAutoDefault(false);

    auto *grid = new QGridLayout(central);
    grid->addWidget(m_report, 0, 0, 1, 3);
    grid->addWidget(m_borders[2], 1, 0, 1, 3);
    grid->addWidget(date, 2, 0);
    grid->addWidget(level, 2, 1);
    grid->addWidget(time, 2, 2);
    grid->addWidget(m_frames[2], 3, 0);
    grid->addWidget(m_frames[0], 3, 1);
    grid->addWidget(m_frames[6], 3, 2);
    grid->addWidget(m_frames[5], 4, 0);
    grid->addWidget(output, 4, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_accept);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 4, 2);
    // The lists share the height the window has beyond what the rows above need.
    grid->setRowStretch(3, 1);
    grid->setRowStretch(4, 1);

    // Both signals are needed: currentRowChanged also follows the arrow keys, while itemClicked
    // answers a click on the row that is already current. A click on another row therefore runs
    // the slot twice, which ends with the same list. Clicking the current client again sets its
    // location back to "ALL".
    connect(m_client, &QListWidget::itemClicked, this, &Report_Setup::clientClicked);
    connect(m_client, &QListWidget::currentRowChanged, this, &Report_Setup::clientClicked);
    connect(m_accept, &QPushButton::clicked, this, &Report_Setup::acceptClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);

    buildMenus();
    finishBorders();
    // Never smaller than its controls need; as big as a screen of 800 x 600 leaves room for.
    setMinimumSize(minimumSizeHint());
    // The wished size is first cut to the screen, then raised to the minimum, so the minimum wins
    // on a very small screen. With 800 x 600 available the bound is 780 x 560 and 720 x 560
    // stands; with 640 x 480 available it becomes 620 x 440, unless the controls need more.
    QSize size(720, 560);
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size() - QSize(20, 40));
    resize(size.expandedTo(minimumSizeHint()));
}

void Report_Setup::buildMenus()
{
    addViewMenu({
        {"&Log", QKeySequence(Qt::Key_F5), WindowId::Log},
        {"&Viewer", QKeySequence(Qt::Key_F6), WindowId::Viewer},
        {"&Tree", QKeySequence(Qt::Key_F7), WindowId::Tree},
        {"&Mail", QKeySequence(Qt::Key_F8), WindowId::Email},
        {"&Inventory", QKeySequence(Qt::CTRL | Qt::Key_I), WindowId::Inventory},
        {"&Pager", QKeySequence(Qt::CTRL | Qt::Key_P), WindowId::Pager},
    });
    addSetupMenu();
    addHelp();
    // Without a login the setup menu is shown but cannot be used.
    if (m_session.notLoggedIn())
        setupAction()->setEnabled(false);
}

Report_Setup *Report_Setup::open(Session &session)
{
    return MainFrame::openOne(openWindow, session);
}

Report_Setup *Report_Setup::instance()
{
    return openWindow;
}

void Report_Setup::load()
{
    // Errors while filling the lists are skipped: a missing table leaves its list empty.
    Hourglass hourglass;
    hourglass.set(true);
    markOpen();
    show();
    // Lets the window paint itself before the tables are read, so the user sees it at once rather
    // than after the lists are filled.
    QApplication::processEvents();
    for (QLineEdit *box : {m_from, m_to}) {
        box->setText(DatePattern);
        // The limit is the pattern's own length, so the box holds exactly one date of that shape.
        box->setMaxLength(static_cast<int>(DatePattern.size()));
    }
    if (Database *db = m_session.MainDatabase.get()) {
        // Each list is filled under its own ignoreErrors, so a failure in one does not keep the
        // next from being filled.
        ignoreErrors([&] {
            auto reports = db->openTable(QStringLiteral("Reports"));
            reports->setIndex(QStringLiteral("PrimaryKey"));
            FillList(*reports, m_report, QStringLiteral("ReportName"), 0);
            if (m_report->count() > 0)
                m_report->setCurrentIndex(0);
        });
        ignoreErrors([&] {
            auto employees = db->openTable(QStringLiteral("Employees"));
            FillList(*employees, m_employee, QStringLiteral("name"), 1);
        });
        // The clients come from the table the session already holds, not from one opened here, and
        // the session may have none.
        if (m_session.ClientsTable)
            ignoreErrors([&] { FillList(*m_session.ClientsTable, m_client, QStringLiteral("client_name"), 1); });
        ignoreErrors([&] {
            auto types = db->openTable(QStringLiteral("Problem Types"));
            FillList(*types, m_problemType, QStringLiteral("keyword"), 1);
        });
    }
    for (QListWidget *l : {m_employee, m_client, m_problemType}) {
        // Guarantees that row 0 exists for the selection below, even when the table could not be
        // read or there is no database.
        if (l->count() == 0)
            l->addItem(QStringLiteral("ALL"));
        showWholeNames(l);
        // Selecting the first row would otherwise emit currentRowChanged and, for the client list,
        // run clientClicked() while the window is still being filled.
        const QSignalBlocker block(l);
        l->setCurrentRow(0);
    }
    show();
    QApplication::processEvents();
    // The hours run from "01:00" to "24:00", and there is no "00:00". Hours below 10 get a leading
    // zero, so 9 becomes "09:00" and every entry has five characters.
    for (int hour = 1; hour <= 24; ++hour) {
        const QString entry = (hour < 10 ? QStringLiteral("0") : QString()) + QString::number(hour) + QStringLiteral(":00");
        m_timeFrom->addItem(entry);
        m_timeTo->addItem(entry);
    }
    // A combo box makes its first added item current by itself. Index -1 undoes that, so
    // currentText() is empty and no time is passed on until the user picks one.
    m_timeFrom->setCurrentIndex(-1);
    m_timeTo->setCurrentIndex(-1);
}

// Makes the location list fit the chosen client. With "ALL" clients it is emptied and disabled,
// which criteriaInput() reads as all locations.
void Report_Setup::clientClicked()
{
    const QString chosen = selectedText(m_client);
    if (chosen == QLatin1String("ALL")) {
        m_location->clear();
        m_location->setEnabled(false);
        return;
    }
    m_location->setEnabled(true);
    m_location->clear();
    // Added before the database is asked, so that when the lookup fails the list still offers
    // "ALL", and row 0 can be selected below either way.
    m_location->addItem(QStringLiteral("ALL"));
    if (Database *db = m_session.MainDatabase.get())
        ignoreErrors([&] { m_location->addItems(ReportQuery(*db, nullptr).clientLocations(chosen)); });
    showWholeNames(m_location);
    m_location->setCurrentRow(0);
}

// Keeps the level box in step with the option: "All" empties and locks it, so no level is passed
// on, while "Open" unlocks it with "0" as the starting value.
void Report_Setup::levelOptionClicked(int index)
{
    if (index == 0) {
        m_level->clear();
        m_level->setEnabled(false);
    } else {
        m_level->setEnabled(true);
        m_level->setText(QStringLiteral("0"));
    }
}

// Collects the controls' texts as they stand, without checking them; criteriaFromInput() judges
// them in acceptClicked(). An untouched date box therefore hands over its pattern text.
CriteriaInput Report_Setup::criteriaInput() const
{
    CriteriaInput in;
    in.from = m_from->text();
    in.to = m_to->text();
    in.employee = selectedText(m_employee);
    in.client = selectedText(m_client);
    // The enabled state decides, not the list's content: a disabled list always means "ALL".
    in.location = m_location->isEnabled() ? selectedText(m_location) : QStringLiteral("ALL");
    in.problemType = selectedText(m_problemType);
    in.open = m_levelOption[1]->isChecked();
    in.level = m_level->text();
    in.timeFrom = m_timeFrom->currentText();
    in.timeTo = m_timeTo->currentText();
    return in;
}

// Reads the whole report before laying it out. Null means that there is no report and nothing more
// to say: a closed database and an engine error have already been told to the user, and a
// cancelled reading needs no message.
std::shared_ptr<const ReportLayout> Report_Setup::makeReport(const ReportDefinition &report, const ReportCriteria &criteria)
{
    Database *db = m_session.MainDatabase.get();
    if (!db) {
        m_session.prompter().ok(QStringLiteral("THE DATABASE IS NOT OPEN"), Attention);
        return nullptr;
    }
    try {
        // Declared before the query, which keeps only a plain pointer to it, so the archive is
        // still open for as long as the query lives.
        std::unique_ptr<Database> archive = archiveFor(report);
        ReportQuery query(*db, archive.get());
        std::optional<ReportRows> rows;
        withProgress(this, QStringLiteral("Reading the incidents..."), [&](const PageProgress &progress) {
            rows = query.run(report, criteria, [&](qint64 done, qint64 total) {
                // The counts are 64-bit but the progress display takes int, so larger ones are
                // held at INT_MAX: 3,000,000,000 is passed as 2,147,483,647 instead of wrapping to
                // a negative number. The answer goes back to run(), which stops and gives nothing
                // when it is false.
                return progress(static_cast<int>(std::min<qint64>(done, INT_MAX)), static_cast<int>(std::min<qint64>(total, INT_MAX)));
            });
            return rows.has_value();
        });
        if (!rows)
            return nullptr;
        // Phone numbers and contacts are looked up only for the call-backs report; the others get
        // an empty table and are spared the extra reading.
        const auto contacts = report.kind == ReportKind::CallBacksDue ? query.locationContacts()
                                                                       : QHash<QString, std::pair<QString, QString>>{};
        return std::make_shared<const ReportLayout>(
            buildReport(report, criteria, *rows, QDateTime::currentDateTime(), contacts));
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Report_Setup_accept_Click"), e);
        return nullptr;
    }
}

std::unique_ptr<Database> Report_Setup::archiveFor(const ReportDefinition &report)
{
    // The archive is read where the report looks back; none made yet is no error.
    if (!report.readsArchive)
        return nullptr;
    try {
        return openArchive(m_session.workDir());
    } catch (const EngineError &e) {
        // Any other error goes on to the caller, which reports it. Swallowing it here would give a
        // report that silently lacks the archived incidents.
        if (e.number() != err::FileMissing)
            throw;
    }
    return nullptr;
}

// Opens the preview as soon as the first page is ready and hands it the reader, which it uses to
// read the rest. Null means that the user has already been told why there is no preview.
ReportPreview *Report_Setup::previewWhileReading(const ReportDefinition &report, const ReportCriteria &criteria)
{
    Database *db = m_session.MainDatabase.get();
    if (!db) {
        m_session.prompter().ok(QStringLiteral("THE DATABASE IS NOT OPEN"), Attention);
        return nullptr;
    }
    try {
        // A connection of its own: the preview reads on after this window closes, and
        // its parts never land inside another window's transaction.
        auto own = std::make_unique<Database>(m_session.databaseFile(), workdir::engineOptions(m_session.workDir()));
        auto reader = std::make_unique<ReportReader>(std::move(own), archiveFor(report), report, criteria,
                                                     QDateTime::currentDateTime());
        // The first page before the window shows; the rest while it is open.
        reader->readToPage(0, 4000);
        // Must come before the reader is moved into the preview, which leaves this pointer null.
        // The layout is shared, so m_lastReport gains the later pages as the preview reads them.
        m_lastReport = reader->layout();
        return new ReportPreview(std::move(reader), m_session.prompter());
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Report_Setup_accept_Click"), e);
        return nullptr;
    }
}

// Checks the report's name, then the criteria, and stops at the first problem with a message, so
// nothing is read until both are in order.
void Report_Setup::acceptClicked()
{
    const QString name = m_report->currentText();
    if (name.trimmed().isEmpty()) {
        m_session.prompter().ok(QStringLiteral("PLEASE CHOOSE A REPORT"), Attention);
        return;
    }
    const ReportDefinition *report = reportNamed(name);
    if (!report) {
        m_session.prompter().ok(QStringLiteral("CASELORE CANNOT MAKE THE REPORT \"%1\"\rPLEASE CHOOSE ANOTHER REPORT").arg(name),
                                Attention);
        return;
    }
    const auto criteria = criteriaFromInput(criteriaInput());
    // The result holds either a message for the user or the criteria, so std::get below cannot
    // fail once this test has passed.
    if (const QString *message = std::get_if<QString>(&criteria)) {
        m_session.prompter().ok(*message, Attention);
        return;
    }
    // Only a window can show a report that is still growing. Printing and saving need every page,
    // and grouped or counted reports need every incident, so those go through makeReport().
    if (m_output[0]->isChecked() && ReportReader::reads(*report)) {
        Hourglass hourglass;
        hourglass.set(true);
        ReportPreview *preview = previewWhileReading(*report, std::get<ReportCriteria>(criteria));
        hourglass.set(false);
        if (!preview)
            return;
        m_preview = preview;
        m_preview->show();
        m_preview->raise();
        return;
    }
    std::shared_ptr<const ReportLayout> layout = makeReport(*report, std::get<ReportCriteria>(criteria));
    if (!layout)
        return;
    // Set before printing or saving, so the report is kept whatever becomes of the output.
    m_lastReport = layout;
    if (m_output[1]->isChecked()) {
        printReport(*layout, this, m_session.prompter());
    } else if (m_output[2]->isChecked()) {
        saveReport(*layout, this, m_session.prompter());
    } else {
        // Reached for the window output when ReportReader cannot read the report in parts; the
        // preview gets a finished layout.
        m_preview = new ReportPreview(layout, m_session.prompter());
        m_preview->show();
        m_preview->raise();
    }
}

// Handles keys for the Accept button and the two time lists. Returning true ends the event here,
// so the control never sees it; the rest goes to MainFrame. Arrow keys carry no text and Enter no
// printable one, so both still work in the time lists.
bool Report_Setup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_accept && key->key() == Qt::Key_Escape) {
            // Escape on Accept steps back to the first output option; 27 is the character code of
            // Escape.
            EscToField(m_output[0], 27);
            return true;
        }
        // The time lists are only picked from: typed characters do not choose an hour.
        if ((watched == m_timeFrom || watched == m_timeTo) && !key->text().isEmpty() && key->text()[0].isPrint())
            return true;
    }
    return MainFrame::eventFilter(watched, event);
}

} // namespace caselore
