/*
 * Shows the open incidents of one client and category in a modal list and turns the chosen line
 * into a position in the session's LogSet plus a problem and a solution text. load runs after
 * construction and fills the list and m_keys in step, so a row number indexes both. Buttons,
 * double click, Enter and Esc all end in acceptIncident or cancelIncident, which close the dialog
 * through done.
 */
#include "pic_open.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "incidents/incident_rules.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace caselore {

PicOpen::PicOpen(Session &session, QString clientId, QString category, QWidget *parent)
    : QDialog(parent), m_session(session), m_clientId(std::move(clientId)), m_category(std::move(category))
{
    setObjectName(QStringLiteral("PicOpen"));
    installHelpKey(this);
    setWindowTitle(QStringLiteral("Open Incidents"));
    setModal(true);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("lstOpenIncedents"));
    // The line is laid out in fixed-width fields.
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    m_list->setFont(fixed);
    m_list->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(40, QLatin1Char('M'))));
    m_list->installEventFilter(this);
    const QString captions[] = {QStringLiteral("&Accept"), QStringLiteral("&Cancel")};
    auto *buttons = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        m_commands[i] = new QPushButton(captions[i]);
        m_commands[i]->setObjectName(QStringLiteral("btnCommand_%1").arg(i));
        m_commands[i]->setAutoDefault(false);
        buttons->addWidget(m_commands[i]);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(m_commands[0], &QPushButton::clicked, this, &PicOpen::acceptIncident);
    connect(m_commands[1], &QPushButton::clicked, this, &PicOpen::cancelIncident);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &PicOpen::acceptIncident);
    resize(sizeHint().expandedTo(QSize(420, 260))); // its size before it is centred
}

void PicOpen::load()
{
    CenterForm(this, true, m_session);
    QApplication::processEvents();
    if (!m_session.MainDatabase)
        return;
    ignoreErrors([&] {
        for (const OpenIncidentEntry &entry : IncidentRules(*m_session.MainDatabase).openIncidentLines(m_clientId, m_category)) {
            // Key and line are added as a pair; acceptIncident finds the record of row 2 at
            // m_keys[2].
            m_keys.push_back(entry.key);
            m_list->addItem(entry.line);
        }
    });
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

// With no LogSet or no current row both texts stay empty, yet the dialog still ends as accepted.
void PicOpen::acceptIncident()
{
    RecordSet *set = m_session.LogSet.get();
    const int row = m_list->currentRow();
    if (set && row >= 0) {
        ignoreErrors([&] {
            if (!set->moveToKey(m_keys[static_cast<size_t>(row)])) {
                // When the key is not found, the row is counted out from the start instead: row 2
                // means moveFirst and two moveNext. This relies on the lines being in LogSet's
                // order.
                set->moveFirst();
                for (int i = 0; i < row; ++i)
                    set->moveNext();
            }
            m_problem = set->textOrEmpty(QStringLiteral("Problem"));
            m_solution = set->textOrEmpty(QStringLiteral("Solution"));
        });
    }
    done(QDialog::Accepted);
}

void PicOpen::cancelIncident()
{
    ignoreErrors([&] {
        // LogSet is replaced only once allIncidents has returned, so an error leaves the old set
        // in place.
        if (m_session.MainDatabase)
            m_session.LogSet = IncidentRules(*m_session.MainDatabase).allIncidents();
    });
    done(QDialog::Rejected);
}

// cancelIncident must close with done, not reject, or the two would call each other without end.
void PicOpen::reject()
{
    // Esc and the window's close button cancel as the Cancel button does.
    cancelIncident();
}

bool PicOpen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acceptIncident();
            return true;
        }
        // Taken here so that the dialog's own Esc handling does not run the cancel a second time.
        if (key == Qt::Key_Escape) {
            cancelIncident();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace caselore
