#pragma once

// The small pieces every window laid out at fixed positions repeats: the
// fixed-size frame, named controls at their place, an Escape that does
// nothing.

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

#include <QList>
#include <QObject>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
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

// The outer size a window of the given size needs around it for its frame
// and title bar, before the window manager has told the real one.
inline constexpr QSize kWindowFrameAllowance{16, 40};

// The size a resizable window opens with: its written size where that fits
// the available area of the screen (its frame included), else shrunk to
// fit there, one side or both.
QSize FittedWindowSize(const QSize& written, const QRect& available);

// Resizes a resizable window to FittedWindowSize of its written size on
// the screen of owner (the primary screen without one) and centres it in
// that screen's available area.
void PlaceOnScreen(QWidget* window, const QSize& written, QWidget* owner);

// Stretches a list's columns over its width while its window is maximised,
// each in proportion to its width before, and gives them back their widths
// when the window is restored. Hidden and zero-width columns stay so.
class MaximisedColumnStretch : public QObject {
public:
    MaximisedColumnStretch(QWidget* window, QTableView* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stretch();
    void restore();

    QWidget* m_window;
    QTableView* m_list;
    QList<int> m_normalWidths;  // empty while not maximised
};
