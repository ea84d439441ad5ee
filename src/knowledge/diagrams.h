#pragma once

#include <QImage>
#include <QWidget>

class QComboBox;
class QLabel;

namespace caselore {

class Panel3D;
class Session;

// The Diagrams window: the bitmaps and metafiles of the working directory.
class Diagrams final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Diagrams)

public:
    Diagrams(Session &session, const QImage &initial, QWidget *parent = nullptr);
    void load();
    // Loads the file named by the combo box's text.
    void showChosenFile();

    QComboBox *fileList() const { return m_files; }
    QImage picture() const { return m_image; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Session &m_session;
    QImage m_image;
    Panel3D *m_borders[2] = {};
    QLabel *m_picture;
    QComboBox *m_files;
};

} // namespace caselore
