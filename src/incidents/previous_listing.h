#pragma once

#include "incidents/incident_rules.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace caselore {

class Session;

// "Previous Logs": the previous incidents of a location, one row each with number,
// date, type, level and author, in the order the preview steps through them;
// choosing one hands back its record for the preview.
class PreviousListing final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviousListing)

public:
    PreviousListing(Session &session, const std::vector<PreviousLog> &logs, const QString &location,
                    QWidget *parent = nullptr);

    // The record of the chosen row, after Accepted.
    std::optional<qint64> chosenKey() const { return m_chosen; }

    QTreeWidget *logs() const { return m_list; }
    QPushButton *previewButton() const { return m_preview; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void choose();

    std::vector<qint64> m_keys;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_preview = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<qint64> m_chosen;
};

} // namespace caselore
