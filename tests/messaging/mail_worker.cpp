// Helper process for the two-workstation mail tests:
//   mail_worker send DIR FROM SUBJECT MESSAGE TO...
// sends one message from FROM to each TO through the working directory DIR (opened
// with the engine its CASELORE.INI names), as another workstation's composition
// window does. Prints the keys of the stored records, one a line.
#include "data/database.h"
#include "data/workdir.h"
#include "messaging/mail_rules.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) != QLatin1String("send") || args.size() < 7) {
        std::cerr << "usage: mail_worker send DIR FROM SUBJECT MESSAGE TO..." << std::endl;
        return 1;
    }
    try {
        Database db(workdir::databaseFile(args[2]), workdir::engineOptions(args[2]));
        MailRules rules(db, args[2]);
        OutgoingMail mail;
        mail.from = args[3];
        mail.subject = args[4];
        mail.message = args[5];
        const SendResult r = rules.send(mail, args.mid(6), QDateTime::currentDateTime());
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
