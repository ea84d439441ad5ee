#pragma once

#include "widgets/panel3d.h"
#include "app/shared_routines.h"
#include "data/cursor.h"
#include "incidents/client_rules.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace caselore {

class EntryField;
class Session;
class SpinButton;

// The category setup window (caption "Category Setup"): browse the clients, change
// them, add and delete them. The record rules are ClientRules'.
class Client_Setup final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Client_Setup)

public:
    explicit Client_Setup(Session &session, QWidget *parent = nullptr);
    ~Client_Setup() override;

    // Shows the one category setup window, loading it first when it is not open.
    static Client_Setup *open(Session &session);
    // Shows it modally over the other windows and returns when it has closed (from
    // the personal settings window).
    static void openModal(Session &session);

    void load();
    void SaveClient();
    void editMenu(int index); // the three "&Edit" items
    void spin(bool up);       // Spin1: down the previous client, up the next
    void formatClicked(int index);
    void exitCommand();       // "E&xit"

    // Controls and state, for tests
    EntryField *majorCategory() const { return m_name; }
    EntryField *categoryId() const { return m_id; }
    EntryField *pictures() const { return m_picture; }
    QRadioButton *infoFormat(int index) const { return m_formats[index]; }
    SpinButton *spinButton() const { return m_spin; }
    QPushButton *updateButton() const { return m_update; }
    QLabel *message() const { return m_message; }
    QAction *editAction(int index) const { return m_editActions[index]; }
    QAction *exitAction() const { return m_exitAction; }
    Panel3D *borders(int index) const { return m_borders.at(index); }
    bool adding() const { return Adding == 1; }
    bool editing() const; // the boxes are white

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void ShowRecord();
    void setBoxesMode(bool white);
    void beginEditing(bool clear);
    void deleteClient();
    void afterDelete();
    bool mayEdit();
    void changedElsewhere(const ClientSaveResult &result);
    void clientsChanged();
    void unload();

    Session &m_session;
    std::unique_ptr<ClientRules> m_rules; // while the database is open
    std::unique_ptr<Table> m_clients;
    PanelArray m_borders{8};
    EntryField *m_name = nullptr;
    EntryField *m_id = nullptr;
    EntryField *m_picture = nullptr;
    QGroupBox *m_frame = nullptr;
    QRadioButton *m_formats[3] = {};
    SpinButton *m_spin = nullptr;
    QPushButton *m_update = nullptr;
    QLabel *m_message = nullptr;
    QAction *m_editActions[3] = {};
    QAction *m_exitAction = nullptr;
    int Adding = 0;
    Hourglass m_busy;
    bool m_unloaded = false;
};

} // namespace caselore
