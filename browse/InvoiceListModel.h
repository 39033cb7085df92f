#pragma once

#include <QAbstractTableModel>

#include "browse/InvoiceListLogic.h"
#include "common/Commonu.h"

// The rows of lv_Fp. The list holds up to tens of thousands of invoices, so
// the rows live in one ListViewData (the form SortListViewByColumn works
// on) behind a view, instead of one widget item per cell. Column 0 carries
// the row's check box; nothing is editable in place.
class InvoiceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // columnCount beyond the list's own columns adds colReceived.
    explicit InvoiceListModel(QObject* parent = nullptr, int columnCount = InvoiceListColumnCount);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    const ListViewData& list() const { return m_list; }

    // Count, amount and tax of the checked rows, kept up to date by every
    // change (each row's amounts are read when it is ticked, not on every
    // tick of another row; all rows' once when the list fills).
    const SelectionTotals& selectionTotals() const { return m_checkedTotals; }

    // Replaces every row in one go (captions stay as they are).
    void setRows(QVector<ListRow>&& rows);
    void clearRows();
    void setAllChecked(bool checked);
    void setChecked(int row, bool checked);
    // Rewrites one cell's text.
    void setCell(int row, int column, const QString& text);

    // Changes rows in place through fn (one reset for the whole change).
    template <typename Fn> void modifyRows(Fn&& fn);

    // Rewrites cells of one column through fn, which neither adds, removes
    // nor moves rows, then signals that column of every row as changed. No
    // reset: fn may show a modal box while the view stays live and reads
    // the rows.
    template <typename Fn> void changeColumn(int column, Fn&& fn);

    // SortListViewByColumn on the rows. A ConversionError leaves the rows
    // as they were, with the captions the sort left behind, and is passed on.
    void sortByColumn(int column);

signals:
    // A row's check box was toggled by the user.
    void checkToggled();

private:
    void recountTotals();

    ListViewData m_list;
    SelectionTotals m_allTotals;  // every row, as if all were checked
    SelectionTotals m_checkedTotals;
};

template <typename Fn> void InvoiceListModel::modifyRows(Fn&& fn)
{
    beginResetModel();
    try {
        fn(m_list);
    } catch (...) {
        recountTotals();
        endResetModel();
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        throw;
    }
    recountTotals();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

template <typename Fn> void InvoiceListModel::changeColumn(int column, Fn&& fn)
{
    const auto rowsBefore = m_list.rows.size();
    auto signal = [&] {
        Q_ASSERT(m_list.rows.size() == rowsBefore);
        if (rowCount() > 0)
            emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
    };
    try {
        fn(m_list);
    } catch (...) {
        if (column == colAmount || column == colTax)
            recountTotals();
        signal();
        throw;
    }
    if (column == colAmount || column == colTax)
        recountTotals();
    signal();
}
