#pragma once

#include <QDialog>
#include <QString>

namespace caselore {

// Said when a send fails because the database may only be read from this workstation.
extern const QString ReadOnlySendText;

class Session;
struct SendResult;

// What the reading and the composing window share: the mail checker waits while one is
// open, and a send's outcome is told the same way.
class MailDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MailDialog)

public:
    ~MailDialog() override;

protected:
    MailDialog(Session &session, const QString &objectName, QWidget *parent);

    // Switches the checker off until the window closes.
    void holdChecker();
    // The window's own closing step, run once after the checker is switched on again.
    virtual void leaving() {}

    // Tells the user how a send went, errors under the caller label `label`; true when
    // the mail is stored (`sentText` is then said). A flag that could not be written is
    // reported, but the mail is stored and shows when the addressee's list is read.
    bool reportSend(const SendResult &result, const QString &label, const QString &sentText);

    // Every way of closing (Exit, the close box, a send) ends here.
    void done(int result) override;

    Session &m_session;

private:
    void leave();

    bool m_holding = false;
};

} // namespace caselore
