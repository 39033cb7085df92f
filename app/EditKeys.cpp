/*
 * Makes Return/Enter and the Up/Down arrows move focus among a window's line edits the way Tab
 * does. Hook installs one Filter, owned by the window, on each QLineEdit present at that moment.
 * The filter calls MoveFocus, which walks the focus chain to the next widget isTabStop accepts.
 */
#include "app/EditKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

namespace EditKeys {

namespace {

bool isTabStop(QWidget* window, QWidget* w)
{
    // A tab stop is a descendant of window other than the window itself, with no focus proxy,
    // visible relative to window, enabled, and with TabFocus in its policy.
    return w != window && window->isAncestorOf(w) && !w->focusProxy() && w->isVisibleTo(window) && w->isEnabled()
           && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

class Filter : public QObject {
public:
    explicit Filter(QWidget* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only line edits are handled; events of any other watched object pass on.
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit)
            return false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                MoveFocus(m_window, edit, true);
                return true;  // never the dialog's default button
            }
        } else if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The arrows act on key release, so their key press still reaches the edit; Down moves
            // forward and Up moves back.
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                MoveFocus(m_window, edit, key == Qt::Key_Down);
                return true;
            }
        }
        return false;
    }

private:
    QWidget* m_window;
};

}  // namespace

void Hook(QWidget* window)
{
    auto* filter = new Filter(window);
    // Only the edits that exist at this call get the filter; edits added later are not hooked.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        edit->installEventFilter(filter);
}

void MoveFocus(QWidget* window, QWidget* from, bool forward)
{
    QWidget* w = from;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        // Ending at a null or back at from stops the walk, so a window with no other tab stop
        // leaves focus where it is instead of looping forever.
        if (!w || w == from)
            return;
        if (isTabStop(window, w)) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

}  // namespace EditKeys
