/*
 * Keeps the mail as records in the Escalation table and tells addressees of new mail. A send
 * checks the addressees and stores one record for each in a single transaction; a signal is raised
 * before the commit, and on the SQLite engine a flag file is written for each addressee after it.
 * The flag file's name is computed from the person's name, so the sending and the checking side
 * find the same file without sharing anything but the working directory. Texts are stored with CR
 * LF and shown with LF, and the conversions both ways are here too.
 */
#include "mail_rules.h"

#include "data/log_categories.h"
#include "data/server_signal.h"
#include "data/text_fold.h"
#include "data/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace caselore {

namespace {

const QString EscalationTableName = QStringLiteral("Escalation");

// The characters of 0x80-0x9F in the Windows-1252 code page; the five places the page
// leaves empty stand for the control character of the same code.
constexpr char16_t Upper128[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Codes below 0x80 and from 0xA0 to 0xFF are the same in Unicode and the code page; the rest are
// looked up by position. U+0160 stands at index 10 of the table and so gives 0x8A, or 138.
int codeOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (Upper128[i] == c)
            return 0x80 + i;
    return '?';
}

// A path separator, the drive colon, a wildcard or a control character.
bool unfitForFileName(char32_t c)
{
    return c < 0x20 || c == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(QChar(c));
}

// How a character stands in the flag's name: as itself unless it is unfit for a file
// name or outside the code page.
QString fileNameCharacter(char32_t c)
{
    if (codeOf(c) == '?' || unfitForFileName(c))
        return QStringLiteral("_");
    return QString::fromUcs4(&c, 1);
}

QString asterisks()
{
    return QString(58, QLatin1Char('*'));
}

// Reads the columns by position, so the order here must stay that of the SELECT in
// MailRules::message().
MailMessage messageFromRow(const QVariantList &row)
{
    MailMessage m;
    m.key = row[0].toLongLong();
    m.name = row[1].toString();
    m.from = row[2].toString();
    m.subject = row[3].toString();
    m.message = row[4].toString();
    m.date = fromStorage(FieldKind::Date, row[5]).toDate();
    m.time = fromStorage(FieldKind::Time, row[6]).toTime();
    m.clientId = row[7].toString();
    m.category = row[8].toString();
    // Kept as a variant so that a null type stays null and reaches messageKind() as such.
    m.type = row[9];
    return m;
}

} // namespace

// Takes a single UTF-16 unit, so half of a surrogate pair gives 63. MailFlagFileName() works on
// whole code points instead.
int windows1252Code(QChar c)
{
    return c.isSurrogate() ? '?' : codeOf(c.unicode());
}

// Works on code points, so a character written as a surrogate pair counts once in the length.
// Outer blanks are skipped when the two characters are picked but still counted: " Bo " has B
// (66), o (111) and length 4, which gives "Bo4.181".
QString MailFlagFileName(const QString &name)
{
    const QList<uint> chars = name.toUcs4();
    qsizetype first = 0;
    while (first < chars.size() && chars[first] == ' ')
        ++first;
    qsizetype last = chars.size() - 1;
    while (last >= 0 && chars[last] == ' ')
        --last;
    if (first > last)
        return {};
    const char32_t f = chars[first];
    const char32_t l = chars[last];
    const qsizetype k = chars.size(); // every blank counts
    return fileNameCharacter(f) + fileNameCharacter(l) + QString::number(k) + QLatin1Char('.')
        + QString::number(codeOf(f) + codeOf(l) + k);
}

// Swaps characters one for one, so the length stays the same and surrogate pairs pass through
// whole.
QString fileNameText(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (unfitForFileName(c.unicode()))
            c = QLatin1Char('_');
    return out;
}

QString mailFlagPath(const QString &workDir, const QString &name)
{
    const QString file = MailFlagFileName(name);
    return file.isEmpty() ? QString() : QDir(workDir).filePath(file);
}

void CreateMailFlag(const QString &workDir, const QString &recipientName)
{
    const QString path = mailFlagPath(workDir, recipientName);
    if (path.isEmpty())
        return;
    // Written beside and renamed into place: the addressee never finds half a flag.
    QSaveFile file(path);
    // An error before the commit leaves a flag that is already there untouched, since QSaveFile
    // replaces the target only in commit().
    if (!file.open(QIODevice::WriteOnly) || file.write("EMAIL FLAG\r\n") < 0 || !file.commit())
        throw EngineError(err::FileAccess, path + QStringLiteral(": ") + file.errorString());
}

MailFlag takeMailFlag(const QString &workDir, const QString &name)
{
    const QString path = mailFlagPath(workDir, name);
    if (path.isEmpty())
        return MailFlag::None;
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return MailFlag::None;
    // Removing the file is what claims the flag: when two workstations try at once, the one whose
    // remove() succeeds reports the mail, and the other finds the file gone.
    QFile file(path);
    if (file.remove())
        return MailFlag::Taken;
    if (!QFileInfo::exists(path))
        return MailFlag::None; // taken by another workstation of the same user
    throw EngineError(err::FileAccess, path + QStringLiteral(": ") + file.errorString());
}

QString mailTimeText(const QTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString mailListLine(const QString &subject, const QDate &date, const QTime &time)
{
    // A subject of 30 characters gets 5 blanks. One of 35 or more gets none and is not cut, so the
    // date follows it directly and the columns shift right.
    return subject + QString(std::max<qsizetype>(0, 35 - subject.size()), QLatin1Char(' ')) + shortDateText(date)
        + QStringLiteral("    ") + mailTimeText(time);
}

QString messageKind(const QVariant &type)
{
    // Stays false for a null type and for one that is no number, so both end as "INNER OFFICE".
    bool ok = false;
    const int kind = type.isNull() ? 0 : type.toInt(&ok);
    if (ok && kind == 1)
        return QStringLiteral("ESCALATION");
    if (ok && kind == 3)
        return QStringLiteral("REPLY");
    return QStringLiteral("INNER OFFICE");
}

QString replySubject(const QString &answeredSubject)
{
    const QString whole = QStringLiteral("R: ") + answeredSubject;
    // A character written as two halves (as most pictographs are) is not cut in two.
    const qsizetype cut = whole.size() > 30 && whole.at(29).isHighSurrogate() ? 29 : 30;
    // The prefix takes 3 of the 30 places, which leaves 27 for the answered subject. The cut falls
    // at 29 when place 30 would hold the first half of a surrogate pair.
    return whole.left(cut);
}

// Only the joins between the parts get CR LF here; the reply and the answered text go in with
// whatever line breaks they have.
QString replyBody(const QString &replyText, const QString &userName, const MailMessage &answered)
{
    const QString crlf = QStringLiteral("\r\n");
    return replyText + crlf + asterisks() + crlf + QStringLiteral("FROM : ") + userName + QStringLiteral(" - ")
        + shortDateText(answered.date) + QStringLiteral(" - ") + mailTimeText(answered.time) + crlf + asterisks() + crlf
        + answered.message;
}

QString boxText(const QString &stored)
{
    QString text = stored;
    // The pairs must go before the lone CRs; the other way round "a\r\nb" would become two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString storedText(const QString &box)
{
    // Reducing to LF first means text already stored with CR LF comes out unchanged instead of
    // gaining a second CR.
    return boxText(box).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString notEmployeeMessage(const QStringList &names)
{
    return QStringLiteral("NO LONGER AN EMPLOYEE: ") + names.join(QStringLiteral(", "))
        + QStringLiteral("\rNO MESSAGE WAS SENT");
}

MailRules::MailRules(Database &db, QString workDir) : m_db(db), m_workDir(std::move(workDir))
{
}

std::vector<MailLine> MailRules::mailLines(const QString &user)
{
    // The addressee's equality in the form the index (Name, Esc_Date, Esc_Time) serves,
    // so the newest-first order comes from the index.
    const auto rows = m_db.query(QStringLiteral("SELECT rowid, subject, Esc_Date, Esc_Time FROM Escalation WHERE %1 "
                                                "ORDER BY Esc_Date DESC, Esc_Time DESC")
                                     .arg(sqlFoldedEquals(m_db.engine(), EscalationTableName, QStringLiteral("Name"))),
        foldedEqualsParams(user));
    std::vector<MailLine> lines;
    lines.reserve(rows.size());
    for (const QVariantList &row : rows)
        lines.push_back({ row[0].toLongLong(),
            mailListLine(row[1].toString(), fromStorage(FieldKind::Date, row[2]).toDate(),
                fromStorage(FieldKind::Time, row[3]).toTime()) });
    return lines;
}

std::optional<MailMessage> MailRules::message(qint64 key, const QString &user)
{
    // The addressee is part of the condition, so a key belonging to another person's mail finds
    // nothing. From is a reserved word in SQL and needs the brackets.
    const auto rows
        = m_db.query(QStringLiteral("SELECT rowid, Name, [From], subject, message, Esc_Date, Esc_Time, "
                                    "Client_Id, Category, type FROM Escalation WHERE rowid = ? AND Name = ?"),
            {key, user});
    if (rows.empty())
        return std::nullopt;
    return messageFromRow(rows.front());
}

QStringList MailRules::mailingList()
{
    QStringList names;
    auto list = m_db.openRecordSet(QStringLiteral("Mailing List"), {}, RecordSetType::Snapshot);
    if (list->recordCount() == 0)
        return names;
    for (list->moveFirst(); !list->eof(); list->moveNext())
        names << list->textOrEmpty(QStringLiteral("Name"));
    return names;
}

// Runs one query per name and lists a missing name once, however often it occurs, in the order
// given.
QStringList MailRules::notEmployees(const QStringList &names)
{
    QStringList gone;
    for (const QString &name : names)
        if (m_db.scalar(QStringLiteral("SELECT count(*) FROM Employees WHERE Name = ?"), {name}).toInt() == 0
            && !gone.contains(name))
            gone << name;
    return gone;
}

SendResult MailRules::send(const OutgoingMail &mail, const QStringList &recipients, const QDateTime &now,
                           const CrashPoint &crashPoint)
{
    SendResult result;
    QStringList flagged;
    try {
        // The addressees are checked inside the write transaction, so an employee
        // deleted meanwhile cannot get mail nobody reads.
        Transaction transaction(m_db);
        result.notEmployees = notEmployees(recipients);
        if (!result.notEmployees.isEmpty()) {
            qCWarning(logs::mail).noquote() << "mail from" << mail.from << "refused: no longer employees:"
                                            << result.notEmployees.join(QStringLiteral(", "));
            // Leaves before any record is added and without a commit.
            result.outcome = SendResult::Outcome::NotEmployee;
            return result;
        }
        auto table = m_db.openTable(EscalationTableName);
        // Drops the milliseconds, so 14:05:09.730 is stored as 14:05:09. All records of one send
        // carry the same date and time.
        const QTime time(now.time().hour(), now.time().minute(), now.time().second());
        for (const QString &name : recipients) {
            table->addNew();
            table->setField(QStringLiteral("Name"), name);
            table->setField(QStringLiteral("subject"), mail.subject);
            table->setField(QStringLiteral("Esc_Date"), now.date());
            table->setField(QStringLiteral("Esc_Time"), time);
            table->setField(QStringLiteral("message"), mail.message);
            table->setField(QStringLiteral("Client_Id"), mail.clientId);
            table->setField(QStringLiteral("Category"), mail.category);
            table->setField(QStringLiteral("From"), mail.from);
            table->setField(QStringLiteral("type"), mail.type);
            table->update();
            // Must be read before the next record is added, as it holds only the latest insert's
            // key.
            result.keys.push_back(m_db.lastInsertRowId());
            reach(crashPoint, "stored-record");
            // Each addressee is flagged once and the sender not at all: a mail from B to A, B and
            // A stores three records but flags only A.
            if (name != mail.from && !flagged.contains(name))
                flagged << name;
        }
        // The server delivers these only when the records are committed.
        for (const QString &name : std::as_const(flagged))
            raiseServerSignal(m_db, MailFlagFileName(name));
        reach(crashPoint, "signalled");
        transaction.commit();
    } catch (const EngineError &e) {
        qCWarning(logs::mail).noquote() << "mail from" << mail.from << "not stored: error" << e.number() << e.what();
        result.outcome = SendResult::Outcome::Failed;
        result.error = e;
        // Keys gathered before the error belong to records that were not committed, so the caller
        // must not see them.
        result.keys.clear();
        return result;
    }
    result.outcome = SendResult::Outcome::Sent;
    reach(crashPoint, "committed");
    qCInfo(logs::mail).noquote() << "mail from" << mail.from << "stored for" << recipients.join(QStringLiteral(", "));
    // The server's signal tells the workstations of the server engine, which need share
    // no folder; flag files are the file engine's only way.
    if (m_db.engine() != Engine::SQLite)
        return result;
    // Each flag has its own try, so one that cannot be written does not stop the others. The
    // outcome stays Sent because the records are already committed.
    for (const QString &name : std::as_const(flagged)) {
        try {
            CreateMailFlag(m_workDir, name);
            qCDebug(logs::mail).noquote() << "flag raised for" << name;
        } catch (const EngineError &e) {
            qCWarning(logs::mail).noquote() << "flag for" << name << "not written:" << e.what();
            result.flagErrors.push_back(e);
        }
    }
    return result;
}

// Goes through send() with the answered sender as the one addressee, so its rules hold here too: a
// sender who is no longer an employee gives NotEmployee, and a reply to oneself is stored without
// a flag.
SendResult MailRules::reply(const MailMessage &answered, const QString &userName, const QString &replyText,
                            const QDateTime &now)
{
    OutgoingMail mail;
    mail.from = userName;
    mail.subject = replySubject(answered.subject);
    mail.message = replyBody(replyText, userName, answered);
    mail.clientId = answered.clientId;
    mail.category = answered.category;
    mail.type = 3;
    return send(mail, {answered.from}, now);
}

DeleteResult MailRules::deleteMessage(qint64 key, const QString &user, const CrashPoint &crashPoint)
{
    DeleteResult result;
    try {
        Transaction transaction(m_db);
        m_db.execute(QStringLiteral("DELETE FROM Escalation WHERE rowid = ? AND Name = ?"), {key, user});
        // Read right after the DELETE, since the count belongs to the latest statement.
        const bool deleted = m_db.rowsAffected() > 0;
        reach(crashPoint, "deleted");
        transaction.commit();
        // Set only after the commit, so an error while committing is reported as Failed and never
        // as Deleted.
        result.outcome = deleted ? DeleteResult::Outcome::Deleted : DeleteResult::Outcome::Gone;
    } catch (const EngineError &e) {
        result.outcome = DeleteResult::Outcome::Failed;
        result.error = e;
    }
    return result;
}

} // namespace caselore
