#pragma once

#include "reports/report_layout.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace caselore {

class Prompter;

// A report on the screen, one page at a time: page navigation, zoom, and the same
// printing and saving as the report setup offers. Only the page shown is painted, so
// the first page of a long report shows at once.
class ReportPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreview)

public:
    ReportPreview(std::shared_ptr<const ReportLayout> layout, Prompter &prompter, QWidget *parent = nullptr);

    int currentPage() const { return m_page; } // from 0
    int pageCount() const { return m_layout->pageCount(); }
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

    std::shared_ptr<const ReportLayout> m_layout;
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
