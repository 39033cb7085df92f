/*
 * Exposes the glyph button to assistive technology through a QAccessibleWidget subclass. Factory
 * serves it for TWhiteCircleButton objects, and the button's constructor installs that factory
 * once. The name comes from the caption with mnemonics stripped, unless an accessible name is set.
 * The state mirrors the button's pressed look, its Down and its hover. The single press action is
 * queued and then calls the button's Press().
 */
#include "controls/WhiteCircleButtonAccessible.h"

#include <QKeySequence>
#include <QMetaObject>
#include <QPointer>

#include "controls/WhiteCircleButton.h"

QString StripMnemonic(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    // For example, "Save && &Exit" gives "Save & Exit": each "&" skips to the next character,
    // which is kept as is. A trailing lone "&" is kept.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

TWhiteCircleButtonAccessible::TWhiteCircleButtonAccessible(TWhiteCircleButton* button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

TWhiteCircleButton* TWhiteCircleButtonAccessible::button() const
{
    return static_cast<TWhiteCircleButton*>(widget());
}

QString TWhiteCircleButtonAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: {
        // An accessible name set on the widget takes priority over the caption.
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? StripMnemonic(button()->Caption()) : name;
    }
    case QAccessible::Accelerator:
        // A caption without a mnemonic gives an empty key sequence, and so an empty string.
        return QKeySequence::mnemonic(button()->Caption()).toString(QKeySequence::NativeText);
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State TWhiteCircleButtonAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    const TWhiteCircleButton* b = button();
    const TGlyphButtonState shown = b->ButtonState();
    // A disabled button never reads as pressed, whatever its last state.
    s.pressed = b->isEnabled() && (shown == gbsDown || shown == gbsLatched);
    // A button of a group latches: it reads as a toggle, checked while down.
    s.checkable = b->GroupIndex() != 0;
    s.checked = b->Down();
    s.hotTracked = b->MouseInside();
    return s;
}

QStringList TWhiteCircleButtonAccessible::actionNames() const
{
    return {pressAction()};
}

void TWhiteCircleButtonAccessible::doAction(const QString& actionName)
{
    // Unknown actions and presses on a disabled button are ignored.
    if (actionName != pressAction() || !widget()->isEnabled())
        return;
    // The click may open a modal window; run it after the caller's request
    // has returned, as Qt's own buttons do, so the caller is not held up.
    QPointer<TWhiteCircleButton> b = button();
    QMetaObject::invokeMethod(
        b,
        [b] {
            if (b && b->isEnabled())
                b->Press();
        },
        Qt::QueuedConnection);
}

QStringList TWhiteCircleButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    if (actionName != pressAction())
        return {};
    const QString key = text(QAccessible::Accelerator);
    // No mnemonic means no key binding at all, not an empty entry.
    return key.isEmpty() ? QStringList() : QStringList{key};
}

QAccessibleInterface* TWhiteCircleButtonAccessible::Factory(const QString& className, QObject* object)
{
    // The object must also cast to the button class before an interface is made; anything else
    // gets null, which leaves it to other factories.
    if (className == QLatin1String(TWhiteCircleButton::staticMetaObject.className())) {
        if (auto* b = qobject_cast<TWhiteCircleButton*>(object))
            return new TWhiteCircleButtonAccessible(b);
    }
    return nullptr;
}
