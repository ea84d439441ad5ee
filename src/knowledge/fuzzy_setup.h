#pragma once

#include "knowledge/fuzzy_rules.h"

#include <QDialog>

#include <memory>

class QAction;
class QLabel;
class QListWidget;

namespace caselore {

class Session;

// The fuzzy search setup (form FuzzySetup, caption "Fuzzy Search Setup"): the shared
// keywords on the left, the related keywords of the selected one on the right, Ins and
// Del (or a double click) to add and remove. The record rules are FuzzyRules'.
class FuzzySetup final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FuzzySetup)

public:
    explicit FuzzySetup(Session &session, QWidget *parent = nullptr);
    ~FuzzySetup() override;

    static void showModal(Session &session);

    void load();
    // The keys of both lists: Left and Right move between them, Ins adds, Del deletes.
    void KeywordListKey(int list, int key);

    // Controls, for tests
    QListWidget *listBox(int index) const { return m_lists[index]; }
    QLabel *labels(int index) const { return m_labels[index]; }
    QAction *exitAction() const { return m_exitAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillKeywords(const QString &select = {});
    void fillRelated();
    QString selectedKeyword() const;
    void changed(); // the viewer's pick-list is rebuilt
    void failed(const EngineError &error);

    Session &m_session;
    std::unique_ptr<FuzzyRules> m_rules; // while the database is open
    QListWidget *m_lists[2] = {};
    QLabel *m_labels[2] = {};
    QLabel *m_hint = nullptr;
    QAction *m_exitAction = nullptr;
};

// Registers the fuzzy search setup with the session's window registry.
void registerFuzzySetupWindow(Session &session);

} // namespace caselore
