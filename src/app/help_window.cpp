/*
 * Shows the manual from the program's resources in one shared window with a contents tree, a
 * search list and a browser. The constructor fills m_pages from an index file, and the tree, the
 * search and the lookup from window name to page all work from that list. The public show methods
 * choose a tab and a page and then bring the window forward through showCentred().
 * installHelpKey() and addHelpMenu() tie other windows to it by objectName, so a window gets its
 * own page only if the index lists that name.
 */
#include "help_window.h"

#include "app/about.h"
#include "app/session.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QShortcut>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

// Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands before
// caselore is opened.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace caselore {

// The window deletes itself on close and the QPointer then turns null, so the next call builds a
// new one. Callers should ask for the instance each time and not keep the pointer.
HelpWindow *HelpWindow::instance()
{
    static QPointer<HelpWindow> window;
    if (!window)
        window = new HelpWindow;
    return window;
}

HelpWindow::HelpWindow()
    : m_tabs(new QTabWidget), m_contents(new QTreeWidget), m_searchText(new QLineEdit), m_results(new QListWidget),
      m_browser(new QTextBrowser)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Caselore Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    initHelpResources();
    // The resources have to be registered before this call, and the tree and the first runSearch()
    // below need the pages it loads.
    loadPages();

    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_contents->setHeaderHidden(true);
    for (const Page &p : std::as_const(m_pages)) {
        auto *item = new QTreeWidgetItem(m_contents, {p.title});
        // The item carries its file name, so the handlers can open the page without looking the
        // title up again.
        item->setData(0, Qt::UserRole, p.file);
    }
    connect(m_contents, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { openPage(item->data(0, Qt::UserRole).toString()); });
    connect(m_contents, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { openPage(item->data(0, Qt::UserRole).toString()); });

    auto *searchPane = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchPane);
    m_searchText->setObjectName(QStringLiteral("HelpSearchText"));
    m_searchText->setPlaceholderText(QStringLiteral("Type a keyword"));
    m_results->setObjectName(QStringLiteral("HelpSearchResults"));
    searchLayout->addWidget(new QLabel(QStringLiteral("Search for:")));
    searchLayout->addWidget(m_searchText);
    searchLayout->addWidget(m_results);
    connect(m_searchText, &QLineEdit::textChanged, this, &HelpWindow::runSearch);
    // The list holds every page before anything is typed.
    runSearch();
    connect(m_results, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { openPage(item->data(Qt::UserRole).toString()); });
    connect(m_results, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { openPage(item->data(Qt::UserRole).toString()); });

    m_tabs->addTab(m_contents, QStringLiteral("&Contents"));
    m_tabs->addTab(searchPane, QStringLiteral("&Search"));
    // Choosing the search tab puts the focus in its box.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            m_searchText->setFocus();
    });
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    m_browser->setOpenLinks(true);

    auto *splitter = new QSplitter;
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 3);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    resize(900, 600);
    // Esc puts the manual away, as it closes the program's other secondary windows.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

// Each index line reads file|title|keywords|windows, the last two being optional comma lists. For
// example, "a.html|Printing|paper, report|Log" gives two keywords and one window name. Lines that
// start with "#" or have fewer than two parts are skipped. If the index cannot be opened the list
// stays empty and pageFor() answers index.html.
void HelpWindow::loadPages()
{
    QFile index(QStringLiteral(":/help/contents.txt"));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!index.atEnd()) {
        const QString line = QString::fromUtf8(index.readLine()).trimmed();
        const QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() < 2 || line.startsWith(QLatin1Char('#')))
            continue;
        Page page{parts[0], parts[1], {}, {}, {}};
        if (parts.size() > 2)
            for (const QString &k : parts[2].split(QLatin1Char(','), Qt::SkipEmptyParts))
                page.keywords << k.trimmed();
        if (parts.size() > 3)
            for (const QString &w : parts[3].split(QLatin1Char(','), Qt::SkipEmptyParts))
                page.windows << w.trimmed();
        // A page whose file cannot be opened is still listed, with empty text, and can be found by
        // its title and keywords.
        QFile html(QStringLiteral(":/help/") + page.file);
        if (html.open(QIODevice::ReadOnly)) {
            // The document turns the HTML into plain text, so a search matches the words a reader
            // sees and not the tags.
            QTextDocument doc;
            doc.setHtml(QString::fromUtf8(html.readAll()));
            page.plainText = doc.toPlainText();
        }
        m_pages << page;
    }
}

// A page lands in one group at most: title and keyword matches first, then matches in the text,
// each group in index order. Parts of words count and case does not, so "rep" finds the keyword
// "Report". Blank input returns every title.
QStringList HelpWindow::search(const QString &raw) const
{
    const QString text = raw.trimmed();
    QStringList byKeyword;
    QStringList byText;
    if (text.isEmpty()) {
        for (const Page &p : m_pages)
            byKeyword << p.title;
        return byKeyword;
    }
    for (const Page &p : m_pages) {
        bool keyword = p.title.contains(text, Qt::CaseInsensitive);
        for (const QString &k : p.keywords)
            keyword = keyword || k.contains(text, Qt::CaseInsensitive);
        if (keyword)
            byKeyword << p.title;
        else if (p.plainText.contains(text, Qt::CaseInsensitive))
            byText << p.title;
    }
    return byKeyword + byText;
}

void HelpWindow::runSearch()
{
    m_results->clear();
    for (const QString &title : search(m_searchText->text())) {
        // search() returns titles only, so each one is matched back to its page to get the file
        // name. This relies on titles being unique in the index.
        for (const Page &p : std::as_const(m_pages)) {
            if (p.title == title) {
                auto *item = new QListWidgetItem(title, m_results);
                item->setData(Qt::UserRole, p.file);
            }
        }
    }
}

void HelpWindow::openPage(const QString &file)
{
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/") + file));
}

QString HelpWindow::currentPage() const
{
    return m_browser->source().fileName();
}

// The first time it opens, the help window stands in the middle of the screen of
// the window it was asked from; later it stays where the user put it.
void HelpWindow::showCentred()
{
    if (!isVisible()) {
        const QWidget *from = QApplication::activeWindow();
        // With no active window the primary screen is used, and with no screen at all the window
        // is not moved.
        const QScreen *screen = from && from->screen() ? from->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

void HelpWindow::showContents()
{
    m_tabs->setCurrentIndex(0);
    openPage(QStringLiteral("index.html"));
    showCentred();
}

void HelpWindow::showSearch(const QString &text)
{
    m_searchText->setText(text);
    // setText() triggers a search only when the text differs from what the box holds, so the list
    // is refreshed here for the unchanged case too.
    runSearch();
    if (m_browser->source().isEmpty())
        openPage(QStringLiteral("index.html"));
    showCentred();
    m_tabs->setCurrentIndex(1);
    // The tab's own handler sets the focus only when the tab changes. This call covers a window
    // that already stands on the search tab.
    m_searchText->setFocus();
}

// The name has to match exactly, case included, and the first page in index order that lists it
// wins.
QString HelpWindow::pageFor(const QString &windowName) const
{
    for (const Page &p : m_pages)
        if (p.windows.contains(windowName))
            return p.file;
    return QStringLiteral("index.html");
}

void HelpWindow::showPageFor(const QString &windowName)
{
    m_tabs->setCurrentIndex(0);
    openPage(pageFor(windowName));
    showCentred();
}

void installHelpKey(QWidget *window)
{
    auto *help = new QAction(window);
    help->setObjectName(QStringLiteral("HelpKey"));
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::WindowShortcut);
    // The name is read when the key is pressed, so it may be set or changed after this call.
    // window->window() climbs to the top-level window, so a child widget passed here also leads to
    // the page of the window around it.
    QObject::connect(help, &QAction::triggered, window, [window] {
        HelpWindow::instance()->showPageFor(window->window()->objectName());
    });
    window->addAction(help);
}

void addHelpMenu(QMenuBar *bar, Session &session, QWidget *owner)
{
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help"));
    const QString captions[] = {QStringLiteral("&Contents"), QStringLiteral("&Search"), QStringLiteral("&About")};
    for (int i = 0; i < 3; ++i) {
        QAction *a = help->addAction(captions[i]);
        a->setObjectName(QStringLiteral("Help_Menu_%1").arg(i));
    }
    // The handlers are tied to captions by position, so the order of the captions array must match
    // the three connections below. Using owner as the context ends the connections with it, and
    // the session has to live at least as long.
    const QList<QAction *> actions = help->actions();
    QObject::connect(actions[0], &QAction::triggered, owner, [] { HelpWindow::instance()->showContents(); });
    QObject::connect(actions[1], &QAction::triggered, owner, [] { HelpWindow::instance()->showSearch(); });
    QObject::connect(actions[2], &QAction::triggered, owner, [&session, owner] { About::showModal(session, owner); });
    installHelpKey(owner);
}

} // namespace caselore
