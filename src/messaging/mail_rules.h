#pragma once

#include "data/crash_point.h"
#include "data/cursor.h"
#include "data/database.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <optional>
#include <vector>

namespace caselore {

// The name of a person's mail flag file: the first and the last character of the name
// without its outer blanks, the length of the whole name, a dot, and the sum of the two
// characters' Windows-1252 codes and the length ("Ann Lee" -> "Ae7.173"). A character
// that cannot stand in a file name is written "_" (its code still counts); a character
// outside the code page counts as "?", as the code page's conversion gives it. Empty
// for a name of blanks only.
QString MailFlagFileName(const QString &name);
// The Windows-1252 code of a character; 63 ("?") for one outside the code page.
int windows1252Code(QChar c);

// `text` with each path separator, drive colon, wildcard and control character written
// "_", so that it can stand as a file's name (a subject in the name of a printed file).
QString fileNameText(const QString &text);

// The path of a person's flag file in a working directory; empty for a blank name.
QString mailFlagPath(const QString &workDir, const QString &name);
// Writes the flag file of `recipientName` ("EMAIL FLAG" and CR LF), replacing one that
// is there; a file of that name appears whole or not at all. Throws EngineError (75
// when it cannot be written).
void CreateMailFlag(const QString &workDir, const QString &recipientName);

// What the checker finds for a person.
enum class MailFlag {
    None, // no file, or an empty one (left where it is)
    Taken, // a flag was there and is deleted now
};
// Looks for the person's flag and deletes a non-empty one. A flag another workstation
// of the same user took meanwhile counts as none. Throws EngineError (75 when the
// file is there and cannot be deleted).
MailFlag takeMailFlag(const QString &workDir, const QString &name);

// One line of the mail list: the subject in 35 columns, the date, four blanks, the time.
QString mailListLine(const QString &subject, const QDate &date, const QTime &time);
// The kind of a message by its type: 1 "ESCALATION", 3 "REPLY", any other "INNER OFFICE".
QString messageKind(const QVariant &type);
// A time of day as the mail shows and stores it: "hh:mm:ss", 24-hour clock.
QString mailTimeText(const QTime &time);

// A message as stored.
struct MailMessage {
    qint64 key = 0;
    QString name; // the addressee
    QString from;
    QString subject;
    QString message;
    QDate date;
    QTime time;
    QString clientId;
    QString category;
    QVariant type;
};

// The subject of a reply: "R: " and the answered subject, cut to 30 characters.
QString replySubject(const QString &answeredSubject);
// The body of a reply: the reply, the answered message's sender line between two rules
// of 58 asterisks, then the answered body; lines end in CR LF.
QString replyBody(const QString &replyText, const QString &userName, const MailMessage &answered);

// The text of a message as a text box shows it (line breaks as the box has them) and
// as it is stored (lines ending in CR LF; a lone CR counts as a line break too).
QString boxText(const QString &stored);
QString storedText(const QString &box);
// What the user is told when mail cannot go to names that are no longer employees.
QString notEmployeeMessage(const QStringList &names);

// One line of the mail list and the key of its record.
struct MailLine {
    qint64 key = 0;
    QString line;
};

// A message to store, for one or several addressees.
struct OutgoingMail {
    QString from;
    QString subject;
    QString message;
    QString clientId;
    QString category;
    int type = 1; // 1 sent from the composition window, 3 a reply
};

struct SendResult {
    // NotEmployee: an addressee is not (or no longer) an employee; nothing is stored.
    // Failed: the store failed; nothing is stored and no flag is raised.
    enum class Outcome {Sent, NotEmployee, Failed};
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set when Failed
    QStringList notEmployees; // set when NotEmployee
    std::vector<qint64> keys; // the records stored, one per addressee, in order
    // Flags that could not be written after the records were stored; the mail is
    // there and shows when the addressee's list is next read.
    std::vector<EngineError> flagErrors;
};

struct DeleteResult {
    // Gone: no such message of the user any more (another workstation deleted it).
    enum class Outcome {Deleted, Gone, Failed};
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set when Failed
};

// The record rules of the mail: the user's list, one message, sending, replying and
// deleting, and the flags that tell an addressee's workstation of new mail. Uses the
// engine layer and the working directory only, so a test (or a second process) can
// drive it alone.
class MailRules {
public:
    MailRules(Database &db, QString workDir);

    // The lines of the messages addressed to `user`, newest first. Throws EngineError.
    std::vector<MailLine> mailLines(const QString &user);
    // The message with this key if it is addressed to `user`; nothing when it is not
    // there (any more). Throws EngineError.
    std::optional<MailMessage> message(qint64 key, const QString &user);
    // The names of the mailing list, in its order. Throws EngineError.
    QStringList mailingList();
    // Those of `names` no employee has. Throws EngineError.
    QStringList notEmployees(const QStringList &names);

    // Stores one record per addressee in one transaction and raises the flag of each
    // addressee other than the sender: on the file engine the flag file, written after
    // the commit; on the server engine the server's signal, delivered at the commit. A
    // failed store leaves nothing and raises nothing. Never throws.
    // Crash points: "stored-record" after each record, "signalled" before the commit,
    // "committed" before the flag files.
    SendResult send(const OutgoingMail &mail, const QStringList &recipients, const QDateTime &now,
                    const CrashPoint &crashPoint = {});
    // Sends `replyText` to the sender of `answered` as a reply (type 3) with the
    // answered message's client and category. Never throws.
    SendResult reply(const MailMessage &answered, const QString &userName, const QString &replyText,
                     const QDateTime &now);
    // Deletes the user's message with this key in one transaction. Never throws.
    // Crash point: "deleted" before the commit.
    DeleteResult deleteMessage(qint64 key, const QString &user, const CrashPoint &crashPoint = {});

private:
    Database &m_db;
    QString m_workDir;
};

} // namespace caselore
