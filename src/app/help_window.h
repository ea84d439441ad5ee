#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QMenuBar;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace caselore {

class Session;

// The bundled user manual: a contents page and a keyword search.
class HelpWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpWindow)

public:
    struct Page {
        QString file;
        QString title;
        QStringList keywords;
        QString plainText;
        QStringList windows; // objectNames of the windows whose F1 opens this page
    };

    static HelpWindow *instance();
    void showContents();
    void showSearch(const QString &text = {});
    // Opens the page about a window (by its objectName), or the contents.
    void showPageFor(const QString &windowName);
    QString pageFor(const QString &windowName) const;
    QLineEdit *searchText() const { return m_searchText; }
    QListWidget *searchResults() const { return m_results; }
    QTabWidget *tabs() const { return m_tabs; }
    // Titles of the pages a text finds: keywords first, then the pages' text.
    QStringList search(const QString &text) const;
    QString currentPage() const;
    const QList<Page> &pages() const { return m_pages; }

private:
    HelpWindow();
    void loadPages();
    void openPage(const QString &file);
    void runSearch();
    void showCentred();

    QList<Page> m_pages;
    QTabWidget *m_tabs;
    QTreeWidget *m_contents;
    QLineEdit *m_searchText;
    QListWidget *m_results;
    QTextBrowser *m_browser;
};

// The Help menu every main window carries: "&Contents", "&Search", "&About"; it also
// gives the window its F1 key.
void addHelpMenu(QMenuBar *bar, Session &session, QWidget *owner);
// F1 in the window (and in every window it owns that has no F1 of its own) opens the
// help page about it.
void installHelpKey(QWidget *window);

} // namespace caselore
