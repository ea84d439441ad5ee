#pragma once

#include "reports/report_layout.h"
#include "reports/report_reader.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace caselore {

class Prompter;

// A report on the screen, one page at a time: page navigation, zoom, and the same
// printing and saving as the report setup offers. Only the page shown is painted, so
// the first page of a long report shows at once. A report given with its reader shows
// its first page as soon as that is read; the rest is read while the window is open
// (a part at each turn of the event loop, or at once for a page asked for), and stops
// with "Stop" or when the window closes.
class ReportPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreview)

public:
    ReportPreview(std::shared_ptr<const ReportLayout> layout, Prompter &prompter, QWidget *parent = nullptr);
    ReportPreview(std::unique_ptr<ReportReader> reader, Prompter &prompter, QWidget *parent = nullptr);
    ~ReportPreview() override;

    int currentPage() const { return m_page; } // from 0
    int pageCount() const { return m_layout->pageCount(); } // so far, while reading
    bool reading() const;  // more of the report is being read
    bool stopped() const { return m_stopped; }
    const ReportReader *reader() const { return m_reader.get(); }
    double zoom() const { return m_zoom; }     // 1 is the paper's own size
    const ReportLayout &layout() const { return *m_layout; }

    void showPage(int page);
    void setZoom(double zoom);
    void zoomToWidth();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void zoomChosen(int index);
    void updateButtons();
    void readPart();
    void stopReading();
    // Reads the rest under a progress box; false when cancelled or failed.
    bool readAll();
    bool whole(); // the report is all read (or is now): it can be printed and saved
    void lastPage();

    std::shared_ptr<const ReportLayout> m_layout;
    std::unique_ptr<ReportReader> m_reader;
    bool m_stopped = false;
    QTimer *m_reading = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_stop = nullptr;
    Prompter &m_prompter;
    int m_page = 0;
    double m_zoom = 1;
    bool m_fitWidth = true;
    QPushButton *m_first, *m_previous, *m_next, *m_last, *m_print, *m_save, *m_close;
    QSpinBox *m_pageBox;
    QLabel *m_pages;
    QComboBox *m_zoomBox;
    QScrollArea *m_view;
    QLabel *m_sheet;
};

} // namespace caselore
