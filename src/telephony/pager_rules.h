#pragma once

#include "app/prompter.h"
#include "data/database.h"
#include "telephony/modem_port.h"

#include <QString>

#include <functional>
#include <optional>

namespace caselore {

// What the pager window dials with: its six fields as they stand.
struct PageFields {
    QString method;      // "Pulse" or "Tone"; empty counts as tone
    QString prefix;      // outside-line digits, with or without their comma
    QString areaCode;    // with or without the leading 1
    QString pagerNumber; // as stored or overtyped
    QString pause;       // number of pauses before the message
    QString message;     // the numeric message
};

// The number of pauses a Pause text stands for: its leading whole number, 0 when it
// is empty or does not begin with a digit.
int pauseCount(const QString &pause);

// The pager's dial string, or nothing without a pager number (a text holding no digit
// counts as none). The prefix gets a comma unless it ends in one, the area code a
// leading 1 unless it has one; the pauses are commas between number and message. A
// "^" of the phone pattern is sent as a blank.
std::optional<QString> pagerDialString(const PageFields &fields);

// What to tell the user when a field holds a character the modem would take as a
// command (a line break ends the dial command and starts another, a letter switches the
// dial method or dials a stored number): empty when every field can be dialled. The
// number may hold digits, blanks, ( ) - , * #; the prefix digits , * #; the area code
// digits and ( ); the message digits * #; each of them blanks.
QString undiallableField(const PageFields &fields);

// Who is on call: at most one employee at a time.
class OnCallRules {
public:
    explicit OnCallRules(Database &db) : m_db(db) {}

    // Marks the employee with this row on call (every other mark is cleared) or not on
    // call, in one transaction: a failure leaves the marks as they were, and two
    // workstations marking two people at once leave one of them on call. Throws
    // EngineError; 3167 when the employee no longer exists (nothing changed then).
    void setOnCall(qint64 employeeRowId, bool onCall);

    // The name of the employee on call; empty when nobody is. Throws EngineError.
    QString onCallName();

    // Called with "cleared" between clearing the marks and storing the new one, so a
    // test can pause or kill the process there.
    std::function<void(const char *)> point;

private:
    Database &m_db;
};

// Sends a page: the dial string's question, then "ATH" and the dial string on the
// port, reading what the modem answers during the waits.
class PageDialler {
public:
    enum class Outcome {
        NoNumber,  // no pager number: "You Must Enter a Phone Number"
        Undiallable, // a field holds what the modem would take as a command
        Declined,  // the user answered No to the dial string
        Sent,      // the modem took the page ("OK", or quiet after the digits)
        PortError, // the port could not be opened or written
        Refused,   // the modem answered BUSY, NO CARRIER, NO DIALTONE, ERROR ...
        NoAnswer,  // the modem said nothing at all to "ATH"
    };

    PageDialler(Prompter &prompter, ModemPortOpener open = openSerialModemPort);

    // `port` and `interval` are the COM Setting and the Command Interval.
    Outcome Dial(const PageFields &fields, const QString &port, const QString &interval);
    // Hangs the modem up: "ATH" on the port. A port that cannot be opened is told.
    bool HangUp(const QString &port);

    // The dial string of the last dial that got as far as the question.
    QString lastDialString() const { return m_dialString; }
    // The modem's answer that refused the last page.
    QString lastResult() const { return m_result; }

    // How long the modem may take to answer "ATH" when the command interval is shorter.
    static constexpr int AnswerTimeoutMs = 3000;
    // How long the modem's answer to the dial string is awaited when the command
    // interval is shorter; a modem that says nothing by then has taken the page.
    static constexpr int DialAnswerMs = 1500;

private:
    void portFailed(const EngineError &error);

    Prompter &m_prompter;
    ModemPortOpener m_open;
    QString m_dialString;
    QString m_result;
};

inline const QString NoPagerNumber = QStringLiteral("You Must Enter a Phone Number");

} // namespace caselore
