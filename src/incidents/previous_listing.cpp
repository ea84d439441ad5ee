/*
 * Shows the incidents handed in as rows of a modal list and passes back the key of the row picked.
 * The constructor fills the list and m_keys in the same loop, so a row's position is all that
 * choose() needs to find its record. The Preview button and activating a row both lead to
 * choose(), which stores the key before it accepts; Cancel rejects and leaves the choice empty.
 */
#include "previous_listing.h"

#include "app/help_window.h"
#include "app/shared_routines.h"
#include "data/values.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace caselore {

PreviousListing::PreviousListing(Session &session, const std::vector<PreviousLog> &logs, const QString &location,
                                 QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PreviousListing"));
    installHelpKey(this);
    setWindowTitle(QStringLiteral("Previous Logs"));
    setModal(true);
    auto *caption = new QLabel(location);
    caption->setObjectName(QStringLiteral("lblLocation"));
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("lstPrevious"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({QStringLiteral("Number"), QStringLiteral("Date"), QStringLiteral("Type"),
                             QStringLiteral("Level"), QStringLiteral("Author")});
    for (const PreviousLog &log : logs) {
        // A log without a valid date still gets its row, with an empty date cell.
        auto *item = new QTreeWidgetItem(m_list, {QString::number(log.number),
                                                  log.date.isValid() ? shortDateText(log.date) : QString(), log.type,
                                                  log.level, log.author});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignCenter);
        // One key for each row, in row order. The list must stay unsorted, because choose() uses
        // the row index as the index into m_keys.
        m_keys.push_back(log.key);
    }
    // Done after the rows are in, so that the widths follow the contents and not just the headers.
    for (int c = 0; c < m_list->columnCount(); ++c)
        m_list->resizeColumnToContents(c);
    m_list->header()->setStretchLastSection(true);
    // The newest is where the preview starts too.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));

    m_preview = new QPushButton(QStringLiteral("&Preview"));
    m_preview->setObjectName(QStringLiteral("btnPreview"));
    m_preview->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"));
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_preview);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(m_preview, &QPushButton::clicked, this, &PreviousListing::choose);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemActivated, this, &PreviousListing::choose);
    resize(sizeHint().expandedTo(QSize(480, 300)));
    CenterForm(this, true, session);
}

// With an empty list there is no current item, the index is -1 and the dialog stays open.
void PreviousListing::choose()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0)
        return;
    m_chosen = m_keys[static_cast<size_t>(row)];
    accept();
}

} // namespace caselore
