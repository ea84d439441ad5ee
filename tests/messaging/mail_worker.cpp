// Helper process for the two-workstation mail tests:
//   mail_worker [--kill-at POINT] send DIR FROM SUBJECT MESSAGE TO...
// sends one message from FROM to each TO through the working directory DIR (opened
// with the engine its CASELORE.INI names), as another workstation's composition
// window does. Prints the keys of the stored records, one a line.
//   mail_worker [--kill-at POINT] delete DIR KEY USER
// deletes USER's message KEY as the mail list does.
// With --kill-at it kills itself (SIGKILL) at that crash point of the rules (kill_point.h).
#include "data/database.h"
#include "data/workdir.h"
#include "kill_point.h"
#include "messaging/mail_rules.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString point;
    if (args.value(1) == QLatin1String("--kill-at")) {
        point = args.value(2);
        args.remove(1, 2);
    }
    const bool sending = args.value(1) == QLatin1String("send") && args.size() >= 7;
    const bool deleting = args.value(1) == QLatin1String("delete") && args.size() == 5;
    if (!sending && !deleting) {
        std::cerr << "usage: mail_worker [--kill-at POINT] send DIR FROM SUBJECT MESSAGE TO...\n"
                     "       mail_worker [--kill-at POINT] delete DIR KEY USER"
                  << std::endl;
        return 1;
    }
    try {
        Database db(workdir::databaseFile(args[2]), workdir::engineOptions(args[2]));
        MailRules rules(db, args[2]);
        if (deleting) {
            const DeleteResult r = rules.deleteMessage(args[3].toLongLong(), args[4], testing::killAt(point));
            std::cout << "outcome " << static_cast<int>(r.outcome) << std::endl;
            return r.outcome == DeleteResult::Outcome::Failed ? 2 : 0;
        }
        OutgoingMail mail;
        mail.from = args[3];
        mail.subject = args[4];
        mail.message = args[5];
        const SendResult r = rules.send(mail, args.mid(6), QDateTime::currentDateTime(), testing::killAt(point));
        if (r.outcome != SendResult::Outcome::Sent) {
            std::cerr << "not sent: " << (r.error ? r.error->what() : "not an employee") << std::endl;
            return 2;
        }
        for (qint64 key : r.keys)
            std::cout << key << std::endl;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    return 0;
}
