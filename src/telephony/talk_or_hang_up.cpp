/*
 * Asks the user, after dialling, whether the call goes on by handset or ends, and sends the
 * matching modem command. DialClient gives the dialler two callbacks: one runs the modal dialog on
 * the channel the dialler supplies, the other shows engine errors. In the dialog a button, or
 * closing it before a choice, leads to commandClick, which sends the command and closes the
 * window. m_pressed keeps it to one command: -1 until the first choice, the button's index from
 * then on.
 */
#include "talk_or_hang_up.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace caselore {

TalkorHangUp::TalkorHangUp(Session &session, ModemPortOpener open, QString portFile, QWidget *parent)
    : QDialog(parent), m_session(session), m_open(std::move(open)), m_portFile(std::move(portFile))
{
    setObjectName(QStringLiteral("TalkorHangUp"));
    installHelpKey(this);
    setWindowTitle(QStringLiteral("Caselore"));
    setModal(true);

    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("Icon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto *lift = new QLabel(QStringLiteral("Left the receiver and Click Talk."));
    lift->setObjectName(QStringLiteral("Label_0"));
    auto *disconnect = new QLabel(QStringLiteral("To disconnect, click Hang Up and replace the receiver."));
    disconnect->setObjectName(QStringLiteral("Label_1"));
    auto *texts = new QVBoxLayout;
    texts->addWidget(lift);
    texts->addWidget(disconnect);
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(texts, 1);

    const QString captions[] = {QStringLiteral("&Talk"), QStringLiteral("&Hang-Up")};
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int i = 0; i < 2; ++i) {
        m_commands[i] = new QPushButton(captions[i]);
        m_commands[i]->setObjectName(QStringLiteral("btnCommand_%1").arg(i));
        // Without auto-default, moving the focus to Hang-Up does not make it the default button;
        // Talk stays the default.
        m_commands[i]->setAutoDefault(false);
        buttons->addWidget(m_commands[i]);
        connect(m_commands[i], &QPushButton::clicked, this, [this, i] { commandClick(i); });
    }
    buttons->addStretch();
    m_commands[0]->setDefault(true);

    // Setting the layout on the dialog makes it the parent of the labels and buttons, which were
    // created without one.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(sizeHint()); // its size before it is centred
}

void TalkorHangUp::load()
{
    CenterForm(this, false, m_session);
}

void TalkorHangUp::commandClick(int index)
{
    if (m_pressed >= 0)
        return;
    // Set before sending, so a click or close that arrives during the send finds a choice made and
    // sends no second command.
    m_pressed = index;
    try {
        sendTalkOrHangUp(index, m_open, m_portFile);
    } catch (const EngineError &e) {
        if (e.number() == err::DeviceIo)
            m_session.prompter().ok(PortSettingIncorrect, QStringLiteral("ATTENTION!"));
        else
            ReportError(m_session.prompter(), QStringLiteral("TalkorHangUp_Command_Click"), e);
    }
    // Also reached after a reported EngineError, so the dialog closes even when the command could
    // not be sent.
    done(index == 0 ? QDialog::Accepted : QDialog::Rejected);
}

void TalkorHangUp::reject()
{
    if (m_pressed < 0)
        commandClick(1);
    else
        QDialog::reject();
}

ClientDialler::Outcome DialClient(Session &session, const QString &phoneText, QWidget *parent,
                                  const ModemPortOpener &open, const QString &portFile)
{
    ClientDialler dialler(session.prompter(), open, portFile);
    // The window may be closed while the commands are paced.
    const QPointer<QWidget> owner(parent);
    dialler.talkOrHangUp = [&](const ModemPortOpener &channel) {
        // If the parent window is gone by now, owner gives null and the dialog opens without a
        // parent.
        TalkorHangUp dialog(session, channel, portFile, owner.data());
        dialog.load();
        dialog.exec();
    };
    dialler.reportError = [&](const EngineError &e) {
        ReportError(session.prompter(), QStringLiteral("Log_Menu_File_Click"), e);
    };
    return dialler.DialClient(phoneText);
}

} // namespace caselore
