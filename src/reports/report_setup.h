#pragma once

#include "app/main_frame.h"
#include "reports/report_layout.h"
#include "reports/report_preview.h"

#include <QPointer>

#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace caselore {

// "Caselore - Print Setup": the criteria of a report on the incident log, and where
// it goes (a preview window, the printer, a PDF or CSV file).
class Report_Setup final : public MainFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Report_Setup)

public:
    explicit Report_Setup(Session &session, QWidget *parent = nullptr);

    // The one report setup, made and loaded when it is not open yet.
    static Report_Setup *open(Session &session);
    static Report_Setup *instance();

    void load();
    void clientClicked();
    void levelOptionClicked(int index);
    // Makes the chosen report and sends it where the output option says.
    void acceptClicked();

    // The criteria as the controls hold them.
    CriteriaInput criteriaInput() const;
    // The last report made (its pages), and the last preview opened.
    std::shared_ptr<const ReportLayout> lastReport() const { return m_lastReport; }
    ReportPreview *lastPreview() const { return m_preview.data(); }

    QComboBox *cboReport() const { return m_report; }
    QLineEdit *from() const { return m_from; }
    QLineEdit *to1() const { return m_to; }
    QListWidget *employee() const { return m_employee; }
    QListWidget *client() const { return m_client; }
    QListWidget *lstLocation() const { return m_location; }
    QListWidget *lstProblemType() const { return m_problemType; }
    QRadioButton *OPTIncedent(int i) const { return m_levelOption[i]; }
    QLineEdit *TXTLevel() const { return m_level; }
    QComboBox *txtTimeFrom() const { return m_timeFrom; }
    QComboBox *txtTimeTo() const { return m_timeTo; }
    QRadioButton *OPT_Output(int i) const { return m_output[i]; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *cancelButton() const { return m_cancel; }
    QGroupBox *frame(int i) const { return m_frames[i]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    // Reads the selected incidents and lays the report out; null when the user
    // cancelled or something failed (and was said).
    std::shared_ptr<const ReportLayout> makeReport(const ReportDefinition &report, const ReportCriteria &criteria);
    // A list report's preview, open once its first page is read; null when that failed.
    ReportPreview *previewWhileReading(const ReportDefinition &report, const ReportCriteria &criteria);
    // The archive when the report reads it and it exists. Throws EngineError.
    std::unique_ptr<Database> archiveFor(const ReportDefinition &report);

    QComboBox *m_report = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QListWidget *m_employee = nullptr;
    QListWidget *m_client = nullptr;
    QListWidget *m_location = nullptr;
    QListWidget *m_problemType = nullptr;
    QRadioButton *m_levelOption[2] = {};
    QLineEdit *m_level = nullptr;
    QComboBox *m_timeFrom = nullptr;
    QComboBox *m_timeTo = nullptr;
    QRadioButton *m_output[3] = {};
    QPushButton *m_accept = nullptr;
    QPushButton *m_cancel = nullptr;
    QGroupBox *m_frames[8] = {};
    std::shared_ptr<const ReportLayout> m_lastReport;
    QPointer<ReportPreview> m_preview;
};

} // namespace caselore
