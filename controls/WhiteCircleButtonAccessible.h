#pragma once

#include <QAccessibleWidget>

class TWhiteCircleButton;

// What assistive technology sees of a glyph button: a push button named by
// its caption, with the states a pressed or latched button shows on screen
// and the press action a mouse click would do. The button paints itself,
// so Qt's own button interfaces do not reach it.
class TWhiteCircleButtonAccessible : public QAccessibleWidget {
public:
    explicit TWhiteCircleButtonAccessible(TWhiteCircleButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // Registered once, by the first button made.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

private:
    TWhiteCircleButton* button() const;
};

// A caption as Qt's buttons report it: each mnemonic "&" dropped, "&&"
// read as one "&".
QString StripMnemonic(const QString& caption);
