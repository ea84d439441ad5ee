#include "app/output_dialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace caselore {

namespace {

class QtDialogs final : public OutputDialogs {
public:
    std::optional<QString> saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                        const QStringList &filters, QString *filter) override
    {
        const QString name = QFileDialog::getSaveFileName(parent, caption, suggested, filters.join(QStringLiteral(";;")), filter);
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }

    bool setUpPrinter(QPrinter &printer, QWidget *parent) override
    {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        return dialog.exec() == QDialog::Accepted;
    }
};

OutputDialogs *current = nullptr;

} // namespace

OutputDialogs &outputDialogs()
{
    static QtDialogs qtDialogs;
    return current ? *current : qtDialogs;
}

void setOutputDialogs(OutputDialogs *dialogs)
{
    current = dialogs;
}

} // namespace caselore
