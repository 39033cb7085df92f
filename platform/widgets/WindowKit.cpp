/*
 * Helpers for windows laid out at fixed positions: frame flags with a fixed size, named controls
 * placed by geometry, an Escape that is swallowed, and sizing and centring a resizable window in a
 * screen's available area using a fixed frame allowance. MaximisedColumnStretch filters the
 * window's state changes and the list viewport's resizes. On maximise it records the column widths
 * once and scales the visible ones to fill the viewport; on restore it puts the recorded widths
 * back and forgets them.
 */
#include "platform/widgets/WindowKit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QWindowStateChangeEvent>
#include <algorithm>

void SetFixedSizeWindow(QWidget* window, Qt::WindowType kind, const QSize& size, Qt::WindowFlags extra)
{
    // The fixed-size hint gives a border that cannot be dragged on Windows. setFixedSize pins both
    // the minimum and maximum size.
    window->setWindowFlags(kind | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint | extra);
    window->setFixedSize(size);
}

QLabel* PlacedLabel(QWidget* parent, const QString& objectName, const QString& text, const QRect& geometry)
{
    auto* l = Named(new QLabel(text, parent), objectName);
    l->setGeometry(geometry);
    return l;
}

QPushButton* PlacedButton(QWidget* parent, const QString& objectName, const QString& text, const QRect& geometry)
{
    auto* b = Named(new QPushButton(text, parent), objectName);
    b->setGeometry(geometry);
    return b;
}

QLineEdit* PlacedEdit(QWidget* parent, const QString& objectName, const QRect& geometry)
{
    auto* e = Named(new QLineEdit(parent), objectName);
    e->setGeometry(geometry);
    return e;
}

bool SwallowEscape(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    event->accept();
    return true;
}

QSize FittedWindowSize(const QSize& written, const QRect& available)
{
    // With no known screen area, the written size is used unchanged.
    if (available.isEmpty())
        return written;
    // Each side keeps the smaller of written and room. For example, 1200×900 in a 1366×728 area
    // (room 1350×688) gives 1200×688. expandedTo keeps at least one pixel on a screen smaller than
    // the allowance.
    const QSize room = available.size() - kWindowFrameAllowance;
    return written.boundedTo(room.expandedTo(QSize(1, 1)));
}

void PlaceOnScreen(QWidget* window, const QSize& written, QWidget* owner)
{
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(written);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize size = FittedWindowSize(written, available);
    window->resize(size);
    // The frame's top-left corner: the title bar stays on the screen.
    const QSize outer = size + kWindowFrameAllowance;
    window->move(available.x() + std::max(0, (available.width() - outer.width()) / 2),
                 available.y() + std::max(0, (available.height() - outer.height()) / 2));
}

MaximisedColumnStretch::MaximisedColumnStretch(QWidget* window, QTableView* list)
    : QObject(window), m_window(window), m_list(list)
{
    // Parented to the window, so the filter lives exactly as long as the window.
    window->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

bool MaximisedColumnStretch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        if (m_window->isMaximized())
            stretch();
        else
            restore();
    } else if (watched == m_list->viewport() && event->type() == QEvent::Resize && !m_normalWidths.isEmpty()) {
        stretch();
    }
    return QObject::eventFilter(watched, event);
}

void MaximisedColumnStretch::stretch()
{
    QHeaderView* header = m_list->horizontalHeader();
    // Widths are recorded only on the first stretch after a restore, so later resizes scale from
    // the normal widths and not from already stretched ones.
    if (m_normalWidths.isEmpty()) {
        for (int c = 0; c < header->count(); ++c)
            m_normalWidths.append(header->sectionSize(c));
    }
    // Columns of a pixel or none are the list's hidden ones.
    int total = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c) && m_normalWidths.value(c) > 1)
            total += m_normalWidths.value(c);
    const int room = m_list->viewport()->width();
    // Columns only ever grow: a view no wider than their total is left as it is.
    if (total <= 0 || room <= total)
        return;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c) && m_normalWidths.value(c) > 1)
            header->resizeSection(c, int(qint64(m_normalWidths.value(c)) * room / total));
}

void MaximisedColumnStretch::restore()
{
    QHeaderView* header = m_list->horizontalHeader();
    // Only recorded columns are reset; columns added since keep their size. Clearing the widths
    // ends the stretched state.
    for (int c = 0; c < header->count() && c < m_normalWidths.size(); ++c)
        header->resizeSection(c, m_normalWidths.at(c));
    m_normalWidths.clear();
}
