#pragma once

// The small pieces every window laid out at fixed positions repeats: the
// fixed-size frame, named controls at their place, an Escape that does
// nothing.

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// A window of fixed size with a title bar, system menu and close button
// (and the given extra flags); kind is Qt::Dialog or Qt::Window.
void SetFixedSizeWindow(QWidget* window, Qt::WindowType kind, const QSize& size, Qt::WindowFlags extra = {});

// A control given its object name (the tests find it by it), for windows
// whose layouts place their controls.
template <class Widget> Widget* Named(Widget* widget, const QString& objectName)
{
    widget->setObjectName(objectName);
    return widget;
}

// Controls with an object name, placed at geometry.
QLabel* PlacedLabel(QWidget* parent, const QString& objectName, const QString& text, const QRect& geometry);
QPushButton* PlacedButton(QWidget* parent, const QString& objectName, const QString& text, const QRect& geometry);
QLineEdit* PlacedEdit(QWidget* parent, const QString& objectName, const QRect& geometry);

// For a window that only its own buttons end: true (the event taken) for
// Escape, which the window's keyPressEvent then leaves alone.
bool SwallowEscape(QKeyEvent* event);
