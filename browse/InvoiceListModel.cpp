/*
 * A table model over one ListViewData, with the row check boxes in colSelect, that keeps two
 * running totals beside the rows: m_allTotals covers every row and m_checkedTotals only the ticked
 * ones. setRows, clearRows and setCell on an amount or tax cell read all rows again through
 * recountTotals. setChecked adds or takes away just the one row. setAllChecked and a finished sort
 * copy m_allTotals without reading any row.
 */
#include "browse/InvoiceListModel.h"
#include "common/InvoiceColumns.h"

InvoiceListModel::InvoiceListModel(QObject* parent, int columnCount) : QAbstractTableModel(parent)
{
    m_list.captions = InvoiceListCaptions();
    // Extra captions run past the list's own columns but never past InvoiceSearchColumnCount;
    // columnCount() is the caption count, so a cell beyond the captions is never shown.
    for (int c = InvoiceListColumnCount; c < columnCount && c < InvoiceSearchColumnCount; ++c)
        m_list.captions << QString::fromUtf16(InvoiceColumn(c).caption);
}

int InvoiceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_list.rows.size());
}

int InvoiceListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_list.captions.size());
}

QVariant InvoiceListModel::data(const QModelIndex& index, int role) const
{
    // A stale index after a reset may point past the rows.
    if (!index.isValid() || index.row() >= m_list.rows.size())
        return {};
    const ListRow& r = m_list.rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.cells.value(index.column());
    case Qt::CheckStateRole:
        if (index.column() == colSelect)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

QVariant InvoiceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_list.captions.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags InvoiceListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colSelect)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool InvoiceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != colSelect)
        return false;
    // Any value other than Qt::Checked, a partial state included, unticks the row. checkToggled
    // comes only from here, not from calls by the program.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    emit checkToggled();
    return true;
}

void InvoiceListModel::setRows(QVector<ListRow>&& rows)
{
    beginResetModel();
    m_list.rows = std::move(rows);
    recountTotals();
    endResetModel();
}

void InvoiceListModel::clearRows()
{
    beginResetModel();
    m_list.rows.clear();
    recountTotals();
    endResetModel();
}

void InvoiceListModel::setAllChecked(bool checked)
{
    if (m_list.rows.isEmpty())
        return;
    for (ListRow& r : m_list.rows)
        r.checked = checked;
    // Ticking every row gives the totals of every row, and unticking gives zero, so no row is
    // read.
    m_checkedTotals = checked ? m_allTotals : SelectionTotals();
    emit dataChanged(index(0, colSelect), index(rowCount() - 1, colSelect), {Qt::CheckStateRole});
}

void InvoiceListModel::setChecked(int row, bool checked)
{
    if (row < 0 || row >= m_list.rows.size())
        return;
    ListRow& r = m_list.rows[row];
    // The totals change only when the state does, so ticking an already ticked row twice counts it
    // once.
    if (r.checked != checked)
        m_checkedTotals.add(r, checked ? 1 : -1);
    r.checked = checked;
    const QModelIndex i = index(row, colSelect);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void InvoiceListModel::setCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= m_list.rows.size() || column < 0 || column >= columnCount())
        return;
    m_list.rows[row].cells.set(column, text);
    // The changed cell may sit in a ticked row, so both totals are read again from every row.
    if (column == colAmount || column == colTax)
        recountTotals();
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void InvoiceListModel::recountTotals()
{
    m_allTotals = {};
    m_checkedTotals = {};
    for (const ListRow& r : m_list.rows) {
        m_allTotals.add(r);
        if (r.checked)
            m_checkedTotals.add(r);
    }
}

void InvoiceListModel::sortByColumn(int column)
{
    // Not modifyRows: the sort ticks every row, so the totals are known
    // without reading the rows again, and a failed sort leaves them as they were.
    beginResetModel();
    try {
        SortListViewByColumn(m_list, column);
    } catch (...) {
        // The reset must be ended before the rethrow, or the view stays in its reset state; the
        // captions may have been changed by the sort.
        endResetModel();
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        throw;
    }
    if (!m_list.rows.isEmpty())
        m_checkedTotals = m_allTotals;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}
