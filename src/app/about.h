#pragma once

#include <QDialog>

class QLabel;

namespace caselore {

class Session;

// Free memory and free resources of this workstation, as the About box shows them.
struct SystemFigures {
    qint64 freeMemoryKb = 0;
    int freeMemoryPercent = 0;
    int freeDiskPercent = 0; // of the working directory's file system
};
SystemFigures readSystemFigures(const QString &workDir);

// The About box: version line, free memory and free resources.
class About final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(About)

public:
    explicit About(Session &session, QWidget *parent = nullptr);
    static void showModal(Session &session, QWidget *parent);
};

} // namespace caselore
