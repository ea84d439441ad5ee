#pragma once

#include "data/cursor.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>

#include <memory>
#include <vector>

class QTableView;
class QLabel;

namespace caselore {

class Session;

// The records of a search, one line each, read a page at a time as the list scrolls.
class ListingModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // clientNames maps each client id to the name shown in the list.
    ListingModel(Database &db, const RecordSetQuery &query, QHash<QString, QString> clientNames,
                 QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    qint64 keyAt(int row) const;
    // How many records the search found, counted by the database over the search's
    // keys; -1 when it could not be counted.
    int foundCount() const { return m_found; }

    static constexpr int PageSize = 200;

private:
    struct Line {
        qint64 key;
        QString client;
        QString problem;
        QString author;
        QString date;
    };
    std::unique_ptr<RecordSet> m_records;
    std::vector<Line> m_lines;
    QHash<QString, QString> m_clientNames;
    int m_found = -1;
    bool m_atEnd = false;
};

// "L&ong Listing": every record of the current result set; a double click shows
// that record in the Problem Viewer.
class LongListing final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LongListing)

public:
    LongListing(Session &session, const RecordSetQuery &query, QWidget *parent = nullptr);
    QTableView *view() const { return m_view; }
    ListingModel *model() const { return m_model; }
    QLabel *countLine() const { return m_count; }
    // Lists the records of another search in place of those shown.
    void showResult(const RecordSetQuery &query);

signals:
    void recordChosen(qint64 key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Session &m_session;
    QTableView *m_view;
    ListingModel *m_model;
    QLabel *m_count;
    QString m_titleTail;
};

} // namespace caselore
