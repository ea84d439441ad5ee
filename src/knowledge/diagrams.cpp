/*
 * Shows one picture with an editable combo box laid over its top right corner, listing the .bmp
 * and .wmf files of the working directory. The constructor builds the widgets; load() then shows
 * the window, fills the list and puts up the initial picture. Picking an entry or pressing Enter
 * leads to showChosenFile(), which reports a failed load by a message. The event filter keeps
 * typed text out of the combo box and closes the window on Escape or a double click on the
 * picture.
 */
#include "diagrams.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/files.h"
#include "widgets/panel3d.h"
#include "widgets/picture_box.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>

namespace caselore {

Diagrams::Diagrams(Session &session, const Picture &initial, QWidget *parent)
    : QWidget(parent), m_session(session), m_initial(initial), m_picture(new PictureBox), m_files(new QComboBox)
{
    setObjectName(QStringLiteral("Diagrams"));
    setWindowTitle(QStringLiteral("Diagrams"));
    // The window deletes itself when closed, so it must be created with new, and a plain pointer
    // to it is no use after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_borders[0] = new Panel3D(this);
    m_borders[0]->setObjectName(QStringLiteral("Borders_0"));
    QPalette grey = m_borders[0]->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    m_borders[0]->setPalette(grey);
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_borders[0]);

    m_picture->setObjectName(QStringLiteral("IMG_Diagrams"));
    // Ignored keeps the size of a large picture from dictating the size of the window.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_files->setObjectName(QStringLiteral("cboFileList"));
    // Being editable gives the box a line edit, which the filter below needs and which can stay
    // blank while no file is chosen.
    m_files->setEditable(true);
    m_files->setInsertPolicy(QComboBox::NoInsert);
    m_files->setMinimumWidth(170);
    m_borders[1] = Panel3D::framing(m_files, m_borders[0], 2);
    m_borders[1]->setObjectName(QStringLiteral("Borders_1"));

    auto *grid = new QGridLayout(m_borders[0]);
    grid->setContentsMargins(6, 6, 6, 6);
    // The picture spans all four cells and the framed list shares one of them, so the list must be
    // raised or the picture could cover it.
    grid->addWidget(m_picture, 0, 0, 2, 2);
    grid->addWidget(m_borders[1], 0, 1, Qt::AlignTop | Qt::AlignRight);
    m_borders[1]->raise();
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 3);

    // activated comes only from a choice by the user, so filling and resetting the list in load()
    // opens no file.
    connect(m_files, &QComboBox::activated, this, &Diagrams::showChosenFile);
    m_files->installEventFilter(this);
    m_files->lineEdit()->installEventFilter(this);
    m_picture->installEventFilter(this);
    resize(700, 500);
    installHelpKey(this);
}

void Diagrams::load()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window is placed, shown and painted before the directory is read, so a slow drive does
    // not delay its appearance.
    CenterForm(this, true, m_session);
    show();
    QApplication::processEvents();
    const QDir dir(m_session.workDir());
    QStringList names;
    // The second, case-blind pass adds only names the first missed: "a.bmp" comes from the first,
    // "B.BMP" from the second, and neither is listed twice.
    for (const char *pattern : {"*.bmp", "*.wmf"}) {
        QStringList matches = dir.entryList({QString::fromLatin1(pattern)}, QDir::Files | QDir::CaseSensitive);
        // the working directory may come from a drive where names have any case
        const QStringList any = dir.entryList({QString::fromLatin1(pattern)}, QDir::Files);
        for (const QString &n : any)
            if (!matches.contains(n))
                matches << n;
        matches.sort(Qt::CaseInsensitive);
        names << matches;
    }
    names.removeAll(QStringLiteral("."));
    names.removeAll(QStringLiteral(".."));
    names.sort(Qt::CaseInsensitive); // the list is sorted
    m_files->addItems(names);
    // Filling an empty combo box selects its first entry. Clearing that keeps the box from naming
    // a file while the initial picture is shown.
    m_files->setCurrentIndex(-1);
    m_files->setEditText(QString());
    m_picture->setPicture(m_initial);
    QApplication::restoreOverrideCursor();
}

Picture Diagrams::picture() const
{
    return m_picture->picture();
}

void Diagrams::showChosenFile()
{
    const QString name = m_files->currentText();
    const QString path = name.isEmpty() ? QString() : resolveInDirectory(m_session.workDir(), name);
    // The result arrives in the callback, so code placed after this call cannot count on the
    // picture being there.
    m_picture->load(path, [this](PictureError error) {
        if (error == PictureError::TooLarge)
            m_session.prompter().ok(PictureTooLargeMessage, QStringLiteral("ATTENTION!"));
        else if (error != PictureError::None)
            m_session.prompter().ok(QStringLiteral("INVALID PICTURE FORMAT"), QStringLiteral("ATTENTION!"));
    });
}

bool Diagrams::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_picture && event->type() == QEvent::MouseButtonDblClick) {
        close();
        return true;
    }
    // Keys may reach either the box or its line edit, so both are watched.
    if ((watched == m_files || watched == m_files->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            showChosenFile();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Typed characters are not accepted; the list's own keys still work.
        if (!key->text().isEmpty() && key->text()[0].isPrint())
            return true;
        // These two carry no printable text, so the test above lets them by, yet they would edit
        // the name.
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace caselore
