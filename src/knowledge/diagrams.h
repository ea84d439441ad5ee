#pragma once

#include "widgets/picture.h"

#include <QWidget>

class QComboBox;

namespace caselore {

class Panel3D;
class PictureBox;
class Session;

// The Diagrams window: the bitmaps and metafiles of the working directory.
class Diagrams final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Diagrams)

public:
    Diagrams(Session &session, const Picture &initial, QWidget *parent = nullptr);
    void load();
    // Loads the file named by the combo box's text (in the background).
    void showChosenFile();

    QComboBox *fileList() const { return m_files; }
    Picture picture() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Session &m_session;
    Picture m_initial;
    Panel3D *m_borders[2] = {};
    PictureBox *m_picture;
    QComboBox *m_files;
};

} // namespace caselore
