/*
 * Builds a working directory with its first employee and fills it with sample data for trying the
 * program out. initWorkingDirectory has to run first; seedDemo then adds clients, locations,
 * employees, messages, incidents and equipment, and addIncidentHistory books further calls on
 * those locations. The constant tables at the top supply the rows and are also what the random
 * generators pick from. Generators for sample data start from fixed numbers, while passwords come
 * from the system's generator and dates are counted back from today. Incident numbers come from a
 * counter kept with each location.
 */
#include "seed.h"

#include "data/access.h"
#include "data/cursor.h"
#include "data/database.h"
#include "data/passwords.h"
#include "data/values.h"
#include "data/workdir.h"
#include "reports/report_criteria.h"
#include "seed_knowledge.h"
#include "wmf_writer.h"

#include <QColor>
#include <QDate>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace caselore::seed {

namespace {

// One row of Clients. The id links to LocationSeed::client and, in lower case, also names the
// client's picture file.
struct ClientSeed {
    const char *id;
    const char *name;
    int format; // 0 address, 1 description, 2 none
    // Written as 0xRRGGBB without an alpha part, which writePicture adds.
    unsigned colour;
};

// The ids are repeated as plain text in Locations and in the incidents and equipment of seedDemo,
// so a change here must be made there too. The apostrophe in one name needs no doubling, since
// names reach SQL as bound values.
const ClientSeed Clients[] = {
    {"ACME", "Acme Manufacturing", 0, 0x3b6ea5},
    {"BRIGHT", "Bright Dental Group", 1, 0x2e8b57},
    {"CITY", "City Library", 2, 0x8b4513},
    {"DELTA", "Delta Freight O'Neil", 0, 0x6a5acd},
    {"EVER", "Evergreen Insurance", 1, 0xb22222},
};

// One row of the Category table. Client and category together identify a location; the category
// alone need not be unique.
struct LocationSeed {
    const char *client;
    const char *category;
    const char *contact;
    const char *address;
    const char *city;
    const char *state;
    const char *zip;
    // Filled up with blanks to 19 places: 14 for the number, a blank, and four for what may follow
    // it, as in "(217) 555-0142 12  ". The employees' numbers have the same width.
    const char *phone;
};

// Also the list from which generated incidents draw their location. Adding or moving an entry
// therefore changes what the fixed random sequences produce.
const LocationSeed Locations[] = {
    {"ACME", "Head Office", "Dana Whitfield", "100 Industrial Way", "Springfield", "IL", "62701", "(217) 555-0100     "},
    {"ACME", "Warehouse", "Luis Ortega", "7 Dock Road", "Springfield", "IL", "62702", "(217) 555-0142 12  "},
    {"BRIGHT", "Main Street Clinic", "Priya Natarajan", "45 Main Street", "Riverton", "WY", "82501", "(307) 555-0199     "},
    {"BRIGHT", "North Clinic", "Tom Becker", "12 Pine Avenue", "Riverton", "WY", "82501", "(307) 555-0120     "},
    {"CITY", "Central Branch", "Helen Okafor", "1 Library Plaza", "Lakeside", "MN", "55401", "(612) 555-0111 200 "},
    {"DELTA", "Depot", "Sean O'Neil", "88 Freight Lane", "Harbor City", "CA", "90710", "(310) 555-0177     "},
    {"EVER", "Claims", "Maria Rossi", "500 Evergreen Blvd", "Portland", "OR", "97201", "(503) 555-0160     "},
    {"EVER", "Sales", "Kevin Liu", "502 Evergreen Blvd", "Portland", "OR", "97201", "(503) 555-0161     "},
};

// Feeds two tables: the phone numbers go to Employees (pager as Secondary Phone) and startup goes
// to Features.
struct EmployeeSeed {
    const char *login;
    const char *name;
    int level;
    const char *phone;
    const char *pager;
    const char *startup;
};

// seedDemo refers to some of these logins and names again in literal SQL, for the on-call mark,
// the messages and the mail settings. It also replaces Betty's start screen after this one has
// been stored.
const EmployeeSeed Employees[] = {
    {"jsmith", "John Smith", 5, "(555) 010-2000     ", "(555) 010-2900     ", "Viewer"},
    {"mgarcia", "Maria Garcia", 7, "(555) 010-2001     ", "(555) 010-2901     ", "Tree"},
    {"bchen", "Betty Chen", 3, "(555) 010-2002     ", "(555) 010-2902     ", "Viewer"},
    {"manager", "Pat Manager", 9, "(555) 010-2003     ", "(555) 010-2903     ", "Viewer"},
};

// Stored as the selectable problem types and drawn from for generated incidents. The types of the
// hand-written incidents are words from this list.
const char *ProblemTypes[] = {"Hardware", "Software", "Network", "Printer", "Training", "Telephone"};

// A wiring diagram as a Windows metafile, to try the Diagrams window on.
void writeNetworkDiagram(const QString &path)
{
    // All positions below are in the units of this 4000 by 3200 area, not in pixels.
    WmfWriter wmf(QRect(0, 0, 4000, 3200)); // room below the last line for its descenders
    // Shapes carry no colours of their own, so each uses the pen and brush set last; moving one of
    // these lines recolours what follows.
    wmf.pen(QColor(0, 0, 0), 20);
    wmf.brush(QColor(220, 235, 250));
    wmf.rectangle(QRect(200, 200, 1200, 700));
    wmf.rectangle(QRect(2600, 200, 1200, 700));
    wmf.brush(QColor(250, 230, 200));
    wmf.ellipse(QRect(1400, 1800, 1200, 800));
    wmf.pen(QColor(0, 90, 160), 30);
    // The lines start at the lower edge of the two boxes (200 + 700 = 900) and end at the height
    // where the ellipse begins, 1800.
    wmf.line(QPoint(800, 900), QPoint(1800, 1800));
    wmf.line(QPoint(3200, 900), QPoint(2200, 1800));
    wmf.brush(QColor(160, 200, 120));
    // A triangle pointing down, in the gap between the boxes, which lies between x = 1400 and x =
    // 2600.
    wmf.polygon({QPoint(1700, 300), QPoint(2300, 300), QPoint(2000, 800)});
    wmf.textColour(QColor(0, 0, 0));
    wmf.font(160);
    wmf.text(QPoint(300, 350), "Workstation");
    wmf.text(QPoint(2700, 350), "Printer");
    wmf.text(QPoint(1600, 2050), "Switch");
    // The byte e9 is an accented e in the Western Windows character set. The blank after it also
    // ends the escape; a following letter from a to f would be read as part of the number.
    wmf.text(QPoint(200, 2800), "Caf\xe9 network - patch panel B");
    wmf.save(path);
}

// Opens no transaction of its own and relies on the one seedDemo holds. Clients are inserted
// before the locations that refer to them.
void insertClientsAndLocations(Database &db, const QString &dir)
{
    writeNetworkDiagram(QDir(dir).filePath(QStringLiteral("network.wmf")));
    for (const ClientSeed &c : Clients) {
        // Only the file name, such as acme.bmp, goes into the table. The file itself is put into
        // the working directory, so the directory can be moved as a whole.
        const QString picture = QStringLiteral("%1.bmp").arg(QString::fromLatin1(c.id).toLower());
        writePicture(QDir(dir).filePath(picture), QString::fromLatin1(c.name), c.colour);
        db.execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name, Memo_Or_Address, Picture) VALUES (?, ?, ?, ?)"),
                   {QString::fromLatin1(c.id), QString::fromUtf8(c.name), c.format, picture});
    }
    for (const LocationSeed &l : Locations) {
        // The counter IncedentNumber starts at 0, so the first incident booked by insertIncident
        // at a location gets number 1.
        db.execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, Contact, Address, City, State, Zip, "
                                  "Phone, Notes, IncedentNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                   {QString::fromLatin1(l.client), QString::fromUtf8(l.category), QString::fromUtf8(l.contact),
                    QString::fromUtf8(l.address), QString::fromUtf8(l.city), QString::fromLatin1(l.state),
                    QString::fromLatin1(l.zip), QString::fromLatin1(l.phone),
                    QStringLiteral("Front desk opens at 8:00. Ask for %1.").arg(QString::fromUtf8(l.contact))});
    }
}

// Books one incident at an existing location; client and category must match a row of Category,
// whose counter supplies the number. Level 0 means closed, and such an incident is recorded as
// completed by its author at the very time it was opened.
void insertIncident(Database &db, const QString &client, const QString &category, const QString &type,
                    const QString &problem, const QString &solution, int level, const QString &author,
                    const QDate &date, const QString &time)
{
    // The location's counter is read, increased and written in one transaction.
    Transaction t(db);
    // Numbers run separately for each location: a counter of 4 makes this incident number 5,
    // whatever other locations have reached.
    const int number = db.scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Client_ID = ? AND Category = ?"),
                                 {client, category})
                           .toInt()
        + 1;
    db.execute(QStringLiteral("UPDATE Category SET IncedentNumber = ? WHERE Client_ID = ? AND Category = ?"),
               {number, client, category});
    // Decides whether the three completion columns are filled or stay NULL.
    const bool closed = level == 0;
    // CallBack is 1 from level 3 upwards and NULL below. Tot_Time is worked out from the number to
    // look varied without a random generator: number 1 gives 5 + 7 = 12, number 6 gives 5 + 42 %
    // 40 = 7, and the range is 5 to 44.
    db.execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Type, Problem, Solution, Level, "
                              "CallBack, Num_Calls, Auth_Name, Auth_Date, Time, Auth_Name_Comp, Comp_Date, Time_Comp, "
                              "Tot_Time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '1', ?, ?, ?, ?, ?, ?, ?)"),
               {client, category, number, type, problem, solution, QString::number(level), level >= 3 ? 1 : QVariant(),
                author, date.toString(Qt::ISODate), time, closed ? QVariant(author) : QVariant(),
                closed ? QVariant(date.toString(Qt::ISODate)) : QVariant(), closed ? QVariant(time) : QVariant(),
                QString::number(5 + (number * 7) % 40)});
    t.commit();
}

} // namespace

// Takes every character independently from the operating system's random source, not from a seeded
// generator like those for the sample rows, so the result differs from run to run. A length of 0
// gives an empty string.
QString randomPassword(int length)
{
    // 56 characters without l, o, I, O, 0 and 1, which are easily confused when a password is
    // copied from the screen by hand.
    static const QString alphabet = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString out;
    for (int i = 0; i < length; ++i)
        out += alphabet[static_cast<int>(QRandomGenerator::system()->bounded(static_cast<quint32>(alphabet.size())))];
    return out;
}

// Draws a simple sign, a coloured box with a disc and the title's first word, and the whole title
// beneath, then saves it as BMP. Drawing text with Qt needs a QGuiApplication, so one has to exist
// before this is called. Returns false if the file could not be written.
bool writePicture(const QString &path, const QString &title, unsigned colour)
{
    QImage image(240, 160, QImage::Format_RGB32);
    // The top byte makes the colour opaque; QRgb keeps alpha there and `colour` has none. The
    // other shades are derived from this base, so one number is enough for each picture.
    const QColor base(QRgb(0xff000000u | colour));
    image.fill(base.lighter(170));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(base.darker(130), 3));
    p.setBrush(base);
    p.drawRoundedRect(QRectF(20, 20, 200, 90), 12, 12);
    p.setBrush(base.lighter(130));
    p.drawEllipse(QPointF(60, 65), 25, 25);
    p.setPen(Qt::white);
    // Sizes are given in pixels, so the text fits its rectangles whatever resolution the platform
    // reports.
    QFont font;
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    // Only the first word fits beside the disc: "Acme Manufacturing" shows "Acme" here and appears
    // in full below the box.
    p.drawText(QRectF(90, 30, 125, 70), Qt::AlignCenter | Qt::TextWordWrap, title.section(QLatin1Char(' '), 0, 0));
    p.setPen(base.darker(160));
    font.setPixelSize(13);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(10, 118, 220, 36), Qt::AlignCenter | Qt::TextWordWrap, title);
    // The painter has to let go of the image before it is saved.
    p.end();
    return image.save(path, "BMP");
}

// Makes everything a login needs: the row in Employees, its settings in Features and whatever the
// engine's access object creates. seedDemo calls this inside its own transaction, so Transaction
// must work nested.
void addEmployee(Database &db, const Account &account, int email)
{
    // The row and, on the server, the employee's own role: both or neither.
    Transaction t(db);
    // Keeps the differences between the engines out of this function: the object decides what the
    // Password column holds and what createLogin does.
    const auto access = employeeAccess(db);
    auto employees = db.openTable(QStringLiteral("Employees"));
    employees->addNew();
    employees->setField(QStringLiteral("Name"), account.name);
    employees->setField(QStringLiteral("Login"), account.login);
    // The column gets what passwordField makes of the password, while createLogin below is given
    // the password as typed.
    employees->setField(QStringLiteral("Password"), access->passwordField(account.password));
    employees->setField(QStringLiteral("Level"), account.level);
    employees->setField(QStringLiteral("Email"), email);
    employees->setField(QStringLiteral("OnCall"), 0);
    employees->update();
    // Copies the first row of Default Features under the new login. If that table has no row, the
    // SELECT yields nothing and the employee gets no row in Features, so later UPDATEs on it would
    // change nothing.
    db.execute(QStringLiteral("INSERT INTO Features (Login, Pictures, Search_View, DoFuzzy, Search_Case, Problem_Req, "
                              "Solution_Req, LProb_Types, Escalation, Pause_interval, StartupScreen) "
                              "SELECT ?, Pictures, Search_View, DoFuzzy, Search_Case, Problem_Req, Solution_Req, "
                              "LProb_Types, Escalation, Pause_Interval, StartupScreen FROM [Default Features] "
                              "ORDER BY rowid LIMIT 1"),
               {account.login});
    // Comes after both rows and before the commit, so a failure here also undoes the rows.
    access->createLogin(account.login, account.password, account.level);
    t.commit();
}

// Creates the directory, the database, the settings files, the logo and the SA employee, in that
// order. It does not test whether a database is already there; initCommand does that beforehand.
void initWorkingDirectory(const QString &dir, const QString &saPassword)
{
    // No error if the directory exists, which is the normal case for a server, where init has
    // already written the settings.
    QDir().mkpath(dir);
    // A CASELORE.INI already there names the engine (the server's connection included).
    const OpenOptions engine = workdir::engineOptions(dir);
    // The engine was read beforehand, because the settings files are rewritten in the next step
    // and must name the same engine again.
    workdir::createDatabase(dir);
    workdir::writeEngineFiles(dir, engine);
    writePicture(QDir(dir).filePath(QStringLiteral("logo.bmp")), QStringLiteral("Caselore Support Desk"), 0x1f4e79);
    // Reads the options afresh, from the files just written, so this connection is made the way
    // later program starts will make theirs.
    Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
    // SA gets level 9, the highest level used by the sample employees as well.
    addEmployee(db, Account{QStringLiteral("SA"), QStringLiteral("System Administrator"), saPassword, 9});
}

// Adds a name only if it is not there yet, so it can be called repeatedly. The demo does so: once
// from initCommand and again from seedDemo.
void addReportNames(Database &db)
{
    for (const ReportDefinition &report : reportDefinitions())
        db.execute(QStringLiteral("INSERT INTO Reports (ReportName) SELECT ? WHERE NOT EXISTS "
                                  "(SELECT 1 FROM Reports WHERE ReportName = ?)"),
                   {report.name, report.name});
}

// Composes problem texts from four word lists and inserts them in batches. The same seedValue
// gives the same random numbers on each run; the dates move with the current day. `progress` may
// be empty.
void addGeneratedSolutions(Database &db, qint64 count, quint32 seedValue, const Progress &progress)
{
    static const char *devices[] = {"printer", "laser printer", "scanner", "monitor", "keyboard", "mouse", "modem",
                                    "network card", "hard disk", "tape drive", "label printer", "router", "switch",
                                    "docking station", "projector", "telephone", "fax machine", "card reader"};
    // Some entries contain %1, which is filled with a number below; the others are used as they
    // stand.
    static const char *symptoms[] = {"does not power on", "makes a grinding noise", "shows error code %1",
                                     "stops responding after %1 minutes", "is not detected", "prints blank pages",
                                     "drops the connection", "runs very slowly", "reports a paper jam",
                                     "gives a blue screen", "loses its settings", "beeps %1 times at start"};
    static const char *contexts[] = {"at the front desk", "in the warehouse", "after the latest update",
                                     "since the power cut", "only in the morning", "for every user",
                                     "when printing large files", "on the second floor", "after a restart",
                                     "in the training room"};
    static const char *fixes[] = {"Reseat the cables and restart the device.", "Install the current driver from the vendor disk.",
                                  "Replace the power supply.", "Reset the device to its factory settings.",
                                  "Clean the rollers and sensors.", "Update the firmware and reboot.",
                                  "Swap the network cable and check the port lights.",
                                  "Run the disk check utility and defragment.", "Replace the unit under warranty."};
    QRandomGenerator rng(seedValue);
    // Read from the database, so the entries belong to clients that exist. The fallback keeps the
    // list from being empty, as a client is picked by index for each row.
    const QStringList clients = [&] {
        QStringList ids;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT Client_ID FROM Clients")))
            ids << row[0].toString();
        if (ids.isEmpty())
            ids << QStringLiteral("ACME");
        return ids;
    }();
    const QDate today = QDate::currentDate();
    // One transaction for each row would be slow and a single one for all very large. 100,000
    // entries make 20 transactions.
    const qint64 batch = 5000;
    // Has no step of its own, because the inner loop advances `done`. A count of 12,000 runs as
    // 5,000, 5,000 and 2,000; zero or less inserts nothing.
    for (qint64 done = 0; done < count;) {
        Transaction t(db);
        const qint64 end = std::min(count, done + batch);
        for (; done < end; ++done) {
            // Takes the array by reference, so std::size still knows its length and lists can grow
            // without a number to adjust.
            const auto pick = [&](const auto &array) { return array[rng.bounded(static_cast<quint32>(std::size(array)))]; };
            QString symptom = QString::fromLatin1(pick(symptoms));
            // Gives 2 to 98, as the upper bound is excluded. It is drawn even when the symptom has
            // no place for it.
            const int number = static_cast<int>(rng.bounded(2, 99));
            // Tested first because Qt prints a warning when arg() finds no place mark.
            if (symptom.contains(QLatin1String("%1")))
                symptom = symptom.arg(number);
            // The first call fills three marks at once, so inserted text is not searched for marks
            // again; %4 is then the lowest one left for the second call. The number has six
            // digits.
            const QString problem = QStringLiteral("%1 %2 %3 (ticket %4)")
                                        .arg(QString::fromLatin1(pick(devices)), symptom,
                                             QString::fromLatin1(pick(contexts)))
                                        .arg(rng.bounded(100000, 999999));
            QString text = problem;
            // The text starts with a device name in lower case, so it is not empty and its first
            // letter can be raised.
            text[0] = text[0].toUpper();
            // Dates are spread over the last 2,000 days, from today back to 1,999 days ago.
            db.execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem, Solution, Auth_Name, Auth_Date) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {clients[static_cast<int>(rng.bounded(static_cast<quint32>(clients.size())))], text,
                        QString::fromLatin1(pick(fixes)), QStringLiteral("John Smith"),
                        today.addDays(-static_cast<int>(rng.bounded(2000))).toString(Qt::ISODate)});
        }
        t.commit();
        // Called after the commit, so the number shown is what has really been stored. The last
        // call has done equal to count, which makes progressBar end its line.
        if (progress)
            progress(QStringLiteral("Knowledge base"), done, count);
    }
}

namespace {

// A logic tree of diagnostic questions, five levels deep on the printing branch.
void insertLogicTree(Database &db, const QDate &today)
{
    // `parent` holds the code of the question above, and 0 marks a question at the top.
    struct Node {
        int code, parent;
        const char *title, *problem, *solution;
    };
    // Parents stand before their children, so a row's parent is already in the table when it is
    // inserted. The longest path is 1, 4, 6, 11, 13: from Printing down to a page without an
    // address.
    const Node nodes[] = {
        {1, 0, "Printing", "The user cannot print.", "Work through the printing questions below."},
        {2, 0, "Network", "The user cannot reach the network.", "Check the cable and the network light first."},
        {3, 0, "Mail", "The user cannot send or receive mail.", "Find out whether only mail fails or the whole network."},
        {4, 1, "Nothing prints", "The job leaves the queue but nothing comes out.", "Check the printer is online and has paper."},
        {5, 1, "Poor quality", "Pages are faded or streaked.", "Check the toner or ink level."},
        {6, 4, "Printer offline", "The printer shows as offline.", "Power-cycle the printer and set it online."},
        {7, 4, "Paper jam light", "The jam light is on with no visible jam.", "Open all covers and clean the sensor."},
        {8, 4, "Job stuck in queue", "The job stays in the queue with status Printing.", "Cancel the job and restart the print spooler."},
        {9, 5, "Faded pages", "Print is light over the whole page.", "Replace the toner cartridge."},
        {10, 5, "Streaks down the page", "A line runs down every page at the same place.", "Clean or replace the drum."},
        {11, 6, "Network printer", "The offline printer is shared over the network.", "Print a configuration page to see its address."},
        {12, 6, "USB printer", "The offline printer hangs on a USB cable.", "Try another USB port and cable."},
        {13, 11, "No address on the page", "The configuration page shows no network address.", "Set a fixed address on the printer's panel."},
        {14, 11, "Address has changed", "The address on the page differs from the one the port uses.", "Change the printer port to the new address."},
        {15, 2, "No connection", "No network icon at all.", "Reseat the network cable."},
        {16, 2, "Slow network", "Everything works, but slowly.", "Ask whether other users are slow too."},
        {17, 15, "Cable is fine", "The cable is seated and the light is off.", "Try another wall port or replace the card."},
        {18, 17, "Other port works", "The computer connects from another wall port.", "Report the dead wall port to the building services."},
        {19, 3, "Mail will not send", "Messages stay in the outbox.", "Check the outgoing server name and password."},
        {20, 3, "Mailbox full", "The user is told the mailbox is full.", "Archive old mail to a personal folder."},
    };
    for (const Node &node : nodes)
        db.execute(QStringLiteral("INSERT INTO Tree (code, parent, title, problem, solution, auth_name, auth_date, deleted) "
                                  "VALUES (?, ?, ?, ?, ?, 'John Smith', ?, 0)"),
                   {node.code, node.parent, QString::fromLatin1(node.title), QString::fromLatin1(node.problem),
                    QString::fromLatin1(node.solution), today.toString(Qt::ISODate)});
}

} // namespace

// Expects a directory that initWorkingDirectory has prepared, with SA in it. Master data goes in
// as one transaction, the incidents follow one by one, then the equipment that refers to them, and
// for the large size the bulk rows. The result lists the new employees with their passwords in
// clear, for the caller to show.
std::vector<Account> seedDemo(const QString &dir, Size size, const Progress &progress)
{
    Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
    std::vector<Account> accounts;
    {
        // Covers everything up to the commit below, so an error on the way leaves no partly filled
        // set of clients, employees and messages in the database. Pictures already written to the
        // directory stay.
        Transaction t(db);
        insertClientsAndLocations(db, dir);
        for (const EmployeeSeed &e : Employees) {
            // The password has to be kept in `a`, since the caller can only show it from there.
            Account a{QString::fromLatin1(e.login), QString::fromUtf8(e.name), randomPassword(), e.level};
            addEmployee(db, a);
            // addEmployee knows nothing of phones and towns, so they are added to the row it has
            // just inserted.
            db.execute(QStringLiteral("UPDATE Employees SET [Primary Phone] = ?, [Secondary Phone] = ?, City = 'Springfield', "
                                      "State = 'IL' WHERE Login = ?"),
                       {QString::fromLatin1(e.phone), QString::fromLatin1(e.pager), a.login});
            // Changes the row addEmployee copied from Default Features, which is why it cannot
            // come earlier.
            db.execute(QStringLiteral("UPDATE Features SET StartupScreen = ?, DoFuzzy = 1, Pictures = 1, Search_Case = 1 "
                                      "WHERE Login = ?"),
                       {QString::fromLatin1(e.startup), a.login});
            accounts.push_back(a);
        }
        // addEmployee stores 0 for everyone, so exactly one sample employee is on call.
        db.execute(QStringLiteral("UPDATE Employees SET OnCall = 1 WHERE Login = 'jsmith'"));
        // Until the other main windows exist, new employees start in the Problem Viewer.
        db.execute(QStringLiteral("UPDATE [Default Features] SET StartupScreen = 'Viewer'"));
        // SA was created before the defaults were changed and still has a copy of the old ones, so
        // that row is changed separately.
        db.execute(QStringLiteral("UPDATE Features SET StartupScreen = 'Viewer' WHERE Login = 'SA'"));
        for (const char *type : ProblemTypes)
            db.execute(QStringLiteral("INSERT INTO [Problem Types] (keyword) VALUES (?)"), {QString::fromLatin1(type)});
        addReportNames(db);
        const QDate today = QDate::currentDate();
        insertKnowledgeBase(db, dir);
        insertLogicTree(db, today);
        // Messages between employees: an escalation and its reply (its body as a reply
        // holds it), and a few for Betty, who starts in her mail list.
        const QString stars(58, QLatin1Char('*'));
        // Repeats the first message word for word below a line of 58 stars, with its time of
        // 09:15:00. If the text or the time of that message is changed in the INSERT, this has to
        // follow.
        const QString replyBody = QStringLiteral("Called them, rollers cleaned.\r\n") + stars
            + QStringLiteral("\r\nFROM : John Smith - ") + shortDateText(today) + QStringLiteral(" - 09:15:00\r\n") + stars
            + QStringLiteral("\r\nThe warehouse printer is jamming again; can you call them?");
        // The six values are bound in the order of the rows: one date for each message, and for
        // the reply its body before the date. Inserting a message in the middle shifts the values
        // after it.
        db.execute(QStringLiteral("INSERT INTO Escalation (Name, [From], subject, message, Esc_Date, Esc_Time, Client_Id, Category, type) VALUES "
                                  "('John Smith', 'Maria Garcia', 'Printer at Acme', 'The warehouse printer is jamming again; can you call them?', ?, '09:15:00', 'ACME', 'Warehouse', 1),"
                                  "('Maria Garcia', 'John Smith', 'R: Printer at Acme', ?, ?, '11:02:30', 'ACME', 'Warehouse', 3),"
                                  "('Betty Chen', 'Pat Manager', 'Staff meeting', 'Staff meeting on Friday at 10.', ?, '08:00:00', NULL, NULL, 2),"
                                  "('Betty Chen', 'John Smith', 'Scanner at the North Clinic', 'The scanner driver is gone after the update; can you look at it?', ?, '16:40:05', 'BRIGHT', 'North Clinic', 1),"
                                  "('Betty Chen', 'Maria Garcia', 'Training on Monday', 'The new staff start on Monday; could you show them the log window?', ?, '13:05:00', NULL, NULL, 0)"),
                   {today.toString(Qt::ISODate), replyBody, today.toString(Qt::ISODate), today.addDays(-1).toString(Qt::ISODate),
                    today.addDays(-1).toString(Qt::ISODate), today.addDays(-3).toString(Qt::ISODate)});
        // Maria and Betty hear of new mail at once; Betty starts in her mail list.
        db.execute(QStringLiteral("UPDATE Features SET Escalation = 1 WHERE Login IN ('mgarcia', 'bchen')"));
        // Replaces the start screen taken from Employees in the loop above, so it has to come
        // after it.
        db.execute(QStringLiteral("UPDATE Features SET StartupScreen = 'Email' WHERE Login = 'bchen'"));
        t.commit();
    }
    // Incidents: open and closed, some older than the 30-day warning threshold.
    const QDate today = QDate::currentDate();
    // Ages are in days before today, so the picture stays the same whenever the demo is made. Two
    // open incidents, 45 and 35 days old, lie beyond the 30 days; the oldest at 400 days is
    // closed.
    const struct {
        const char *client, *category, *type, *problem, *solution;
        int level, daysAgo;
    } incidents[] = {
        {"ACME", "Head Office", "Printer", "Printer jams on long jobs", "Cleaned rollers", 0, 2},
        {"ACME", "Warehouse", "Network", "Cannot reach shared drive", "", 3, 45},
        {"BRIGHT", "Main Street Clinic", "Software", "Scheduling program freezes", "Deleted lock file", 0, 60},
        {"BRIGHT", "North Clinic", "Telephone", "Modem does not dial", "", 2, 35},
        {"CITY", "Central Branch", "Hardware", "Touch screen unresponsive", "", 1, 5},
        {"DELTA", "Depot", "Hardware", "Workstation reboots", "Replaced power supply", 0, 400},
        {"EVER", "Claims", "Software", "Mail asks for password", "", 4, 1},
    };
    // Each call is a transaction of its own. The order decides the numbers, although here every
    // location occurs just once and each incident gets number 1.
    for (const auto &i : incidents)
        insertIncident(db, QString::fromLatin1(i.client), QString::fromUtf8(i.category), QString::fromLatin1(i.type),
                       QString::fromLatin1(i.problem), QString::fromLatin1(i.solution), i.level,
                       QStringLiteral("John Smith"), today.addDays(-i.daysAgo), QStringLiteral("10:30"));
    // Equipment at the locations; some incidents name the item they were about.
    const struct {
        // Client and category must be written as in Locations, since they are what ties an item to
        // its place.
        const char *client, *category, *kind, *make, *model, *serial;
        // The warranty is counted from the purchase, so some items are still covered and others
        // are not: 1,095 days for a PC bought 400 days ago leaves 695, while 365 days for a router
        // bought 900 days ago ended 535 days ago.
        int boughtDaysAgo, warrantyDays;
        // Must repeat the problem text of an incident at the same location exactly, as it is the
        // search key for the link; nullptr means there is none. A misspelt text would match no row
        // and raise no error.
        const char *notes, *incident;
    } equipment[] = {
        {"ACME", "Head Office", "Printer", "Printwell", "PW-4200", "PW42-00173", 700, 1095, "Reception, shared by the sales team",
         "Printer jams on long jobs"},
        {"ACME", "Head Office", "PC", "Northgate", "Tower 5", "NG5-88812", 400, 1095, "Front desk", nullptr},
        {"ACME", "Warehouse", "Printer", "Printwell", "PW-2100", "PW21-55120", 1500, 730, "Label printer at the dock", nullptr},
        {"ACME", "Warehouse", "Router", "Netpath", "R8", "NPR8-1007", 900, 365, "Links the warehouse to the head office",
         "Cannot reach shared drive"},
        {"BRIGHT", "Main Street Clinic", "PC", "Medstation", "3", "MS3-4410", 600, 1095, "Scheduling workstation",
         "Scheduling program freezes"},
        {"BRIGHT", "North Clinic", "Modem", "Dialmate", "56K", "DM56-0932", 2000, 365, "On the fax line", "Modem does not dial"},
        {"CITY", "Central Branch", "Touch screen", "Viewtouch", "15", "VT15-7781", 300, 730, "Catalogue kiosk",
         "Touch screen unresponsive"},
        {"DELTA", "Depot", "PC", "Northgate", "Tower 3", "NG3-21007", 1200, 1095, "Dispatch office", "Workstation reboots"},
        {"EVER", "Claims", "PC", "Northgate", "Tower 5", "NG5-90211", 200, 1095, nullptr, "Mail asks for password"},
        {"EVER", "Sales", "Printer", "Printwell", "PW-4200", "PW42-00388", 250, 1095, nullptr, nullptr},
    };
    {
        Transaction t(db);
        for (const auto &e : equipment) {
            const QDate bought = today.addDays(-e.boughtDaysAgo);
            // Missing notes are stored as NULL, not as empty text.
            db.execute(QStringLiteral("INSERT INTO inventory (Client_ID, Category, Kind, Make, Model, Serial_Number, Bought, "
                                      "Warranty_End, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {QString::fromLatin1(e.client), QString::fromLatin1(e.category), QString::fromLatin1(e.kind),
                        QString::fromLatin1(e.make), QString::fromLatin1(e.model), QString::fromLatin1(e.serial),
                        bought.toString(Qt::ISODate), bought.addDays(e.warrantyDays).toString(Qt::ISODate),
                        e.notes ? QVariant(QString::fromLatin1(e.notes)) : QVariant()});
            // The item's number is taken right after its INSERT, before another row can replace
            // it. The UPDATE hits every incident with this text at the location, and
            // addIncidentHistory logs some of the same texts later, so linking has to happen
            // before it.
            if (e.incident)
                db.execute(QStringLiteral("UPDATE log SET ItemID = ? WHERE Client_ID = ? AND Category = ? AND Problem = ?"),
                           {db.lastInsertRowId(), QString::fromLatin1(e.client), QString::fromLatin1(e.category),
                            QString::fromLatin1(e.incident)});
        }
        t.commit();
    }
    // Bulk rows come last, so linking the equipment above does not have to search 200,000
    // incidents.
    if (size == Size::Large) {
        addGeneratedSolutions(db, 100000, 20261222, progress);
        const qint64 total = 200000;
        // Separate from the generator used for the solutions, so changing the number of those does
        // not alter the incidents.
        QRandomGenerator rng(7);
        // Inserts directly, 5,000 rows to a transaction. Going through insertIncident would mean
        // 200,000 transactions, each with a counter to read and write.
        for (qint64 done = 0; done < total;) {
            Transaction t(db);
            for (qint64 end = std::min(total, done + 5000); done < end; ++done) {
                const LocationSeed &l = Locations[rng.bounded(static_cast<quint32>(std::size(Locations)))];
                // Eight draws out of ten give level 0; the others are spread over levels 1 to 9.
                const int level = rng.bounded(10) < 8 ? 0 : static_cast<int>(rng.bounded(1, 10));
                const QDate date = today.addDays(-static_cast<int>(rng.bounded(1500)));
                // Hours from 07 to 19 and minutes from 00 to 59, filled with a zero to two digits
                // so that times sort correctly as text.
                const QString time = QStringLiteral("%1:%2")
                                         .arg(7 + rng.bounded(13), 2, 10, QLatin1Char('0'))
                                         .arg(rng.bounded(60), 2, 10, QLatin1Char('0'));
                // Numbers come from the loop, not from the locations' counters, and run from 100
                // to 200,099 across all locations together.
                db.execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Type, Problem, Solution, Level, "
                                          "Num_Calls, Auth_Name, Auth_Date, Time, Tot_Time) VALUES (?, ?, ?, ?, ?, ?, ?, '1', "
                                          "?, ?, ?, ?)"),
                           {QString::fromLatin1(l.client), QString::fromUtf8(l.category), done + 100,
                            QString::fromLatin1(ProblemTypes[rng.bounded(static_cast<quint32>(std::size(ProblemTypes)))]),
                            QStringLiteral("Generated incident %1").arg(done), QStringLiteral("Resolved by phone"),
                            QString::number(level),
                            QString::fromUtf8(Employees[rng.bounded(static_cast<quint32>(std::size(Employees)))].name),
                            date.toString(Qt::ISODate), time, QString::number(3 + rng.bounded(88))});
            }
            t.commit();
            // Reports after each commit, under a stage name of its own, so the bar starts afresh
            // after the knowledge base.
            if (progress)
                progress(QStringLiteral("Incidents"), done, total);
        }
    }
    return accounts;
}

// Books calls on working days up to today, through insertIncident, so their numbers continue from
// what each location has reached. The locations of seedDemo must exist. A month counts as 30 days:
// 12 months cover 360 days and today. With 0 only today is filled.
void addIncidentHistory(const QString &dir, int months)
{
    Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
    // Type, problem and solution are picked together as one row, so a complaint gets a fitting
    // answer.
    static const struct {
        const char *type, *problem, *solution;
    } calls[] = {
        {"Printer", "Printer jams on long jobs", "Cleaned the rollers and the paper path"},
        {"Printer", "Toner streaks down every page", "Replaced the toner cartridge"},
        {"Printer", "Labels print one line too low", "Calibrated the label printer"},
        {"Network", "Cannot reach the shared drive", "Mapped the drive again after a password change"},
        {"Network", "Network very slow in the afternoon", "Replaced a failing switch port, \"port 12\""},
        {"Software", "Scheduling program freezes at start", "Deleted the stale lock file"},
        {"Software", "Mail asks for the password every hour", "Stored the password again, checked the server name"},
        {"Software", "Update fails with error 1603", "Ran the installer as administrator"},
        {"Hardware", "Workstation reboots without warning", "Replaced the power supply"},
        {"Hardware", "Monitor flickers, then goes dark", "Swapped the video cable"},
        {"Telephone", "Modem does not dial out", "Reset the modem, checked the line"},
        {"Training", "New clerk needs help with reports", "Walked through the report setup, 20 minutes"},
    };
    const QDate today = QDate::currentDate();
    // A fixed start keeps the sequence of draws the same, but which of them fall on which date
    // depends on the day of the run, as weekends are skipped without drawing.
    QRandomGenerator rng(20260101);
    const int days = months * 30;
    // Runs from the oldest day to today, so that at each location a higher number also means a
    // date that is the same or later.
    for (int day = days; day >= 0; --day) {
        const QDate date = today.addDays(-day);
        // Qt counts Monday as 1 and Sunday as 7, so 6 and 7 are skipped.
        if (date.dayOfWeek() > 5)
            continue; // the desk is closed at the weekend
        // One to four calls a day, since the upper bound is excluded. The number is drawn once,
        // when the loop starts.
        for (int n = static_cast<int>(rng.bounded(1, 5)); n > 0; --n) {
            const LocationSeed &l = Locations[rng.bounded(static_cast<quint32>(std::size(Locations)))];
            const auto &c = calls[rng.bounded(static_cast<quint32>(std::size(calls)))];
            const EmployeeSeed &e = Employees[rng.bounded(static_cast<quint32>(std::size(Employees)))];
            // Most calls are closed the same day; some of the last weeks' are still open.
            const int level = day < 21 && rng.bounded(3) == 0 ? static_cast<int>(rng.bounded(1, 6)) : 0;
            // Hours from 08 to 17, the opening hours of the desk in this history. Calls of one day
            // are not sorted by time, so a later number may carry an earlier hour.
            const QString time = QStringLiteral("%1:%2")
                                     .arg(8 + rng.bounded(10), 2, 10, QLatin1Char('0'))
                                     .arg(rng.bounded(60), 2, 10, QLatin1Char('0'));
            // The level handed over is 0, closed, for anything 21 or more days old. In the days
            // after that about one call in three gets a level from 1 to 5 and stays open, although
            // its solution text is stored all the same.
            insertIncident(db, QString::fromLatin1(l.client), QString::fromUtf8(l.category), QString::fromLatin1(c.type),
                           QString::fromLatin1(c.problem), QString::fromLatin1(c.solution), level,
                           QString::fromUtf8(e.name), date, time);
        }
    }
}

} // namespace caselore::seed
