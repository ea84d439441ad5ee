/*
 * Runs the modal pager window, which shows one employee at a time, keeps the modem settings in the
 * port file and sends a page through PageDialler. The constructor only builds the controls; load
 * then fills them, first from the port file and then from the Employees table, and m_loading holds
 * back saving until it is done. The open table m_employees is the shared cursor: the spin button
 * moves it, ShowEmployee displays its row and the On Call box changes that row.
 */
#include "pager.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "widgets/entry_field.h"
#include "widgets/spin_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <utility>

namespace caselore {

namespace {

const QString LoadCaller = QStringLiteral("Pager_Form_Load");

QLineEdit *textBox(const char *name, int maxLength = 0)
{
    auto *box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    // A maxLength of 0 means no limit and leaves the width alone; a limited box is made wide
    // enough for three digits.
    if (maxLength > 0) {
        box->setMaxLength(maxLength);
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    }
    return box;
}

QComboBox *dropDown(const char *name)
{
    auto *list = new QComboBox; // not editable: typed keys only pick an entry
    list->setObjectName(QString::fromLatin1(name));
    return list;
}

// Runs one step of the opening: a null field is passed over, other errors reported.
template <typename F>
void loadStep(Prompter &prompter, F &&step)
{
    // Each step has its own try, so an EngineError in one does not keep the following steps from
    // running.
    try {
        step();
    } catch (const EngineError &e) {
        if (e.number() != 94) // a field holding no value
            ReportError(prompter, LoadCaller, e);
    }
}

} // namespace

Pager::Pager(Session &session, ModemPortOpener open, QString portFile, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_open(std::move(open))
    , m_portFile(std::move(portFile))
{
    setObjectName(QStringLiteral("Pager"));
    setWindowTitle(QStringLiteral("Automatic Pager"));
    setModal(true);
    installHelpKey(this);
    buildWindow();
}

Pager::~Pager() = default;

void Pager::showModal(Session &session)
{
    // Held by a guarded pointer: the window over which it opens may go away while it
    // waits, taking this one along.
    QPointer<Pager> window = new Pager(session, openSerialModemPort, portFilePath(), QApplication::activeWindow());
    // Must come before exec: until load has run, the drop-downs are empty and no employee is
    // shown.
    window->load();
    window->exec();
    // If the window has already gone, the guarded pointer is null and the delete does nothing.
    delete window.data();
}

void Pager::buildWindow()
{
    auto *title = new QLabel(QStringLiteral("Automatic Pager"));
    title->setObjectName(QStringLiteral("Title"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);

    auto *name = new EntryField;
    name->setObjectName(QStringLiteral("EmployeeName"));
    limitToField(name, QStringLiteral("Employees"), QStringLiteral("Name"));
    name->setMode(FieldMode::Grey); // shows the employee; the spin button changes him
    m_employeeName = name;
    m_onCall = new QCheckBox;
    m_onCall->setObjectName(QStringLiteral("Check1"));
    m_spin = new SpinButton(Qt::Vertical);
    m_spin->setObjectName(QStringLiteral("Spin1"));
    m_phoneNumber = textBox("PhoneNumber");
    limitToField(m_phoneNumber, QStringLiteral("Employees"), QStringLiteral("Secondary Phone"));
    m_areaCode = textBox("AreaCode");
    m_prefix = textBox("Prefix");
    m_pause = textBox("PauseInterval", 1);
    m_message = textBox("PhoneMessage");
    m_comSetting = dropDown("ComSetting");
    m_dialMethod = dropDown("DialMethod");
    m_interval = textBox("CommandInterval", 1);
    // Only what can be dialled is taken, typed or pasted: a pasted line break or letter
    // would reach the modem as a command of its own.
    auto allowOnly = [this](QLineEdit *box, const char *pattern) {
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), box));
    };
    // These sets match the character lists in dialling.h and have to change together with them.
    // The number also takes "^", which the phone pattern uses for a blank.
    allowOnly(m_phoneNumber, "[0-9 ()\\-,*#^]*");
    allowOnly(m_areaCode, "[0-9 ()]*");
    allowOnly(m_prefix, "[0-9 ,*#]*");
    allowOnly(m_message, "[0-9 *#]*");

    auto *grid = new QGridLayout;
    int row = 0;
    // Adds one captioned line to the grid and moves row on, so the order of the calls below is the
    // order on screen. A field with a companion shares its cell with it and takes the spare width.
    auto addRow = [&](const char *caption, QWidget *field, QWidget *beside = nullptr) {
        auto *label = new QLabel(QString::fromLatin1(caption));
        label->setBuddy(field);
        grid->addWidget(label, row, 0, Qt::AlignRight);
        if (beside) {
            auto *pair = new QHBoxLayout;
            pair->addWidget(field, 1);
            pair->addWidget(beside);
            grid->addLayout(pair, row, 1);
        } else {
            grid->addWidget(field, row, 1, Qt::AlignLeft);
        }
        ++row;
    };
    addRow("Employee Name :", m_employeeName, m_spin);
    addRow("On Call :", m_onCall);
    addRow("Pager Number :", m_phoneNumber);
    addRow("Area Code :", m_areaCode);
    addRow("Prefix :", m_prefix);
    addRow("Pause :", m_pause);
    addRow("Message (Numeric) :", m_message);
    addRow("COM Setting :", m_comSetting);
    addRow("Dial Method :", m_dialMethod);
    addRow("Command Interval :", m_interval);
    grid->setColumnStretch(1, 1);
    m_employeeName->setMinimumWidth(m_employeeName->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 16);

    m_dial = new QPushButton(QStringLiteral("&Dial"));
    m_dial->setObjectName(QStringLiteral("cmdDial"));
    m_hangUp = new QPushButton(QStringLiteral("&Hang-Up"));
    m_hangUp->setObjectName(QStringLiteral("cmdHangUp"));
    m_exit = new QPushButton(QStringLiteral("E&xit"));
    m_exit->setObjectName(QStringLiteral("cmdExit"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_dial, m_hangUp, m_exit}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text box
        // would then press one, such as Dial.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();

    // Setting the layout on the window also makes the window the parent of the controls, which
    // were created without one and are deleted with it.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // clicked and activated come only from the user, so ShowEmployee can set the box without
    // writing to the table. textChanged also fires when the program sets the text, which is why
    // SavePortSettings has to check m_loading.
    connect(m_onCall, &QCheckBox::clicked, this, &Pager::onCallClick);
    connect(m_spin, &SpinButton::spinUp, this, [this] { spin(true); });
    connect(m_spin, &SpinButton::spinDown, this, [this] { spin(false); });
    connect(m_comSetting, &QComboBox::activated, this, &Pager::SavePortSettings);
    connect(m_dialMethod, &QComboBox::activated, this, &Pager::SavePortSettings);
    for (QLineEdit *box : {m_prefix, m_pause, m_interval})
        connect(box, &QLineEdit::textChanged, this, &Pager::SavePortSettings);
    connect(m_dial, &QPushButton::clicked, this, &Pager::dialClick);
    connect(m_hangUp, &QPushButton::clicked, this, &Pager::hangUpClick);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    resize(sizeHint()); // its size before it is centred
}

void Pager::load()
{
    // Without this, filling the first text box would save the settings while the later ones are
    // still empty.
    m_loading = 1;
    CenterForm(this, true, m_session);
    // The lists must be filled before showPortSettings, which selects its entries by searching
    // them.
    m_dialMethod->addItems({QStringLiteral("Pulse"), QStringLiteral("Tone")});
    m_comSetting->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")});

    loadStep(m_session.prompter(), [&] { showPortSettings(ReadPortFileOrWrite(PagerPortDefaults, m_portFile)); });

    // Without a database the window still opens with the port settings, and m_employees stays
    // null; the methods that use the table test for that.
    if (m_session.MainDatabase) {
        loadStep(m_session.prompter(), [&] {
            m_employees = m_session.MainDatabase->openTable(QStringLiteral("Employees"));
            // The OnCall index serves to find an employee whose OnCall is 1; when there is none,
            // the first record in that index is shown.
            m_employees->setIndex(QStringLiteral("OnCall"));
            m_employees->seek(QStringLiteral("="), {1});
            if (m_employees->noMatch())
                m_employees->moveFirst();
        });
        ShowEmployee();
        // Browsing follows name order from the employee shown.
        loadStep(m_session.prompter(), [&] {
            if (!m_employees || !m_employees->hasCurrent())
                return;
            // The row id is noted before the index changes, because a name may occur twice. If
            // rows 4 and 9 share a name and 9 is shown, the seek may stop at 4, and the loop then
            // steps on to 9.
            const qint64 shown = m_employees->currentRowId();
            const QVariant name = m_employees->field(QStringLiteral("Name"));
            m_employees->setIndex(QStringLiteral("Name"));
            m_employees->seek(QStringLiteral("="), {name});
            while (!m_employees->noMatch() && !m_employees->eof() && m_employees->currentRowId() != shown)
                m_employees->moveNext();
            // When the shown row is not found again, browsing starts from the first name.
            if (m_employees->noMatch() || m_employees->eof())
                m_employees->moveFirst();
        });
    }
    // From here on, changes to the port fields are written to the file.
    m_loading = 0;
}

void Pager::showPortSettings(const PortSettings &settings)
{
    // A value the drop-down does not offer leaves it without a choice, as the file says.
    m_comSetting->setCurrentIndex(m_comSetting->findText(settings.port));
    m_dialMethod->setCurrentIndex(m_dialMethod->findText(settings.method));
    m_prefix->setText(settings.prefix);
    m_pause->setText(settings.pauseCount);
    m_interval->setText(settings.interval);
}

PortSettings Pager::shownPortSettings() const
{
    // The values are matched by position, so they must keep the order in which PortSettings
    // declares its fields. A drop-down without a choice gives an empty text, which the next save
    // writes as it is.
    return {m_comSetting->currentText(), m_dialMethod->currentText(), m_prefix->text(), m_pause->text(),
            m_interval->text()};
}

// Runs on each change of the five port fields, so the file is rewritten with every keystroke in a
// text box. The area code and the message are not part of it.
void Pager::SavePortSettings()
{
    if (m_loading)
        return;
    ignoreErrors([&] { WritePortFile(shownPortSettings(), m_portFile); });
}

void Pager::ShowEmployee()
{
    if (!m_employees)
        return;
    Prompter &prompter = m_session.prompter();
    // Cleared first, because a null phone field makes the last step below stop without setting a
    // text, and the previous employee's number would stay in the box.
    m_phoneNumber->clear();
    loadStep(prompter, [&] { m_employeeName->setText(m_employees->text(QStringLiteral("Name"))); });
    loadStep(prompter, [&] { m_onCall->setChecked(m_employees->integer(QStringLiteral("OnCall")) != 0); });
    loadStep(prompter, [&] { m_phoneNumber->setText(phoneAsShown(m_employees->text(QStringLiteral("Secondary Phone")))); });
}

// Steps through the employees in the table's current index, by name once load has set it; up means
// forward. At either end the cursor is put back on the last or first record, so browsing stops
// there and does not wrap round.
void Pager::spin(bool up)
{
    if (!m_employees)
        return;
    ignoreErrors([&] {
        if (up) {
            m_employees->moveNext();
            if (m_employees->eof())
                m_employees->moveLast();
        } else {
            m_employees->movePrevious();
            if (m_employees->bof())
                m_employees->moveFirst();
        }
    });
    // A separate step from the move, so the window is brought in line with the cursor even when
    // the move failed.
    ignoreErrors([&] { ShowEmployee(); });
}

void Pager::onCallClick()
{
    if (!m_employees || !m_employees->hasCurrent())
        return;
    // The box has already changed by the time this runs, so this is the state the user wants, and
    // its opposite restores the old one.
    const bool ticked = m_onCall->isChecked();
    if (m_session.notLoggedIn()) {
        m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), QStringLiteral("ATTENTION!"));
        m_onCall->setChecked(!ticked);
        return;
    }
    try {
        // The change goes through OnCallRules by row id, not through this table, so the table is
        // refreshed before OnCall is read back below.
        OnCallRules(*m_session.MainDatabase).setOnCall(m_employees->currentRowId(), ticked);
        m_employees->refresh();
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Pager_Check1_Click"), e);
    }
    // The box shows what is stored, whatever happened.
    ignoreErrors([&] { m_onCall->setChecked(m_employees->integer(QStringLiteral("OnCall")) != 0); });
    // Reached after a failed change as well; only the early returns above skip it.
    m_session.windows().onCallChanged();
}

void Pager::dialClick()
{
    // The texts are taken once, at the click, so later changes in the window do not affect this
    // page. They are matched by position: method, prefix, area code, number, pause, message.
    const PageFields fields{m_dialMethod->currentText(), m_prefix->text(),  m_areaCode->text(),
                            m_phoneNumber->text(),       m_pause->text(),   m_message->text()};
    PageDialler dialler(m_session.prompter(), m_open);
    // The window may be closed while the modem is awaited.
    const QPointer<Pager> self(this);
    try {
        const auto outcome = dialler.Dial(fields, m_comSetting->currentText(), m_interval->text());
        // Only a page that was sent closes the window; after any other outcome it stays open with
        // its entries. self is tested first because accept would otherwise be called on a deleted
        // window.
        if (self && outcome == PageDialler::Outcome::Sent)
            accept();
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Pager_Dial_Click"), e);
    }
}

void Pager::hangUpClick()
{
    try {
        // Uses the port chosen in the window at this moment, and leaves the window open
        // afterwards.
        PageDialler(m_session.prompter(), m_open).HangUp(m_comSetting->currentText());
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Pager_HangUp_Click"), e);
    }
}

void registerTelephonyWindows(Session &session)
{
    // The handler returns only when the pager has been closed, since showModal waits in exec.
    session.windows().registerWindow(WindowId::Pager, [&session] { Pager::showModal(session); });
}

} // namespace caselore
