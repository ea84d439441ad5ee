/*
 * Lists the records of a search in a table that fills as the user scrolls. LongListing builds a
 * fresh ListingModel for each query in showResult; the model opens its own record set, reads the
 * first page in its constructor and reads more when the view calls fetchMore. Enter or a double
 * click turns the row into a record key through keyAt and sends it out as recordChosen. A read
 * error ends the list without a message.
 */
#include "long_listing.h"

#include <QKeyEvent>

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QVBoxLayout>

namespace caselore {

ListingModel::ListingModel(Database &db, const RecordSetQuery &query, QHash<QString, QString> clientNames,
                           QObject *parent)
    : QAbstractTableModel(parent), m_clientNames(std::move(clientNames))
{
    // When the record set cannot be opened, m_atEnd is set, so the fetchMore call below returns at
    // once and the list stays empty.
    try {
        m_records = db.openRecordSet(query);
        m_atEnd = !m_records->hasCurrent();
        m_found = m_records->recordCount();
    } catch (const EngineError &) {
        m_atEnd = true;
    }
    fetchMore({});
}

int ListingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int ListingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ListingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_lines.size()))
        return {};
    const Line &line = m_lines[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return line.client;
        case 1: return line.problem;
        case 2: return line.author;
        case 3: return line.date;
        default: return {};
        }
    }
    // The key is the same for every column of a row; the column is not looked at for this role.
    if (role == Qt::UserRole)
        return line.key;
    return {};
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *titles[] = {"Client", "Problem", "Author", "Date"};
    return section >= 0 && section < 4 ? QString::fromLatin1(titles[section]) : QVariant();
}

bool ListingModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void ListingModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd || !m_records)
        return;
    std::vector<Line> page;
    try {
        while (static_cast<int>(page.size()) < PageSize && m_records->hasCurrent() && !m_records->eof()) {
            const QString problem = m_records->textOrEmpty(QStringLiteral("Problem"));
            const QString clientId = m_records->textOrEmpty(QStringLiteral("Client_ID"));
            // Names are looked up by upper-case id, and an id without a name is shown itself. Only
            // the first line of the problem is kept, cut to 200 characters, so each record fits on
            // one row.
            page.push_back(Line{m_records->currentRowId(), m_clientNames.value(clientId.toUpper(), clientId),
                                problem.section(QLatin1Char('\n'), 0, 0).left(200),
                                m_records->textOrEmpty(QStringLiteral("Auth_Name")),
                                m_records->textOrEmpty(QStringLiteral("Auth_Date"))});
            m_records->moveNext();
        }
    } catch (const EngineError &) {
        // Lines read before the error are still in page and get shown; m_atEnd keeps the view from
        // asking for more.
        m_atEnd = true;
    }
    if (!m_records->hasCurrent() || m_records->eof())
        m_atEnd = true;
    // With no new lines the last row passed below would be first - 1, a range beginInsertRows does
    // not accept.
    if (page.empty())
        return;
    // New rows are numbered on from the lines already held: with 200 held and a full page of 200,
    // they are rows 200 to 399.
    const int first = static_cast<int>(m_lines.size());
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    m_lines.insert(m_lines.end(), page.begin(), page.end());
    endInsertRows();
}

qint64 ListingModel::keyAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_lines.size()) ? m_lines[static_cast<size_t>(row)].key : -1;
}

LongListing::LongListing(Session &session, const RecordSetQuery &query, QWidget *parent)
    : QDialog(parent), m_session(session), m_view(new QTableView(this)), m_model(nullptr), m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("LongListing"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_count->setObjectName(QStringLiteral("lblCount"));
    m_view->setObjectName(QStringLiteral("lstLongListing"));
    // The model must be in place before the column settings below: the header has no section 1 to
    // stretch until a model supplies columns.
    showResult(query);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_view->setColumnWidth(0, m_view->fontMetrics().horizontalAdvance(QStringLiteral("Delta Freight Company")));
    m_view->setWordWrap(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(m_count);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (m_model)
            emit recordChosen(m_model->keyAt(index.row()));
    });
    m_view->installEventFilter(this);
    resize(760, 420);
    installHelpKey(this);
    // Whatever CenterForm adds to the title begins at this length. With "Long Listing - 3 records
    // found" that is position 30, and showResult puts the same tail behind each later caption.
    const qsizetype captionLength = windowTitle().size();
    CenterForm(this, true, session);
    m_titleTail = windowTitle().mid(captionLength); // the user's name, kept as the result changes
}

void LongListing::showResult(const RecordSetQuery &query)
{
    QString caption = QStringLiteral("Long Listing");
    ListingModel *model = nullptr;
    m_count->clear();
    if (m_session.MainDatabase) {
        // Client ids compare without regard to case, as the database compares them.
        QHash<QString, QString> names;
        try {
            for (const QVariantList &row :
                 m_session.MainDatabase->query(QStringLiteral("SELECT Client_ID, Client_Name FROM Clients")))
                names.insert(row.value(0).toString().toUpper(), row.value(1).toString());
        } catch (const EngineError &) {
            // without names the ids are shown
        }
        model = new ListingModel(*m_session.MainDatabase, query, std::move(names), this);
        const int found = model->foundCount();
        if (found >= 0) {
            const QString count = readingLocale().toString(found) + (found == 1 ? QStringLiteral(" record found")
                                                                          : QStringLiteral(" records found"));
            m_count->setText(count);
            caption += QStringLiteral(" - ") + count;
        }
    }
    setWindowTitle(caption + m_titleTail);
    m_view->setModel(model);
    // The old model is deleted only after the view has let go of it. On the first call it is null
    // and nothing is deleted.
    delete std::exchange(m_model, model);
}

bool LongListing::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a row opens it, as a double click does.
    if (watched == m_view && event->type() == QEvent::KeyPress && m_model) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_view->currentIndex().isValid()) {
            emit recordChosen(m_model->keyAt(m_view->currentIndex().row()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace caselore
