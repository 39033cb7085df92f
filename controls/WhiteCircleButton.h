#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "controls/ButtonGlyph.h"
#include "controls/ButtonLayout.h"

class QAction;
class TWhiteCircleButtonActionLink;

// The style engine's switch for visual styles, process-wide like the
// desktop's theme: with them a pressed button moves only its glyph, the
// glyph is drawn as the style's image of the state, and every button
// follows the pointer in and out, flat or not.
namespace ButtonStyleEngine {
bool VisualStyles();
void SetVisualStyles(bool on);
}  // namespace ButtonStyleEngine

// A push button without a window of its own that shows a bitmap glyph and
// a caption, painted on its parent's surface. In the flat form it draws no
// border until the pointer is over it; buttons of one parent with the same
// GroupIndex latch down one at a time.
class TWhiteCircleButton : public QWidget {
    Q_OBJECT
public:
    explicit TWhiteCircleButton(QWidget* parent = nullptr);
    ~TWhiteCircleButton() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // The same caption under Qt's usual name.
    QString text() const { return m_caption; }

    bool Down() const { return m_down; }
    void SetDown(bool value);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int value);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool value);
    bool Flat() const { return m_flat; }
    void SetFlat(bool value);
    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout value);
    int Margin() const { return m_margin; }
    void SetMargin(int value);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    // The fill of an opaque flat button at rest; the button face colour
    // of the palette unless set.
    QColor Color() const;
    void SetColor(const QColor& value);

    const QImage& Glyph() const { return m_glyph.Glyph(); }
    void SetGlyph(const QImage& bitmap, std::optional<QRgb> fixedTransparent = std::nullopt);
    int NumGlyphs() const { return m_glyph.NumGlyphs(); }
    void SetNumGlyphs(int value);

    QAction* Action() const;
    void SetAction(QAction* action);

    // Builds the image of the state the button is in once its properties
    // are set, so that the first paint has it.
    void Loaded();
    // Fires the click: clicked(), then the action.
    void Click();
    // A press from outside the mouse (assistive technology): a button of a
    // group toggles Down as a mouse click would, then the click fires.
    void Press();

    TGlyphButtonState ButtonState() const { return m_state; }
    bool MouseInside() const { return m_mouseInside; }
    const TButtonGlyph& GlyphHolder() const { return m_glyph; }

    QSize sizeHint() const override { return {23, 22}; }

signals:
    void clicked();
    void doubleClicked();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class TWhiteCircleButtonActionLink;

    bool inside(const QPoint& pos) const;
    void SetState(TGlyphButtonState value);
    void UpdateHover();
    void MouseEnter();
    void MouseLeave();
    void NotifyGroup();
    void ButtonPressed(int groupIndex, TWhiteCircleButton* sender);
    bool AcceptsAccelerator(const QKeySequence& key) const;
    void UpdateAccelerator();
    void BuildCurrentImage();
    void ActionChange(QAction* action);

    TButtonGlyph m_glyph;
    TGlyphButtonState m_state = gbsUp;
    bool m_mouseInside = false;
    bool m_tracking = false;
    bool m_down = false;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_flat = false;
    TButtonLayout m_layout = blGlyphLeft;
    int m_margin = -1;
    int m_spacing = 4;
    bool m_transparent = true;
    QColor m_color;
    QString m_caption;
    int m_shortcutId = 0;
    TWhiteCircleButtonActionLink* m_actionLink = nullptr;
};

// Keeps a button in step with its action: caption, enabled, visible and
// hint; the action's checked state drives Down while both agreed, and the
// action's group index (its "GroupIndex" property: Qt actions have none of
// their own) drives the button's while both were equal.
class TWhiteCircleButtonActionLink : public QObject {
    Q_OBJECT
public:
    TWhiteCircleButtonActionLink(TWhiteCircleButton* client, QAction* action);
    QAction* Action() const { return m_action; }
    static int ActionGroupIndex(const QAction* action);

private:
    void actionChanged();
    void actionToggled(bool checked);

    TWhiteCircleButton* m_client;
    QPointer<QAction> m_action;
    bool m_checked;
    int m_groupIndex;
};
