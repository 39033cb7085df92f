#include "platform/widgets/WindowKit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void SetFixedSizeWindow(QWidget* window, Qt::WindowType kind, const QSize& size, Qt::WindowFlags extra)
{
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
