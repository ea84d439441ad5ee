/*
 * Starts the program: shows a splash, runs the start-up maintenance, opens the shared connection
 * and tables, then turns the same window into a login box. load() checks the engine files and
 * starts m_timer, and runStartupStep() does the work on its tick, with startupError() deciding
 * what follows an engine error. acceptLogin() checks the password, on a database server through
 * serverLogin(), and handOver() opens the first window and closes this one. The flags m_busy,
 * m_endRequested, m_restoreAsked and m_handedOver tell these methods whether a wait cursor, a
 * report, a restore or the program's end is still due.
 */
#include "login.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/access.h"
#include "data/log_categories.h"
#include "data/maintenance.h"
#include "data/passwords.h"
#include "data/settings.h"
#include "data/workdir.h"
#include "widgets/panel3d.h"
#include "widgets/picture_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QCloseEvent>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace caselore {

namespace {

const QColor Olive(128, 128, 0);
const QColor DarkRed(128, 0, 0);
const QString Attention = QStringLiteral("ATTENTION!");
const QString Critical = QStringLiteral("CRITICAL WARNING!");

// The same for a database server: what libpq said, and where the connection is set.
const QString ServerCause = QStringLiteral("Cause : the database server cannot be reached\r\r");
const QString ServerFix = QStringLiteral("\r\rFix : check the [PostgreSQL] section of CASELORE.INI and the "
                                         "password in ~/.pgpass,\ror ask the administrator whether the server is running");
const QString CauseAndFix = QStringLiteral("Cause : a maintenance pass holds the database\r"
                                           "        OR the shared folder is off line\r\r"
                                           "Fix : let the maintenance pass end and restart\r"
                                           "or re-attach to the network and restart");

// Holds one wait cursor for as long as the object lives. restore() can drop it early, before a
// message is shown; m_active then keeps the destructor from popping again, which would remove a
// cursor that somebody else had pushed, since Qt keeps override cursors on a stack.
class BusyPointer {
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { restore(); }
    void restore()
    {
        if (m_active) {
            m_active = false;
            QApplication::restoreOverrideCursor();
        }
    }

private:
    bool m_active = true;
};

} // namespace

Login::Login(Session &session, Options options, QWidget *parent)
    : QWidget(parent), m_session(session), m_options(options)
{
    setObjectName(QStringLiteral("Login"));
    installHelpKey(this);
    setWindowTitle(QStringLiteral("Caselore"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The panels are used by number throughout: 0 holds everything else, 1 and 2 frame the
    // password and name boxes, 3 is the name label and doubles as the status line, 4 is the
    // password label and 5 the notice at the bottom. Panels 1 to 4 stay hidden until start-up has
    // finished, apart from 3 when it shows a status.
    m_borders[0] = new Panel3D(this);
    outer->addWidget(m_borders[0]);
    auto *grid = new QGridLayout(m_borders[0]);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setVerticalSpacing(6);

    m_logo = new PictureBox(m_borders[0]);
    m_logo->setObjectName(QStringLiteral("Logo"));
    m_logo->setKeepAspectRatio(true);
    m_logo->setMinimumSize(280, 180);
    grid->addWidget(m_logo, 0, 0, 1, 2);

    m_borders[3] = new Panel3D(m_borders[0], QStringLiteral("Login Name"));
    m_borders[3]->setTextColour(Olive);
    grid->addWidget(m_borders[3], 1, 0, 1, 2);

    m_loginName = new QLineEdit;
    m_loginName->setObjectName(QStringLiteral("Login_name"));
    m_borders[2] = Panel3D::framing(m_loginName, m_borders[0]);
    grid->addWidget(m_borders[2], 2, 0, 1, 2);

    m_borders[4] = new Panel3D(m_borders[0], QStringLiteral("Password"));
    m_borders[4]->setTextColour(DarkRed);
    grid->addWidget(m_borders[4], 3, 0, 1, 2);

    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    // Qt takes a character code here, and 42 is the asterisk.
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    m_password->setMaxLength(MaxPasswordLength);
    m_borders[1] = Panel3D::framing(m_password, m_borders[0]);
    grid->addWidget(m_borders[1], 4, 0, 1, 2);

    m_accept = new QPushButton(QStringLiteral("&Accept"), m_borders[0]);
    m_accept->setObjectName(QStringLiteral("BTN_Accept"));
    m_accept->setAutoDefault(true); // Enter presses it when it has the focus
    grid->addWidget(m_accept, 5, 1);

    m_borders[5] = new Panel3D(m_borders[0], QStringLiteral("Caselore support desk - for authorised staff only"));
    m_borders[5]->setBevel(Panel3D::Bevel::Inset);
    grid->addWidget(m_borders[5], 6, 0, 1, 2);

    m_borders.finish(this);
    for (int i : {1, 2, 3, 4})
        m_borders[i]->hide();
    m_accept->hide();
    setMinimumWidth(340);

    // The timer is only set up here. load() starts it once the splash is on the screen, so the
    // long work does not begin before there is something to look at.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Login_Timer1"));
    m_timer->setInterval(m_options.startupIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &Login::runStartupStep);
    connect(m_accept, &QPushButton::clicked, this, &Login::acceptLogin);
    m_loginName->installEventFilter(this);
    m_password->installEventFilter(this);
}

Login::~Login() = default;


void Login::fillDefaults()
{
    // The workstation's default login name; a default password only from the keyring.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"), QStringLiteral("caselore"));
    const QString name = settings.value(QStringLiteral("Login/DefaultName")).toString().left(10);
    m_loginName->setText(name);
    // The keyring entry is looked up by login name, so without a default name there is nothing to
    // ask for.
    if (name.isEmpty() || !settings.value(QStringLiteral("Login/PasswordFromKeyring"), false).toBool())
        return;
    // The read is asynchronous and the job deletes itself when done. Because this window is its
    // parent, a job still waiting is destroyed with the window.
    auto *job = new QKeychain::ReadPasswordJob(QStringLiteral("Caselore"), this);
    job->setAutoDelete(true);
    job->setKey(name);
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        // The answer may come after the user has begun to type, so it is used only while the
        // password box is empty. A failed read leaves the box as it is, and no message is shown.
        if (job->error() == QKeychain::NoError && m_password->text().isEmpty())
            m_password->setText(job->textData().left(MaxPasswordLength));
    });
    job->start();
}

void Login::load()
{
    BusyPointer busy;
    try {
        workdir::checkEngineFiles(m_session.workDir());
        // The stand-in hash for unknown names is made now, so the first unknown name
        // costs no more than a wrong password (the server checks its own passwords).
        try {
            if (!onServer())
                preparePasswordCheck();
        } catch (const std::runtime_error &) {
            // the library's failure shows at the first login check
        }
        fillDefaults();
        // The splash does not wait for the logo: it is read and drawn in the background.
        m_logo->load(QDir(m_session.workDir()).filePath(QStringLiteral("logo.bmp")), [this](PictureError error) {
            if (error != PictureError::None)
                m_logo->setText(QStringLiteral("Caselore"));
        });
        adjustSize();
        CenterForm(this, false, m_session);
        show();
        // Lets the splash paint now, because the start-up step will keep this thread busy.
        QApplication::processEvents();
    } catch (const EngineError &e) {
        // The wait cursor goes before any message is shown, so the user does not have to answer a
        // box under an hourglass.
        busy.restore();
        if (e.number() == err::SystemDatabase) {
            fatal(QStringLiteral("CONTACT SUPPORT DESK !\r\rMISSING 'CASELORE.INI' OR 'CASELORE.MDA'\r"
                                 "CHECK WORKING DIRECTORY AND MAKE THE SAME AS THE APPLICATION PATH ...."),
                  Attention);
        } else if (e.number() == err::FileLocking) {
            fatal(QStringLiteral("THE DATABASE FILE CANNOT BE LOCKED\rTHE WORKING DIRECTORY MUST BE ON A FILE SYSTEM WITH FILE "
                                 "LOCKS\rA NETWORK SHARE MUST BE MOUNTED WITH LOCKING ON"),
                  Attention);
        } else {
            ReportError(m_session.prompter(), QStringLiteral("Login_Form_Load"), e);
            m_session.endProgram();
        }
        return;
    }
    // The start-up step leaves the hourglass on until it ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Two wait cursors are on the stack at this point, the one pushed above and the one held by
    // BusyPointer. BusyPointer pops one when load() returns, and m_busy records that the other
    // still has to be removed.
    m_busy = true;
    m_timer->start();
}

// Ends start-up with a message. Callers arrive with different numbers of override cursors, so all
// are popped, and m_busy is cleared to keep closeEvent() from popping once more. m_endRequested
// tells runStartupStep() that the failure has been reported already.
void Login::fatal(const QString &text, const QString &title)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_busy = false;
    qCCritical(logs::ui).noquote() << "start-up ended:" << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_session.prompter().ok(text, title);
    m_endRequested = true;
    m_session.endProgram();
}

// Borrows the name label as a status line; runStartupStep() gives it back its caption and colour
// afterwards. The events are processed here because the maintenance runs on the window's own
// thread and the text would otherwise not be painted until it ended.
void Login::showStatus(const QString &caption)
{
    qCInfo(logs::maintenance).noquote() << caption;
    m_borders[3]->setTextColour(Olive);
    m_borders[3]->setCaption(caption);
    m_borders[3]->show();
    QApplication::processEvents();
}

bool Login::onServer() const
{
    return workdir::engineOptions(m_session.workDir()).engine == Engine::PostgreSQL;
}

// Pops one wait cursor for the question and pushes one back afterwards, so the stack is as deep on
// return as it was before. showNotice() and offerRestore() keep the same balance, and all three
// expect the step's cursor to be on.
bool Login::askRepair()
{
    QApplication::restoreOverrideCursor();
    const bool yes = m_session.prompter().yes(QStringLiteral("INFOMATN") + QStringLiteral(".MDB IS CORRUPT - REPAIR"),
                                              QStringLiteral("WARNING!"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

void Login::showNotice(const QString &text)
{
    qCWarning(logs::maintenance).noquote() << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QApplication::restoreOverrideCursor();
    m_session.prompter().ok(text, Attention);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void Login::tellIfReadOnly()
{
    // The start-up step can run more than once, through retries, a repair or a restore. The flag
    // keeps the notice to a single showing.
    if (m_readOnlyTold || !m_session.MainDatabase)
        return;
    const QString place = workdir::readOnlyPlace(m_session.workDir());
    if (place.isEmpty())
        return;
    m_readOnlyTold = true;
    // The database still opens and reads; only the first save would say so, too late.
    const bool folder = QFileInfo(place).isDir();
    showNotice((folder ? QStringLiteral("THE WORKING DIRECTORY %1 IS READ-ONLY.")
                       : QStringLiteral("THE DATABASE FILE %1 IS READ-ONLY."))
                   .arg(QDir::toNativeSeparators(place))
               + QStringLiteral("\rCaselore runs read-only: you can look things up, but nothing you change or send "
                                "can be saved.\rAsk the administrator for write access to it."));
}

// The tables and record sets are released before the database they were opened from. Every holder
// of the old connection has to be listed here, because the repair and the restore replace the file
// and serverLogin() replaces the connection.
void Login::closeConnections()
{
    Session &s = m_session;
    m_employees.reset();
    s.EscalationTable.reset();
    s.ClientsTable.reset();
    s.SolutionsTable.reset();
    s.SolutionsDynaset.reset();
    s.MainDatabase.reset();
}

void Login::repairAndRestart()
{
    // The repaired file replaces the database, so no connection to the old one may
    // stay open here; the step then runs again on fresh connections.
    closeConnections();
    try {
        const RepairReport report = repairDatabaseExclusively(m_session.databaseFile());
        // With nothing repaired there is no notice, but the step still starts again, because the
        // connections closed above have to be opened anew.
        if (report.repaired)
            showNotice(QStringLiteral("INFOMATN.MDB WAS REPAIRED.\r") + report.summary());
    } catch (const EngineError &e) {
        // The repair needs the file to itself. While other workstations hold it, neither a repair
        // nor a restore is attempted and the program ends with the advice to wait.
        if (e.number() == err::Reserved) {
            fatal(QStringLiteral("OTHER WORKSTATIONS HAVE THE DATABASE OPEN.\r"
                                 "THE REPAIR MUST WAIT UNTIL EVERY WORKSTATION HAS CLOSED CASELORE."),
                  Attention);
            return;
        }
        // Nothing could be read back: the newest backup that checks out is the way on,
        // offered here; declined or missing, the message says what there is to do.
        const QString failed = QStringLiteral("INFOMATN.MDB COULD NOT BE REPAIRED: %1")
                                   .arg(e.number() == err::Corrupt
                                            ? QStringLiteral("IT IS DAMAGED SO FAR THAT NO RECORD CAN BE READ BACK.")
                                            : describeFailure(e));
        if (offerRestore(failed)) {
            // Called directly, without waiting for the step to unwind, because closeConnections()
            // has already run above.
            restoreAndRestart();
            return;
        }
        fatal(failed + QStringLiteral("\r") + backupAdvice(m_session.workDir()),
              Critical);
        return;
    }
    m_timer->start();
}

// Only asks the question; the restore itself happens later. A missing backup and a declined offer
// both return false, so the caller goes on to its own closing message in either case.
bool Login::offerRestore(const QString &what)
{
    const QString backup = newestBackup(m_session.workDir());
    if (backup.isEmpty())
        return false;
    QApplication::restoreOverrideCursor();
    const QString made =
        QLocale::c().toString(QFileInfo(backup).lastModified(), QStringLiteral("MM/dd/yyyy hh:mm"));
    const bool yes = m_session.prompter().yes(what + QStringLiteral("\rRESTORE THE NEWEST BACKUP, %1 OF %2?")
                                                         .arg(QFileInfo(backup).fileName().toUpper(), made),
                                              QStringLiteral("WARNING!"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!yes)
        return false;
    // Restored once the step has let go of its connection (see runStartupStep).
    m_restoreAsked = true;
    return true;
}

void Login::restoreAndRestart()
{
    // Cleared first. When repairAndRestart() has come here from inside the error handler, the
    // abort handler in runStartupStep() would otherwise find the flag still set and restore a
    // second time.
    m_restoreAsked = false;
    closeConnections();
    try {
        const QString restored = restoreNewestBackup(m_session.workDir());
        showNotice(QStringLiteral("INFOMATN.MDB WAS RESTORED FROM %1.").arg(QFileInfo(restored).fileName().toUpper()));
    } catch (const EngineError &e) {
        if (e.number() == err::Reserved)
            fatal(QStringLiteral("OTHER WORKSTATIONS HAVE THE DATABASE OPEN.\r"
                                 "THE RESTORE MUST WAIT UNTIL EVERY WORKSTATION HAS CLOSED CASELORE."),
                  Attention);
        else
            fatal(QStringLiteral("INFOMATN.MDB COULD NOT BE RESTORED: %1\rCALL THE SUPPORT DESK.").arg(describeFailure(e)),
                  Critical);
        return;
    }
    // After a successful restore the whole step runs again, maintenance included, on the restored
    // file.
    m_timer->start();
}

// standardMaintenanceAction() is asked first, and the cases below see only the errors it leaves
// open. Abort from here ends the current step and not necessarily the program: a retry, a repair
// or a restore also returns Abort, after starting the timer or setting m_restoreAsked.
StepAction Login::startupError(const EngineError &error)
{
    if (auto action = standardMaintenanceAction(error, m_session.workDir(), m_exclusive))
        return *action;
    const int n = error.number();
    switch (n) {
    case err::ObjectNotSet:
    case err::Locked: // another workstation writing for longer than the busy timeout
        // The count is a member because each retry is a new timer tick and a local variable would
        // start afresh. When it reaches MaxAttachRetries the next such error ends the program with
        // a message.
        if (m_retries == MaxAttachRetries) {
            fatal(QStringLiteral("Error : Not able to attach\r\r") + CauseAndFix, Attention);
            return StepAction::Abort;
        }
        showStatus(QStringLiteral("Trying to Attach"));
        ++m_retries;
        // Stopping and starting gives the full interval before the next attempt. The running timer
        // also tells the abort handler in runStartupStep() that another attempt is on its way and
        // needs no report.
        m_timer->stop();
        m_timer->start();
        return StepAction::Abort;
    case err::FileAccess:
        fatal(QStringLiteral("Error : INFOMATN.LCK cannot be opened or created\r\r") + error.context()
                  + QStringLiteral("\r\rFix : ask the administrator for write access to the working directory"),
              Attention);
        return StepAction::Abort;
    case err::InvalidDatabaseName:
    case err::UnrecognizedFormat: {
        // On the server there is no file: what is missing is this program's schema.
        const QString notOurs = onServer() ? QStringLiteral("THE DATABASE ON THE SERVER HOLDS NO CASELORE SCHEMA")
                                           : QStringLiteral("INFOMATN.MDB IS EMPTY OR IS NOT A CASELORE DATABASE");
        // An accepted offer only sets m_restoreAsked. The step must first unwind, and its
        // StepsAborted handler then carries out the restore. If there is no backup or the user
        // declines, one of the two messages below ends the program.
        if (offerRestore(n == err::InvalidDatabaseName ? QStringLiteral("INFOMATN.MDB IS MISSING.")
                                                       : notOurs + QLatin1Char('.')))
            return StepAction::Abort;
        if (n == err::InvalidDatabaseName)
            fatal(QStringLiteral("Cannot find INFOMATN.MDB, Call support desk or restore from backup!"), Critical);
        else
            fatal(notOurs + QStringLiteral("; IT WAS LEFT AS IT IS.\r") + backupAdvice(m_session.workDir()), Critical);
    }
        return StepAction::Abort;
    case err::IncompatibleVersion:
        fatal(QStringLiteral("INFOMATN.MDB WAS WRITTEN BY A NEWER VERSION OF CASELORE; IT WAS LEFT AS IT IS.\r")
                  + error.context() + QStringLiteral("\rInstall that version on this workstation."),
              Critical);
        return StepAction::Abort;
    case err::NeedsAdministrator:
        // After a program upgrade the server's schema waits for the administrative pass.
        fatal(QStringLiteral("INFOMATN.MDB ON THE DATABASE SERVER WAS MADE BY AN EARLIER VERSION OF CASELORE; "
                             "IT WAS LEFT AS IT IS.\r")
                  + error.context() + QStringLiteral(".\rUntil then Caselore cannot start in this working directory."),
              Critical);
        return StepAction::Abort;
    case err::ObjectNotFound:
        fatal(QStringLiteral("Cannot find table in INFOMATN.MDB, Call support desk!"), Critical);
        return StepAction::Abort;
    case err::DiskOrNetwork:
    case err::InUse:
        fatal(QStringLiteral("Error : Driver or Network Error\r\r")
                  + (onServer() ? ServerCause + error.context() + ServerFix : CauseAndFix),
              Attention);
        return StepAction::Abort;
    case err::SystemDatabase:
        // Three situations share this number. A local database with an unusable CASELORE.INI gets
        // the reason from the configuration; a local database without such a reason falls through
        // to the general report; on a server the connection was refused and the context says why.
        if (const QString why = workdir::engineOptions(m_session.workDir()).configurationError;
            !onServer() && !why.isEmpty()) {
            fatal(QStringLiteral("Error : CASELORE.INI cannot be used\r\r") + why, Attention);
            return StepAction::Abort;
        }
        // The server refused the login, or CASELORE.INI names it in a way that cannot be used.
        if (!onServer())
            break;
        fatal(QStringLiteral("Error : The database server refused the connection\r\r") + error.context() + ServerFix,
              Attention);
        return StepAction::Abort;
    case err::Corrupt:
        // Declining the repair leads to the general report below, which ends the program, so it
        // does not go on with a file known to be damaged.
        if (askRepair()) {
            repairAndRestart();
            return StepAction::Abort;
        }
        break;
    default:
        break;
    }
    // Reached by the cases that leave the switch with break. It clears the cursors and flags as
    // fatal() does, but lets ReportError() word the message from the error itself.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_busy = false;
    ReportError(m_session.prompter(), QStringLiteral("Login_Login_Timer1_Timer"), error);
    m_endRequested = true;
    m_session.endProgram();
    return StepAction::Abort;
}

void Login::runStartupStep()
{
    // The step runs once per tick; a retry starts the timer again.
    m_timer->stop();
    m_exclusive = false;
    // Engine errors in the statements given to this runner are answered by startupError(). An
    // Abort answer unwinds the step as StepsAborted, which is caught below, so the statements
    // after the failed one do not run.
    StatementRunner runner([this](const EngineError &e) { return startupError(e); });
    try {
        // The open-incident threshold and the optional maintenance pass.
        MaintenancePass::Hooks hooks;
        hooks.status = [this](const QString &caption) { showStatus(caption); };
        // The hook reads the member when it is called, so the maintenance pass sees a change made
        // by startupError() in the meantime and not the value from the start.
        hooks.exclusive = [this] { return m_exclusive; };
        hooks.notice = [this](const QString &text) { showNotice(text); };
        hooks.confirmRepair = [this] { return askRepair(); };
        MaintenancePass::Outcome outcome;
        // The result is kept for acceptLogin(), which names this number of days in its warning
        // about open incidents.
        m_days = runStartupMaintenance(m_session.workDir(), runner, hooks, &outcome);
        if (outcome.damageLeft) {
            // The user chose not to repair: the program does not run on a damaged file.
            m_endRequested = true;
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
            m_busy = false;
            m_session.endProgram();
            return;
        }
        // The status line becomes the login label again.
        m_borders[3]->hide();
        m_borders[3]->setCaption(QStringLiteral("Login Name"));
        m_borders[3]->setTextColour(DarkRed);
        // The shared connection.
        m_exclusive = false;
        Session &s = m_session;
        runner.run([&] { s.MainDatabase = std::make_unique<Database>(s.databaseFile(), workdir::engineOptions(s.workDir())); });
        // run() can return without a connection having been made, so its return is no proof of
        // success. m_exclusive was cleared just before the attempt, so if it is set now it belongs
        // to this opening and not to the maintenance pass.
        if (m_exclusive) {
            fatal(QStringLiteral("SOMEONE HAS THE DATABASE OPENED EXCLUSIVELY\r"
                                 "THEY MUST RELEASE DATABASE BEFORE YOU CAN CONTINUE"),
                  QStringLiteral("Caselore"));
            return;
        }
        tellIfReadOnly();
        // Turns a missing connection into ObjectNotSet. startupError() has a retry case for that
        // number, so the step is tried again and no null pointer is followed in
        // openSharedTables().
        auto db = [&]() -> Database & {
            if (!s.MainDatabase)
                throw EngineError(err::ObjectNotSet);
            return *s.MainDatabase;
        };
        // The employees and the shared tables.
        runner.run([&] {
            db();
            openSharedTables();
        });
    } catch (const StepsAborted &aborted) {
        // Tested before the other flags, because an accepted restore has neither ended the program
        // nor started the timer and would otherwise be reported as a failure. By now the failed
        // statement has unwound, so the file can be replaced.
        if (m_restoreAsked) {
            restoreAndRestart();
            return;
        }
        // A handler that ended the program or scheduled another attempt has said so;
        // a statement that kept failing after its retries has not.
        if (!m_endRequested && !m_timer->isActive()) {
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
            m_busy = false;
            ReportError(m_session.prompter(), QStringLiteral("Login_Login_Timer1_Timer"), EngineError(aborted.number));
            m_endRequested = true;
            m_session.endProgram();
        }
        return;
    } catch (const StageFailure &failure) {
        fatal(failure.text, Attention);
        return;
    }
    // The login box replaces the splash.
    m_borders[0]->setCaption(QString());
    m_logo->hide();
    m_borders[5]->hide();
    for (int i : {1, 2, 3, 4})
        m_borders[i]->show();
    m_accept->show();
    m_accept->setDefault(false);
    adjustSize();
    m_loginName->setFocus();
    m_timer->stop();
    // Removes the cursor that load() left on, and only if no other path has done so, since popping
    // once too often could take off a cursor set elsewhere.
    if (m_busy) {
        m_busy = false;
        QApplication::restoreOverrideCursor();
    }
}

// Needs an open MainDatabase, which both callers make sure of. The index chosen for a table
// decides which field seek() compares, so m_employees must stay on "Login" for the lookups by
// login name. It is called again after serverLogin() has changed the connection.
void Login::openSharedTables()
{
    Session &s = m_session;
    Database &db = *s.MainDatabase;
    m_employees = db.openTable(QStringLiteral("Employees"));
    m_employees->setIndex(QStringLiteral("Login"));
    s.SolutionsDynaset = db.openRecordSet(QStringLiteral("SELECT * FROM solutions"));
    s.SolutionsTable = db.openTable(QStringLiteral("solutions"));
    s.SolutionsTable->setIndex(QStringLiteral("QuickLogID"));
    s.ClientsTable = db.openTable(QStringLiteral("Clients"));
    s.ClientsTable->setIndex(QStringLiteral("client_id"));
    s.EscalationTable = db.openTable(QStringLiteral("Escalation"));
    s.EscalationTable->setIndex(QStringLiteral("Escalation"));
}

// The server checks the password: a second connection is opened under the employee's own role, and
// its success is the check. A refusal or a missing Employees row returns false and leaves the
// start-up connection in place for the next try. Other errors are thrown to the caller.
bool Login::serverLogin(const QString &login, const QString &password)
{
    Session &s = m_session;
    if (!s.MainDatabase)
        throw EngineError(err::ObjectNotSet);
    // The role's name is the server's to make from the login (its letter case rules).
    const QString role =
        s.MainDatabase->scalar(QStringLiteral("SELECT caselore_login_role(?)"), {login}).toString();
    // Starts from the installation's own options and changes only user and password, so the new
    // connection goes to the same server and database as the start-up connection.
    OpenOptions own = workdir::engineOptions(s.workDir());
    own.server.user = role;
    own.server.password = password;
    std::unique_ptr<Database> mine;
    try {
        mine = std::make_unique<Database>(s.databaseFile(), own);
    } catch (const EngineError &e) {
        if (e.number() == err::SystemDatabase)
            return false; // the server refused the password (or knows no such role)
        throw;
    }
    // A role without its employee's row is no login of this installation.
    {
        // The block ends the life of this table before the connection it came from is moved into
        // the session.
        auto employees = mine->openTable(QStringLiteral("Employees"));
        employees->setIndex(QStringLiteral("Login"));
        employees->seek(QStringLiteral("="), {login});
        if (employees->noMatch())
            return false;
    }
    // From here on every connection this program opens is the employee's own.
    workdir::connectAs(s.workDir(), role, password);
    // The tables of the start-up connection have to go before MainDatabase is replaced.
    // openSharedTables() then opens all of them again on the employee's connection.
    closeConnections();
    s.MainDatabase = std::move(mine);
    openSharedTables();
    // openSharedTables() has opened a new m_employees that is not yet on the employee's row. The
    // row is sought again because acceptLogin() reads the name, login and level from the current
    // record.
    m_employees->seek(QStringLiteral("="), {login});
    return !m_employees->noMatch();
}

// A pause function in the options takes the place of the real wait. Otherwise a local event loop
// runs for the given time, so the window still repaints while it is disabled and user input is
// held off.
void Login::waitBeforeAnswer(int ms)
{
    if (m_options.pause) {
        m_options.pause(ms);
        return;
    }
    setEnabled(false);
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    setEnabled(true);
}

void Login::acceptLogin()
{
    Session &s = m_session;
    Prompter &prompter = s.prompter();
    // Runs one statement, reports an engine error and lets the method carry on. A password check
    // that fails with an error therefore leaves accepted false. NoCurrentRecord and 364 pass
    // without a message.
    auto guarded = [&](const std::function<void()> &statement) {
        try {
            statement();
        } catch (const EngineError &e) {
            if (e.number() != err::NoCurrentRecord && e.number() != 364)
                ReportError(prompter, QStringLiteral("Login_BTN_Accept_Click"), e);
        }
    };
    bool accepted = false;
    const QString typed = m_loginName->text();
    // What is left of the pause of this login's last refusal, given by another process
    // or workstation, is waited out before the password is checked: restarting the
    // program does not make the next try come sooner.
    LoginRefusals before;
    // If the count cannot be read, the login goes on with the default values in before and the
    // problem is only logged.
    try {
        if (s.MainDatabase)
            before = loginGuard(*s.MainDatabase)->refusals(typed);
    } catch (const EngineError &e) {
        qCWarning(logs::login).noquote() << "the refused logins cannot be read:" << e.what();
    }
    // A pause this window has already sat through is not served twice. The refusal below stores
    // its mark in m_pauseServed; if the next try reads the same mark, it goes straight to the
    // check, while a different mark means a refusal recorded elsewhere, whose remaining time is
    // waited out.
    if (before.waitMs > 0 && m_pauseServed != before.mark)
        waitBeforeAnswer(int(std::min<qint64>(before.waitMs, MaxLoginPauseMs)));
    // The name without regard to case, the password exactly.
    guarded([&] {
        if (!m_employees)
            throw EngineError(err::ObjectNotSet);
        if (onServer()) {
            accepted = serverLogin(typed, m_password->text());
            return;
        }
        m_employees->seek(QStringLiteral("="), {typed});
        // An unknown name spends the time of a password check as well, so the length of the wait
        // does not show whether the name exists.
        if (m_employees->noMatch())
            spendPasswordCheckTime(m_password->text());
        else
            accepted = checkEmployeePassword(*m_employees, m_password->text());
    });
    if (accepted) {
        // On the server this is the employee's own connection now: only it may end his count.
        try {
            if (before.inARow > 0)
                loginGuard(*s.MainDatabase)->accepted(typed);
        } catch (const EngineError &e) {
            qCWarning(logs::login).noquote() << "the refused logins of" << typed.left(40) << "cannot be reset:" << e.what();
        }
    } else {
        // Each refusal in a row waits longer before it is answered.
        LoginRefusals after{before.inARow + 1, loginPauseMs(before.inARow + 1), 0};
        // The values set above are a fallback: with two earlier refusals they hold a count of 3
        // and the pause for a third. They are replaced when the refusal is recorded, and they
        // still make the user wait when recording throws or there is no connection.
        try {
            if (s.MainDatabase)
                after = loginGuard(*s.MainDatabase)->refused(typed);
        } catch (const EngineError &e) {
            // A read-only share, or a lock held too long: this refusal still waits.
            qCWarning(logs::login).noquote() << "the refusal cannot be recorded:" << e.what();
        }
        qCWarning(logs::login).noquote() << "login refused for" << typed.left(40) << "in" << m_session.workDir() << "-"
                                         << after.inARow << "in a row";
        // The cap is applied to the 64-bit value before it is narrowed to int, so a large stored
        // pause cannot overflow.
        waitBeforeAnswer(int(std::min<qint64>(after.waitMs, MaxLoginPauseMs)));
        m_pauseServed = after.mark;
    }
    if (!accepted) {
        // "Yes" empties both boxes and leaves the window open for another try. "No" does not end
        // the program: it goes on under Session::NoLogin at level 0.
        if (prompter.yes(QStringLiteral("Your Login Was Incorrect\rWould you like to retry ?"), Attention)) {
            m_password->clear();
            m_loginName->clear();
            m_loginName->setFocus();
            return;
        }
        s.CurrentUserName = Session::NoLogin;
        s.CurrentLevel = 0;
        LoadFeatures(s.databaseFile(), s.CurrentLogin, s.CurrentFeatures, s.FeatureLevels);
        handOver();
        return;
    }
    // The open-incidents warning.
    guarded([&] {
        // The statement is guarded, so a failure to read the count leaves out the warning but does
        // not stop the login.
        auto open = s.MainDatabase->openRecordSet(QStringLiteral("OpenIncidents"));
        const int lvl = open->integer(QStringLiteral("Lvl"));
        if (lvl > 0)
            prompter.ok(QStringLiteral("YOU HAVE ") + QString::number(lvl)
                            + QStringLiteral(" OPEN INCIDENTS ON FILE THAT ARE OVER ") + numberText(m_days)
                            + QStringLiteral(" DAYS OLD!\r\rPLEASE PRINT AN OPEN INCIDENT LOG!"),
                        Attention);
    });
    // The login state, the user's settings and the mail checker.
    guarded([&] { s.CurrentUserName = m_employees->text(QStringLiteral("Name")); });
    // Each field has its own guard, so one that cannot be read does not keep the others from being
    // set. All of them rely on m_employees still standing on the row that the password check
    // found.
    guarded([&] { s.CurrentLogin = m_employees->text(QStringLiteral("Login")); });
    guarded([&] { s.CurrentLevel = static_cast<qint16>(m_employees->integer(QStringLiteral("Level"))); });
    qCInfo(logs::login).noquote() << "logged in:" << s.CurrentLogin;
    // Has to follow the assignment of CurrentLogin, which selects whose settings are loaded. The
    // test of the Escalation setting and the start-up screen in handOver() depend on the result.
    LoadFeatures(s.databaseFile(), s.CurrentLogin, s.CurrentFeatures, s.FeatureLevels);
    if (s.CurrentFeatures.Escalation == 1)
        s.windows().show(WindowId::EmailChecker);
    handOver();
}

void Login::handOver()
{
    // Hand over to the user's start-up window.
    hide();
    QApplication::processEvents();
    const QString screen = m_session.CurrentFeatures.StartupScreen;
    // Email is the starting value, so an empty or unknown screen name in the settings leads there
    // as well.
    WindowId target = WindowId::Email;
    if (screen == QLatin1String("Tree"))
        target = WindowId::Tree;
    else if (screen == QLatin1String("Log"))
        target = WindowId::Log;
    else if (screen == QLatin1String("Viewer"))
        target = WindowId::Viewer;
    else if (screen == QLatin1String("Inventory"))
        target = WindowId::Inventory;
    // Set before close(), because closeEvent() ends the program when a window that has not handed
    // over is closed.
    m_handedOver = true;
    m_employees.reset();
    if (!m_session.windows().show(target)) {
        // A window of a later version: start in the first main window this one has.
        bool shown = false;
        // Tried in this order until one opens. The target that has just failed may be tried a
        // second time, which costs no more than another false.
        for (WindowId fallback : {WindowId::Viewer, WindowId::Log, WindowId::Tree, WindowId::Email}) {
            if (m_session.windows().show(fallback)) {
                shown = true;
                break;
            }
        }
        if (!shown) {
            m_session.prompter().ok(QStringLiteral("NO START-UP WINDOW IS AVAILABLE"), Attention);
            m_session.endProgram();
        }
    }
    close();
}

// Closing the window before the hand-over ends the program. The timer is stopped first so that no
// start-up step begins on a window that is going away, and a cursor still owed is removed.
void Login::closeEvent(QCloseEvent *event)
{
    m_timer->stop();
    if (m_busy) {
        m_busy = false;
        QApplication::restoreOverrideCursor();
    }
    if (!m_handedOver)
        m_session.endProgram();
    event->accept();
}

// Enter in the name box moves on to the password, and Enter in the password box submits the login.
// Both return true, so the line edit does not see the key; every other event goes on to the base
// class.
bool Login::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == m_loginName) {
            EnterToNext(m_password, 13);
            return true;
        }
        if (enter && watched == m_password) {
            acceptLogin();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace caselore
