#pragma once

#include <QDialog>

#include <vector>

class QListWidget;
class QPushButton;

namespace caselore {

class Session;

// "Open Incidents": the open incidents of a location, one line each, in LogSet's
// order (LogSet holds that location's open incidents); Accept leaves LogSet on the
// chosen incident and hands its texts back.
class PicOpen final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PicOpen)

public:
    PicOpen(Session &session, QString clientId, QString category, QWidget *parent = nullptr);

    void load();
    void acceptIncident();
    void cancelIncident();

    // After Accept: the chosen incident's problem and solution.
    QString chosenProblem() const { return m_problem; }
    QString chosenSolution() const { return m_solution; }

    QListWidget *openIncidents() const { return m_list; }
    QPushButton *command(int index) const { return m_commands[index]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    Session &m_session;
    QString m_clientId;
    QString m_category;
    std::vector<qint64> m_keys; // the record of each line
    QListWidget *m_list = nullptr;
    QPushButton *m_commands[2] = {};
    QString m_problem;
    QString m_solution;
};

} // namespace caselore
