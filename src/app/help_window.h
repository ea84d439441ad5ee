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
    };

    static HelpWindow *instance();
    void showContents();
    void showSearch(const QString &text = {});
    // Titles of the pages a text finds: keywords first, then the pages' text.
    QStringList search(const QString &text) const;
    QString currentPage() const;
    const QList<Page> &pages() const { return m_pages; }

private:
    HelpWindow();
    void loadPages();
    void openPage(const QString &file);
    void runSearch();

    QList<Page> m_pages;
    QTabWidget *m_tabs;
    QTreeWidget *m_contents;
    QLineEdit *m_searchText;
    QListWidget *m_results;
    QTextBrowser *m_browser;
};

// The Help menu every main window carries: "&Contents", "&Search", "&About".
void addHelpMenu(QMenuBar *bar, Session &session, QWidget *owner);

} // namespace caselore
