/*
 * Paints a search result cell with the parts the search's words matched in bold black on yellow.
 * paint asks SearchMarks for the cell's marked ranges. With none, it leaves the cell to the base
 * delegate. Otherwise it draws the item's background, selection and focus with the text removed,
 * then lays the text out as one unwrapped line with a format range per mark, and draws it clipped
 * to the text rectangle. The words hold from one setWords call to the next.
 */
#include "browse/InvoiceSearchMarkDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include "browse/InvoiceSearchLogic.h"

InvoiceSearchMarkDelegate::InvoiceSearchMarkDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

void InvoiceSearchMarkDelegate::setWords(const QStringList& words)
{
    m_words = words;
}

void InvoiceSearchMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const QVector<SearchMark> marks = SearchMarks(index.column(), index.data().toString(), m_words);
    if (marks.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Cleared so the style paints everything but the text, which the layout below draws once with
    // its marks.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // Inset by 3 pixels on each side; the text is drawn from this rectangle's edge and clipped to
    // it.
    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
    QList<QTextLayout::FormatRange> formats;
    for (const SearchMark& m : marks) {
        QTextLayout::FormatRange range;
        range.start = m.start;
        range.length = m.length;
        range.format.setBackground(QColor(0xff, 0xe0, 0x60));
        range.format.setForeground(QColor(Qt::black));
        range.format.setFontWeight(QFont::Bold);
        formats << range;
    }
    QTextLayout layout(text, opt.font);
    layout.setFormats(formats);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A width far beyond any cell, so the line never breaks; the clip rectangle cuts off what does
    // not fit.
    line.setLineWidth(1e6);
    layout.endLayout();
    painter->save();
    painter->setClipRect(rect);
    // The pen colours the unmarked text; the marked ranges set their own black.
    painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                       : opt.palette.color(QPalette::Text));
    double x = rect.left();
    // Right-aligned cells end at the rectangle's right edge: with right 200 and a text 50 wide, x
    // is 150. Vertically the line is centred in the rectangle.
    if (opt.displayAlignment & Qt::AlignRight)
        x = rect.right() - line.naturalTextWidth();
    layout.draw(painter, QPointF(x, rect.top() + (rect.height() - line.height()) / 2));
    painter->restore();
}
