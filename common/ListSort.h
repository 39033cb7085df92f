#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVector>

// The texts of one list row, one per column, in a single UTF-8 block: a list
// holds up to hundreds of thousands of rows, and a string per cell costs
// more in headers and allocations than the mostly ASCII texts themselves.
// Reads and writes like a list of texts.
class RowCells {
public:
    RowCells() = default;
    RowCells(const QStringList& texts);  // NOLINT(google-explicit-constructor): rows are written as text lists
    RowCells(const QString* texts, qsizetype count);
    // From texts that are UTF-8 already (a database's own bytes).
    RowCells(const QByteArrayView* texts, qsizetype count);

    qsizetype size() const;
    // The text of a column; empty for a column beyond the row.
    QString value(qsizetype column) const;
    // The UTF-8 bytes of a column, valid until the row changes.
    QByteArrayView utf8(qsizetype column) const;
    QStringList toList() const;
    // Writes a column, adding empty ones up to it.
    void set(qsizetype column, const QString& text);

    class Ref {
    public:
        Ref& operator=(const QString& text)
        {
            m_cells->set(m_column, text);
            return *this;
        }
        operator QString() const { return m_cells->value(m_column); }  // NOLINT(google-explicit-constructor)
        bool operator==(const QString& text) const { return m_cells->value(m_column) == text; }
        bool operator!=(const QString& text) const { return m_cells->value(m_column) != text; }

    private:
        friend class RowCells;
        Ref(RowCells* cells, qsizetype column) : m_cells(cells), m_column(column) {}
        RowCells* m_cells;
        qsizetype m_column;
    };
    QString operator[](qsizetype column) const { return value(column); }
    Ref operator[](qsizetype column) { return Ref(this, column); }

    bool operator==(const RowCells& other) const { return m_block == other.m_block; }
    bool operator!=(const RowCells& other) const { return m_block != other.m_block; }

private:
    quint32 end(qsizetype column) const;
    qsizetype textStart() const;

    QByteArray m_block;  // the layout is in ListSort.cpp
};

// What the sort sees of a list view: the column captions and, per row, one
// text per column (column 0 is the row's caption, column j its sub-item
// j - 1), its image index and its check box.
struct ListRow {
    RowCells cells;
    int imageIndex = -1;
    bool checked = false;
};

struct ListViewData {
    QStringList captions;
    QVector<ListRow> rows;
};

// Sorts the rows by column: exactly as whole numbers when every text of the
// column is one (any number of digits), as numbers (ParseNumberText) for the
// invoice list's number columns, else by GBK bytes; equal values end up
// where the exchange the lists have always done puts them (ExchangeSortOrder);
// descending when the column's caption carries "↑"; arrows moved to the
// clicked column; every row ticked. Throws ConversionError (arrows already
// removed, rows untouched) for a text that is not a number in a numeric
// column.
void SortListViewByColumn(ListViewData& view, int column);
