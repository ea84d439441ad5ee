#pragma once

#include "widgets/panel3d.h"
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace caselore {

class Session;

// What the log window hands the type dialog: the entry being completed.
struct IncidentEntry {
    QString clientName;
    QString category;
    QString problem;
    QString solution;
    qint64 itemId = 0; // the item chosen in the log window; 0 for none
};

// The problem type and level dialog (caption "Logging System"): completes a new
// incident and stores it with the location's next incident number.
class PIC_TYPE final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PIC_TYPE)

public:
    PIC_TYPE(Session &session, IncidentEntry entry, QWidget *parent = nullptr);

    void load();
    void addProblemType();   // F2
    void acceptIncident();   // Accept

    // The number the stored incident received; 0 until it is stored.
    long long incidentNumber() const { return m_number; }

    QListWidget *problemTypes() const { return m_types; }
    QLineEdit *level() const { return m_level; }
    QCheckBox *keep() const { return m_keep; }
    QCheckBox *callBack() const { return m_callBack; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *cancelButton() const { return m_cancel; }
    Panel3D *borders(int index) const { return m_borders.at(index); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillTypes();
    void storeType(const QString &answer); // confirmation, store, refill, select

    Session &m_session;
    IncidentEntry m_entry;
    PanelArray m_borders{6};
    QListWidget *m_types = nullptr;
    QLineEdit *m_level = nullptr;
    QCheckBox *m_keep = nullptr;
    QCheckBox *m_callBack = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_cancel = nullptr;
    long long m_number = 0;
};

} // namespace caselore
