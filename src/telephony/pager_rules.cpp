/*
 * Builds and checks the dial string of a numeric page, keeps the on-call mark in the Employees
 * table and runs the exchange with the modem. A page passes through a fixed order of stages: the
 * string is built, its fields are checked, the user confirms it, and only then is the port opened.
 * "ATH" must be answered with "OK" before the dial string is sent. A stage that fails ends the
 * page with its own Outcome, after a message to the user unless he declined. Errors other than
 * DeviceIo go on to the caller.
 */
#include "pager_rules.h"

#include "data/engine_error.h"
#include "telephony/dialling.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
const QString ProgramName = QStringLiteral("Caselore");
const QString NotSent = QStringLiteral("THE PAGE WAS NOT SENT");

// What the modem sends within `atLeast` ms, and on until its result code comes when
// none has come by then, `atMost` ms in all.
QByteArray awaitAnswer(ModemPort &port, int atLeast, int atMost)
{
    // The predicate never holds, so an early result code does not cut this wait short and the
    // command interval is kept.
    QByteArray answer = port.readAnswer(atLeast, [](const QByteArray &) { return false; });
    if (!modemResult(answer).isEmpty() || atMost <= atLeast)
        return answer;
    // The test joins both reads, so a result code split between them, "O" in the first and "K" in
    // the second, is still recognised.
    answer += port.readAnswer(atMost - atLeast,
                              [&answer](const QByteArray &more) { return !modemResult(answer + more).isEmpty(); });
    return answer;
}

} // namespace

// "12 x" gives 12, "150" is capped at 99 and "-3" gives 0. A digit run too long for an int
// converts to 0.
int pauseCount(const QString &pause)
{
    const QString text = pause.trimmed();
    int digits = 0;
    // isDigit also accepts the digits of other scripts; the bound of 128 keeps this to 0 to 9.
    while (digits < text.size() && text[digits].isDigit() && text[digits].unicode() < 128)
        ++digits;
    return digits == 0 ? 0 : std::min(text.left(digits).toInt(), 99);
}

// With prefix "9", area code "555", number "^234-5678", pause "3" and message "911", the dial
// command is followed by "9,1555234-5678,,,911".
std::optional<QString> pagerDialString(const PageFields &fields)
{
    QString dial = dialCommand(fields.method);
    if (!fields.prefix.isEmpty())
        dial += fields.prefix + (fields.prefix.endsWith(QLatin1Char(',')) ? QString() : QStringLiteral(","));
    if (!fields.areaCode.isEmpty())
        dial += (fields.areaCode.startsWith(QLatin1Char('1')) ? QString() : QStringLiteral("1")) + fields.areaCode;
    // The stored number is a phone pattern; its "^" positions are blanks, not commands.
    QString number = fields.pagerNumber;
    number.replace(QLatin1Char('^'), QLatin1Char(' '));
    number = number.trimmed();
    // none_of is true for an empty text too, so this one test covers both a blank number and one
    // without digits.
    if (std::none_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return dial + number + QString(pauseCount(fields.pause), QLatin1Char(',')) + fields.message;
}

// The pause is not in the list because its text reaches the dial string only as a count of commas.
QString undiallableField(const PageFields &fields)
{
    QString number = fields.pagerNumber;
    number.replace(QLatin1Char('^'), QLatin1Char(' ')); // the stored phone pattern's blanks
    return undiallablePart({
        {number, NumberCharacters, QStringLiteral("THE PAGER NUMBER MAY HOLD ONLY DIGITS, BLANKS AND ( ) - , * #")},
        {fields.areaCode, AreaCodeCharacters, QStringLiteral("THE AREA CODE MAY HOLD ONLY DIGITS")},
        {fields.prefix, PrefixCharacters, PrefixRefused},
        {fields.message, MessageCharacters, QStringLiteral("THE MESSAGE MAY HOLD ONLY DIGITS AND * #")},
    });
}

void OnCallRules::setOnCall(qint64 employeeRowId, bool onCall)
{
    Transaction transaction(m_db);
    // Every mark is cleared, not only the one seen: another workstation may have set
    // one since. The engine lets one such transaction write at a time.
    if (onCall)
        m_db.execute(QStringLiteral("UPDATE Employees SET OnCall = 0 WHERE OnCall <> 0 OR OnCall IS NULL"));
    if (point)
        point("cleared");
    m_db.execute(QStringLiteral("UPDATE Employees SET OnCall = ? WHERE rowid = ?"), {onCall ? 1 : 0, employeeRowId});
    // No row updated means the employee is gone. Throwing before the commit also drops the
    // clearing above, so whoever was on call stays so.
    if (m_db.rowsAffected() != 1)
        throw EngineError(err::RecordDeleted, QStringLiteral("Employees"));
    transaction.commit();
}

QString OnCallRules::onCallName()
{
    // Should several rows be marked, the lowest rowid wins, which keeps the answer the same from
    // call to call.
    const auto rows = m_db.query(QStringLiteral("SELECT Name FROM Employees WHERE OnCall <> 0 ORDER BY rowid LIMIT 1"));
    return rows.empty() ? QString() : rows.front().value(0).toString();
}

PageDialler::PageDialler(Prompter &prompter, ModemPortOpener open)
    : m_prompter(prompter)
    , m_open(std::move(open))
{
}

void PageDialler::portFailed(const EngineError &error)
{
    m_prompter.ok(QStringLiteral("Port Setting Incorrect!\r") + error.context(), Attention);
}

PageDialler::Outcome PageDialler::Dial(const PageFields &fields, const QString &portName, const QString &interval)
{
    // Cleared first, so that after an early return neither accessor reports an earlier page.
    m_dialString.clear();
    m_result.clear();
    const std::optional<QString> dial = pagerDialString(fields);
    if (!dial) {
        m_prompter.ok(NoPagerNumber, ProgramName);
        return Outcome::NoNumber;
    }
    if (const QString refused = undiallableField(fields); !refused.isEmpty()) {
        m_prompter.ok(refused, Attention);
        return Outcome::Undiallable;
    }
    m_dialString = *dial;
    if (!m_prompter.yes(QStringLiteral("Is ") + m_dialString + QStringLiteral(" Correct"), Attention))
        return Outcome::Declined;

    try {
        const auto port = m_open(portName);
        port->writeLine(QStringLiteral("ATH"));
        const int resetWait = commandDelayMs(interval);
        // The interval is the least wait and AnswerTimeoutMs the usual limit: a delay of 500 ms
        // leaves up to 2500 ms more for a late answer, while one of 5000 ms is waited once with no
        // second read.
        QString result = modemResult(awaitAnswer(*port, resetWait, std::max(resetWait, AnswerTimeoutMs)));
        if (result.isEmpty()) {
            const QString device = serialDevice(portName);
            m_prompter.ok(NotSent + QStringLiteral("\rThe modem on %1 does not answer.")
                                        .arg(device.isEmpty() ? portName : portName + QStringLiteral(" (") + device +
                                                                               QLatin1Char(')')),
                          Attention);
            return Outcome::NoAnswer;
        }
        // Any other answer to "ATH" skips dialling and is reported as a refusal below.
        if (result == QLatin1String("OK")) {
            port->writeLine(m_dialString);
            const int dialWait = commandDelayMs(interval, 0.5);
            result = modemResult(awaitAnswer(*port, dialWait, std::max(dialWait, DialAnswerMs)));
            // Silence counts as success here, unlike after "ATH", where it means that no modem is
            // there.
            if (result.isEmpty() || result == QLatin1String("OK"))
                return Outcome::Sent;
        }
        m_result = result;
        m_prompter.ok(NotSent + QStringLiteral("\rThe modem answered %1.").arg(result), Attention);
        return Outcome::Refused;
    } catch (const EngineError &e) {
        if (e.number() != err::DeviceIo)
            throw;
        portFailed(e);
        return Outcome::PortError;
    }
}

// The modem's answer is not read, so true means only that the command was written. On false the
// user has already been told.
bool PageDialler::HangUp(const QString &portName)
{
    try {
        m_open(portName)->writeLine(QStringLiteral("ATH"));
        return true;
    } catch (const EngineError &e) {
        if (e.number() != err::DeviceIo)
            throw;
        portFailed(e);
        return false;
    }
}

} // namespace caselore
