/*
 * Shows a report one page at a time as an image that the shared ReportLayout paints, with paging,
 * zoom, printing and saving. Page changes go through showPage, which keeps the page in range,
 * refreshes the controls and repaints. When a reader is given, its layout grows while the window
 * is open: a timer reads parts, and showPage or readAll read further at once when a later page or
 * the whole report is needed. reading() is the state they share; it ends when the reader is done
 * or m_stopped is set. Printing and saving first pass through whole(), so that a partly read
 * report is not written out.
 */
#include "report_preview.h"

#include "app/help_window.h"
#include "app/prompter.h"
#include "app/shared_routines.h"
#include "data/engine_error.h"
#include "reports/report_commands.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace caselore {

namespace {

// The zoom box lists these in this order, so an index into one is an index into the other.
// FitWidthEntry is the entry after the last of them and has to equal their number, 6.
const double Zooms[] = {0.5, 0.75, 1, 1.25, 1.5, 2};
const int FitWidthEntry = 6;

} // namespace

// The other constructor builds the window from the reader's layout before the reader is moved in.
// Until then m_reader is null, so reading() is false and updateButtons leaves m_status and m_stop
// alone, which do not exist yet.
ReportPreview::ReportPreview(std::unique_ptr<ReportReader> reader, Prompter &prompter, QWidget *parent)
    : ReportPreview(reader->layout(), prompter, parent)
{
    m_reader = std::move(reader);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblReading"));
    m_stop = new QPushButton(QStringLiteral("S&top"), this);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_stop->setAutoDefault(false);
    auto *bar = new QHBoxLayout;
    bar->addWidget(m_status, 1);
    bar->addWidget(m_stop);
    // Index 1 puts the reading bar between the buttons and the page view. The call is qualified
    // because ReportPreview::layout() hides QWidget's and returns the report's layout.
    static_cast<QVBoxLayout *>(QWidget::layout())->insertLayout(1, bar);
    connect(m_stop, &QPushButton::clicked, this, &ReportPreview::stopReading);
    // A part at each turn of the event loop: the window answers between parts.
    m_reading = new QTimer(this);
    m_reading->setInterval(0);
    connect(m_reading, &QTimer::timeout, this, &ReportPreview::readPart);
    if (reading())
        m_reading->start();
    updateButtons();
}

ReportPreview::~ReportPreview() = default;

namespace {

// Incidents read at each turn: a few milliseconds of work.
const int ReadPart = 4000;

} // namespace

bool ReportPreview::reading() const
{
    // m_stopped is not set back to false anywhere, so a reading once stopped stays stopped for the
    // life of the window.
    return m_reader && !m_reader->done() && !m_stopped;
}

void ReportPreview::readPart()
{
    // showPage can read the last part itself without stopping the timer; the next turn then ends
    // here.
    if (!reading()) {
        m_reading->stop();
        return;
    }
    try {
        m_reader->readMore(ReadPart);
    } catch (const EngineError &e) {
        // Stopped before the message is given, so that no timer turn reads on if the message lets
        // events run.
        stopReading();
        ReportError(m_prompter, QStringLiteral("ReportPreview_Read"), e);
        return;
    }
    if (!reading()) {
        m_reading->stop();
        render(); // the page count and the columns' widths are settled now
    }
    updateButtons();
}

// Keeps the pages read so far open to view. From here on whole() refuses to print or save.
void ReportPreview::stopReading()
{
    if (!reading())
        return;
    m_stopped = true;
    m_reading->stop();
    updateButtons();
}

// True when the report is read to its end, including one that came without a reader; false after a
// stop, a cancel or an error.
bool ReportPreview::readAll()
{
    if (!reading())
        return m_reader == nullptr || m_reader->done();
    // The timer rests during the loop, or a turn of it could call the reader again while events
    // run under the progress box.
    m_reading->stop();
    bool failed = false;
    const bool read = withProgress(this, QStringLiteral("Reading the incidents..."), [&](const PageProgress &progress) {
        try {
            while (!m_reader->done()) {
                // Parts of 20000 incidents, five times the timer's: here the progress box answers
                // the user, not the window.
                m_reader->readMore(ReadPart * 5);
                if (!progress(static_cast<int>(std::min<qint64>(m_reader->read(), INT_MAX)),
                              static_cast<int>(std::min<qint64>(m_reader->total(), INT_MAX))))
                    return false;
            }
        } catch (const EngineError &e) {
            // An error and a cancel both leave the loop with false; this flag tells them apart,
            // since a cancel resumes the timer and an error ends the reading for good.
            failed = true;
            ReportError(m_prompter, QStringLiteral("ReportPreview_Read"), e);
            return false;
        }
        return true;
    });
    if (failed)
        m_stopped = true;
    else if (!read)
        m_reading->start(); // cancelled: the reading goes on a part at a time
    else
        render();
    updateButtons();
    return read;
}

bool ReportPreview::whole()
{
    if (m_stopped) {
        m_prompter.ok(QStringLiteral("THE REPORT WAS NOT READ TO THE END\rPLEASE MAKE IT AGAIN TO PRINT OR SAVE IT"),
                      QStringLiteral("ATTENTION!"));
        return false;
    }
    return readAll();
}

// The last page is not known until everything is read. If that is cancelled or fails, the page
// shown stays.
void ReportPreview::lastPage()
{
    if (reading() && !readAll())
        return;
    showPage(pageCount() - 1);
}

void ReportPreview::updateButtons()
{
    const bool more = reading();
    const int pages = std::max(1, pageCount());
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page < pageCount() - 1 || more);
    m_last->setEnabled(m_page < pageCount() - 1 || more);
    {
        // setRange and setValue would otherwise emit valueChanged, which calls showPage and so
        // comes back here.
        const QSignalBlocker block(m_pageBox);
        // While reading, the box goes one page past those read: asking for it reads on.
        m_pageBox->setRange(1, more ? pages + 1 : pages);
        m_pageBox->setValue(m_page + 1);
    }
    m_pages->setText(more ? QStringLiteral("of %1 so far").arg(pageCount()) : QStringLiteral("of %1").arg(pageCount()));
    // The status label and Stop button exist only in a window made with a reader.
    if (m_reader) {
        const QLocale locale;
        if (more)
            m_status->setText(QStringLiteral("Reading the incidents: %1 of %2")
                                  .arg(locale.toString(m_reader->read()), locale.toString(m_reader->total())));
        else if (m_stopped && !m_reader->done())
            m_status->setText(QStringLiteral("Stopped: %1 of %2 incidents read; the report is not whole")
                                  .arg(locale.toString(m_reader->read()), locale.toString(m_reader->total())));
        // The status goes away once the report is complete but stays after a stop, to say that
        // incidents are missing.
        m_status->setVisible(more || !m_reader->done());
        m_stop->setVisible(more);
    }
}

ReportPreview::ReportPreview(std::shared_ptr<const ReportLayout> layout, Prompter &prompter, QWidget *parent)
    : QWidget(parent, Qt::Window), m_layout(std::move(layout)), m_prompter(prompter)
{
    setObjectName(QStringLiteral("ReportPreview"));
    // Closing deletes the window, and the reader and timer with it, so a preview has to be created
    // with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Caselore - %1").arg(m_layout->document().title));
    installHelpKey(this);
    const auto button = [this](const char *caption, const char *name) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        // As narrow as its caption, so that the bar fits a small screen.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 18);
        return b;
    };
    m_first = button("&First", "btnFirst");
    m_previous = button("&Previous", "btnPrevious");
    m_next = button("&Next", "btnNext");
    m_last = button("&Last", "btnLast");
    m_print = button("P&rint...", "btnPrint");
    m_save = button("&Save As...", "btnSave");
    m_close = button("&Close", "btnClose");
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("txtPage"));
    m_pageBox->setRange(1, std::max(1, pageCount()));
    m_pages = new QLabel(QStringLiteral("of %1").arg(pageCount()), this);
    m_pages->setObjectName(QStringLiteral("lblPages"));
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("cboZoom"));
    for (double z : Zooms)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(qRound(z * 100)));
    m_zoomBox->addItem(QStringLiteral("Page Width"));
    m_zoomBox->setCurrentIndex(FitWidthEntry);

    auto *bar = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{m_first, m_previous, m_pageBox, m_pages, m_next, m_last})
        bar->addWidget(w);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Zoom"), this));
    bar->addWidget(m_zoomBox);
    bar->addStretch();
    bar->addWidget(m_print);
    bar->addWidget(m_save);
    bar->addWidget(m_close);

    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_sheet = new QLabel;
    m_sheet->setObjectName(QStringLiteral("page"));
    m_view = new QScrollArea(this);
    m_view->setObjectName(QStringLiteral("pageView"));
    m_view->setWidget(m_sheet);
    m_view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_view->setBackgroundRole(QPalette::Dark);
    // "Page Width" follows the room the page has, which is known once the window is laid out.
    m_view->installEventFilter(this);
    auto *layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(bar);
    layoutBox->addWidget(m_view, 1);

    connect(m_first, &QPushButton::clicked, this, [this] { showPage(0); });
    connect(m_previous, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(m_last, &QPushButton::clicked, this, &ReportPreview::lastPage);
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) { showPage(value - 1); });
    // activated comes only from the user's choice, so the setCurrentIndex calls in setZoom and
    // zoomToWidth do not lead back into zoomChosen.
    connect(m_zoomBox, &QComboBox::activated, this, &ReportPreview::zoomChosen);
    connect(m_print, &QPushButton::clicked, this, [this] {
        if (whole())
            printReport(*m_layout, this, m_prompter);
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (whole())
            saveReport(*m_layout, this, m_prompter);
    });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    resize(QSize(std::min(screen.width() - 40, 1000), screen.height() - 60).expandedTo(minimumSizeHint()));
    // Comes last because it shows the first page, which needs the controls, the view and the
    // window's size to be in place.
    zoomToWidth();
}

// Takes any number and brings it into range, so callers may pass m_page - 1 or m_page + 1
// unchecked. With 12 pages read so far, entering 13 in the box asks for page 12 counted from 0,
// which is not below pageCount(), and so reads on.
void ReportPreview::showPage(int page)
{
    if (reading() && page >= pageCount()) {
        // A page not read yet is read now.
        try {
            m_reader->readToPage(page, ReadPart);
        } catch (const EngineError &e) {
            stopReading();
            ReportError(m_prompter, QStringLiteral("ReportPreview_Read"), e);
        }
    }
    // The report may end, or the reading fail, before the page asked for; the last page there is
    // then shown. The inner max keeps the upper bound from falling below 0 when there are no
    // pages.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    m_page = page;
    updateButtons();
    render();
    m_view->verticalScrollBar()->setValue(0);
}

void ReportPreview::setZoom(double zoom)
{
    // A zoom chosen by hand holds when the window is resized; eventFilter refits only while this
    // is true.
    m_fitWidth = false;
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    // Only an exact match moves the box: Ctrl+Plus at 1 gives 1.25, which is an entry.
    const auto *it = std::find(std::begin(Zooms), std::end(Zooms), m_zoom);
    if (it != std::end(Zooms))
        m_zoomBox->setCurrentIndex(static_cast<int>(it - std::begin(Zooms)));
    render();
}

void ReportPreview::zoomToWidth()
{
    m_fitWidth = true;
    m_zoomBox->setCurrentIndex(FitWidthEntry);
    // Pixels to a point, despite the name. A Letter page is 612 points wide, 816 pixels at 96 dpi;
    // a view 1000 wide with a 16 pixel scroll bar leaves 960, so the zoom is about 1.18.
    const double dpi = logicalDpiX() / 72.0;
    // The room beside the bar, whether the bar shows or not: the page's width must not
    // depend on whether its height needs the bar, or each would undo the other.
    const double room = m_view->contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 24;
    m_zoom = std::clamp(room / (m_layout->pageSize().width() * dpi), 0.1, 8.0);
    showPage(m_page);
}

void ReportPreview::zoomChosen(int index)
{
    if (index == FitWidthEntry)
        zoomToWidth();
    else if (index >= 0 && index < FitWidthEntry)
        setZoom(Zooms[index]);
}

// Paints the current page afresh at the current zoom. The image grows with the square of the zoom:
// at the limit of 8, a Letter page at 96 dpi is 6528 by 8448 pixels, about 220 MB, which is why
// the zoom is clamped.
void ReportPreview::render()
{
    const double scale = m_zoom * logicalDpiX() / 72.0;
    const QSize size = (m_layout->pageSize() * scale).toSize();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_layout->paintPage(painter, m_page, QSizeF(size));
    painter.end();
    m_sheet->setPixmap(QPixmap::fromImage(image));
    // The scroll area does not resize its widget by default, so the label is given the page's size
    // here.
    m_sheet->resize(size);
}

void ReportPreview::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_PageDown: showPage(m_page + 1); return;
    case Qt::Key_PageUp: showPage(m_page - 1); return;
    case Qt::Key_Home: if (control) { showPage(0); return; } break;
    case Qt::Key_End: if (control) { lastPage(); return; } break;
    case Qt::Key_Plus:
    // The equals key counts as plus, so that zooming in needs no Shift where both share a key.
    // Without Ctrl these keys go on to QWidget.
    case Qt::Key_Equal: if (control) { setZoom(m_zoom * 1.25); return; } break;
    case Qt::Key_Minus: if (control) { setZoom(m_zoom / 1.25); return; } break;
    case Qt::Key_Escape: close(); return;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

bool ReportPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize && m_fitWidth) {
        // Only a change of width: a change of height does not change the page's width.
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width())
            zoomToWidth();
    }
    // The event is passed on, so the scroll area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace caselore
