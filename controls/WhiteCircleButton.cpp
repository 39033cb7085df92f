/*
 * Implements the glyph button: its property setters, mouse handling, grouping, shortcuts, painting
 * and the link to an action. Most setters store a value and call update(). The mouse events move
 * m_state between up, down and latched, and m_tracking lasts from a left press until its release.
 * Down is kept in m_down; setting it calls NotifyGroup, which offers ButtonPressed to every button
 * of the same parent. Each of those buttons raises itself if it is down too. paintEvent first
 * brings the state in line with isEnabled(), then draws the frame and the latched pattern. It then
 * asks CalcButtonLayout where to put the glyph and caption. An action link mirrors a QAction into
 * the button through the same setters.
 */
#include "controls/WhiteCircleButton.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include "controls/WhiteCircleButtonAccessible.h"

namespace {

// Read through VisualStyles() and written only by SetVisualStyles(); the state is shared by every
// button in the process.
bool g_visualStyles = false;

// Checkerboard of face and highlight: the look of a latched button.
QBrush ditherBrush(const QColor& face, const QColor& highlight)
{
    // Alternating pixels: (x + y) even takes the face colour, so (0, 0) is face and (1, 0) is
    // highlight.
    QImage img(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, ((x + y) % 2 == 0 ? face : highlight).rgb());
    return QBrush(img);
}

}  // namespace

namespace ButtonStyleEngine {
bool VisualStyles()
{
    return g_visualStyles;
}
void SetVisualStyles(bool on)
{
    g_visualStyles = on;
    // Buttons read the flag only when painting, so every existing button is repainted to show the
    // switch at once.
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TWhiteCircleButton*>(w))
            w->update();
}
}  // namespace ButtonStyleEngine

TWhiteCircleButton::TWhiteCircleButton(QWidget* parent) : QWidget(parent)
{
    // The size matches sizeHint().
    resize(23, 22);
    // Moves without a button held drive the hover.
    setMouseTracking(true);
    // Not opaque, because m_transparent starts true; SetTransparent keeps this attribute in step
    // with it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The glyph holder calls back on each change, which repaints the button.
    m_glyph.OnChange = [this] { update(); };
    // A function-local static is initialised once, so the accessibility factory is installed by
    // the first button made and never again.
    static const bool accessible = [] {
        QAccessible::installFactory(&TWhiteCircleButtonAccessible::Factory);
        return true;
    }();
    Q_UNUSED(accessible);
}

TWhiteCircleButton::~TWhiteCircleButton()
{
    // The link is also a QObject child of this button; deleting it here takes it out of the
    // children list, so the QWidget destructor does not delete it again.
    delete m_actionLink;
}

void TWhiteCircleButton::SetCaption(const QString& caption)
{
    // The early return spares a shortcut regrab and a NameChanged event when nothing changed.
    if (caption == m_caption)
        return;
    m_caption = caption;
    UpdateAccelerator();
    update();
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

void TWhiteCircleButton::UpdateAccelerator()
{
    // The old shortcut is released before a new one is taken, so a caption change leaves at most
    // one grabbed; a caption without a mnemonic grabs none.
    if (m_shortcutId) {
        releaseShortcut(m_shortcutId);
        m_shortcutId = 0;
    }
    const QKeySequence key = QKeySequence::mnemonic(m_caption);
    if (!key.isEmpty())
        m_shortcutId = grabShortcut(key, Qt::WindowShortcut);
}

void TWhiteCircleButton::SetDown(bool value)
{
    // A button outside any group is never held down.
    if (m_groupIndex == 0)
        value = false;
    // Without AllowAllUp a down button cannot be raised here; only a sibling's ButtonPressed
    // raises it.
    if (value == m_down || (m_down && !m_allowAllUp))
        return;
    m_down = value;
    if (value) {
        // A repaint is only needed when the button looked up; from gbsDown the look does not
        // change.
        if (m_state == gbsUp)
            update();
        SetState(gbsLatched);
        // NotifyGroup raises whichever sibling of the group was down.
        NotifyGroup();
    } else {
        SetState(gbsUp);
        update();
    }
}

void TWhiteCircleButton::SetGroupIndex(int value)
{
    if (value == m_groupIndex)
        return;
    m_groupIndex = value;
    // Joining a group raises any sibling of that group that was down along with this one; the
    // siblings also take over this button's AllowAllUp.
    NotifyGroup();
}

void TWhiteCircleButton::SetAllowAllUp(bool value)
{
    if (value == m_allowAllUp)
        return;
    m_allowAllUp = value;
    // ButtonPressed copies the sender's AllowAllUp to every member, so the whole group shares the
    // last value set.
    NotifyGroup();
}

void TWhiteCircleButton::SetFlat(bool value)
{
    if (value == m_flat)
        return;
    m_flat = value;
    update();
}

void TWhiteCircleButton::SetLayout(TButtonLayout value)
{
    if (value == m_layout)
        return;
    m_layout = value;
    update();
}

void TWhiteCircleButton::SetMargin(int value)
{
    // Values below -1 are ignored; -1 means "spread evenly" to CalcButtonLayout.
    if (value == m_margin || value < -1)
        return;
    m_margin = value;
    update();
}

void TWhiteCircleButton::SetSpacing(int value)
{
    if (value == m_spacing)
        return;
    m_spacing = value;
    update();
}

void TWhiteCircleButton::SetTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    // An opaque button tells Qt it paints every pixel, so the parent beneath need not be drawn
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
}

QColor TWhiteCircleButton::Color() const
{
    // A default, invalid QColor means no colour was set.
    return m_color.isValid() ? m_color : palette().color(QPalette::Button);
}

void TWhiteCircleButton::SetColor(const QColor& value)
{
    if (value == m_color)
        return;
    m_color = value;
    update();
}

void TWhiteCircleButton::SetGlyph(const QImage& bitmap, std::optional<QRgb> fixedTransparent)
{
    m_glyph.SetGlyph(bitmap, fixedTransparent);
}

void TWhiteCircleButton::SetNumGlyphs(int value)
{
    m_glyph.SetNumGlyphs(value);
}

void TWhiteCircleButton::Loaded()
{
    BuildCurrentImage();
}

void TWhiteCircleButton::BuildCurrentImage()
{
    // Only the up or disabled image is built ahead; other states are built when painted.
    m_glyph.CreateButtonGlyph(isEnabled() ? gbsUp : gbsDisabled, palette());
}

void TWhiteCircleButton::Click()
{
    emit clicked();
    if (QAction* a = Action())
        a->trigger();
}

void TWhiteCircleButton::SetState(TGlyphButtonState value)
{
    // Down and latched both count as pressed, so a change between them (for example, down to
    // latched) sends no accessibility event.
    const auto pressed = [](TGlyphButtonState s) { return s == gbsDown || s == gbsLatched; };
    const bool wasPressed = pressed(m_state);
    m_state = value;
    if (pressed(value) != wasPressed) {
        QAccessible::State changed;
        changed.pressed = true;
        // Group buttons also report their checked state as changed.
        changed.checked = m_groupIndex != 0;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void TWhiteCircleButton::Press()
{
    // What a release of the left button inside the button does.
    if (m_groupIndex != 0)
        SetDown(!m_down);
    Click();
}

bool TWhiteCircleButton::inside(const QPoint& pos) const
{
    // The row just below the button still counts; the column just right
    // of it does not.
    return pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() <= height();
}

void TWhiteCircleButton::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    // Only a left press on an enabled button starts tracking.
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    // A latched button keeps its latched look while pressed; only an up button shows gbsDown.
    if (!m_down) {
        SetState(gbsDown);
        update();
    }
    m_tracking = true;
}

void TWhiteCircleButton::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    if (m_tracking) {
        // While tracking, a down button stays latched; otherwise the pressed look follows the
        // pointer, so dragging out shows gbsUp and dragging back shows gbsDown.
        TGlyphButtonState next = m_down ? gbsLatched : inside(e->position().toPoint()) ? gbsDown : gbsUp;
        if (next != m_state) {
            SetState(next);
            update();
        }
    } else if (!m_mouseInside) {
        UpdateHover();
    }
}

void TWhiteCircleButton::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    // Only the left release that ends a tracked press counts.
    if (e->button() != Qt::LeftButton || !m_tracking)
        return;
    m_tracking = false;
    const bool in = inside(e->position().toPoint());
    // An ungrouped button always returns to up, and its hover flag is cleared until UpdateHover
    // sets it again.
    if (m_groupIndex == 0) {
        SetState(gbsUp);
        m_mouseInside = false;
        if (in)
            update();
    } else if (in) {
        SetDown(!m_down);
        // SetDown repaints only from gbsUp, but the state here was gbsDown, so the newly latched
        // look needs this update.
        if (m_down)
            update();
    } else {
        // Released outside: a down button gets its latched look back, and Down is unchanged.
        if (m_down)
            SetState(gbsLatched);
        update();
    }
    // The click fires only for a release inside the button, after Down has changed, so handlers of
    // clicked() see the new value.
    if (in)
        Click();
    UpdateHover();
}

void TWhiteCircleButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt's double click stands for the second press.
    QWidget::mouseDoubleClickEvent(e);
    // Only a button that is down (latched) reports a double click.
    if (e->button() == Qt::LeftButton && m_down)
        emit doubleClicked();
}

void TWhiteCircleButton::UpdateHover()
{
    if (!m_flat || !isEnabled())
        return;
    QWidget* top = window();
    const QWidget* under = top->childAt(top->mapFromGlobal(QCursor::pos()));
    m_mouseInside = under != this;
    if (m_mouseInside)
        MouseLeave();
    else
        MouseEnter();
}

void TWhiteCircleButton::MouseEnter()
{
    // No hover look while another widget holds the mouse, for example during its drag.
    const bool nobodyHolds = QWidget::mouseGrabber() == nullptr;
    // With visual styles every button takes the hover, flat or not.
    if ((m_flat && !m_mouseInside && isEnabled() && nobodyHolds) || ButtonStyleEngine::VisualStyles()) {
        m_mouseInside = true;
        if (isEnabled())
            update();
    }
}

void TWhiteCircleButton::MouseLeave()
{
    // A flat button that is tracking a press keeps its hover look when the pointer leaves.
    if ((m_flat && m_mouseInside && isEnabled() && !m_tracking) || ButtonStyleEngine::VisualStyles()) {
        m_mouseInside = false;
        if (isEnabled())
            update();
    }
}

void TWhiteCircleButton::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    MouseEnter();
}

void TWhiteCircleButton::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    MouseLeave();
}

void TWhiteCircleButton::NotifyGroup()
{
    // Ungrouped or parentless buttons have no group to tell.
    if (m_groupIndex == 0 || !parentWidget())
        return;
    // Only direct children of the same parent form a group; the list includes this button, which
    // ButtonPressed skips.
    const auto siblings = parentWidget()->findChildren<TWhiteCircleButton*>(Qt::FindDirectChildrenOnly);
    for (TWhiteCircleButton* b : siblings)
        b->ButtonPressed(m_groupIndex, this);
}

void TWhiteCircleButton::ButtonPressed(int groupIndex, TWhiteCircleButton* sender)
{
    if (groupIndex != m_groupIndex || sender == this)
        return;
    // The receiver is raised directly, not through SetDown, so its AllowAllUp does not keep it
    // down; a checkable action is unchecked with it.
    if (sender->m_down && m_down) {
        m_down = false;
        SetState(gbsUp);
        if (QAction* a = Action(); a && a->isCheckable())
            a->setChecked(false);
        update();
    }
    m_allowAllUp = sender->m_allowAllUp;
}

bool TWhiteCircleButton::AcceptsAccelerator(const QKeySequence& key) const
{
    // The key must equal the caption's mnemonic, and the button and its parent must be visible and
    // enabled.
    return !key.isEmpty() && QKeySequence::mnemonic(m_caption) == key && isEnabled() && isVisible() && parentWidget()
           && parentWidget()->isVisible();
}

bool TWhiteCircleButton::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut) {
        const QKeySequence key = static_cast<QShortcutEvent*>(e)->key();
        // Two captions of a window may carry the same letter; as with a
        // dialog's own keys, the first button that can take it gets it.
        const auto buttons = window()->findChildren<TWhiteCircleButton*>();
        for (TWhiteCircleButton* b : buttons) {
            // findChildren also reaches buttons inside other top-level windows parented here; the
            // window test keeps those out. Returning true consumes the shortcut.
            if (b->window() == window() && b->AcceptsAccelerator(key)) {
                b->Click();
                return true;
            }
        }
    }
    return QWidget::event(e);
}

void TWhiteCircleButton::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::EnabledChange:
        // The disabled glyph differs from the up one, so enabling or disabling rebuilds it.
        BuildCurrentImage();
        UpdateHover();
        update();
        break;
    case QEvent::FontChange:
        update();
        break;
    case QEvent::PaletteChange:
        // Cached images carry the old colours, so they are dropped before rebuilding.
        m_glyph.Invalidate();
        BuildCurrentImage();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

void TWhiteCircleButton::paintEvent(QPaintEvent*)
{
    // The state is brought in line with isEnabled() at paint time. A disabled button drops any
    // tracked press, and enabling it restores latched or up from Down.
    if (!isEnabled()) {
        SetState(gbsDisabled);
        m_tracking = false;
    } else if (m_state == gbsDisabled) {
        SetState(m_down && m_groupIndex != 0 ? gbsLatched : gbsUp);
    }
    const QPalette& pal = palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor highlight = pal.color(QPalette::Light);
    const QColor shadow = pal.color(QPalette::Dark);
    const bool pressed = m_state == gbsDown || m_state == gbsLatched;

    QPainter p(this);
    p.setFont(font());
    QRect r = rect();
    // The raised form draws a two-pixel bevel and paints inside it. The flat form draws a
    // one-pixel frame only when pressed or hovered while enabled, and otherwise only fills.
    if (!m_flat) {
        const QBrush fill = pal.brush(QPalette::Button);
        qDrawWinButton(&p, r, pal, pressed, &fill);
        r.adjust(2, 2, -2, -2);
    } else {
        if (pressed || (m_mouseInside && m_state != gbsDisabled)) {
            if (!m_transparent)
                p.fillRect(r.adjusted(1, 1, -1, -1), face);
            // Pressed swaps the edge colours, so the frame looks sunk instead of raised.
            const QColor topLeft = pressed ? shadow : highlight;
            const QColor bottomRight = pressed ? highlight : shadow;
            // The top and left edges stop one pixel short, so the bottom and right edges drawn
            // next own the corners.
            p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
            p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
            p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
            p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        } else if (!m_transparent) {
            p.fillRect(r, Color());
        }
        r.adjust(1, 1, -1, -1);
    }
    // A latched button shows the checkerboard unless it is flat and hovered.
    if (m_state == gbsLatched && (!m_flat || !m_mouseInside))
        p.fillRect(r, ditherBrush(face, highlight));

    ButtonLayoutInput in;
    in.client = r;
    in.pressOffset = pressed ? QPoint(1, 1) : QPoint(0, 0);
    in.glyphSize = m_glyph.ImageSize();
    if (!m_caption.isEmpty()) {
        const int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
        // Measured with the mnemonic flag, so "&" adds no width; the width is then capped at the
        // client width so a long caption cannot push the layout out.
        const QRect measured = p.fontMetrics().boundingRect(QRect(0, 0, r.width(), 0), flags, m_caption);
        in.textSize = QSize(qMin(measured.width(), r.width()), measured.height());
    }
    in.layout = m_layout;
    in.margin = m_margin;
    in.spacing = m_spacing;
    in.rightToLeft = layoutDirection() == Qt::RightToLeft;
    in.visualStyles = ButtonStyleEngine::VisualStyles();
    const ButtonLayoutResult placed = CalcButtonLayout(in);

    const QPixmap image = m_glyph.CreateButtonGlyph(m_state, pal);
    if (!image.isNull()) {
        if (in.visualStyles) {
            QStyleOption opt;
            opt.initFrom(this);
            // The style derives the disabled, active or normal image from the glyph.
            const QIcon::Mode mode = m_state == gbsDisabled ? QIcon::Disabled : pressed ? QIcon::Active : QIcon::Normal;
            p.drawPixmap(placed.glyphPos, style()->generatedIconPixmap(mode, image, &opt));
        } else {
            // Without visual styles an opaque button clears the glyph's area with the face colour;
            // a latched one keeps its checkerboard under the glyph.
            if (!m_transparent && m_state != gbsLatched)
                p.fillRect(QRect(placed.glyphPos, image.size()), face);
            p.drawPixmap(placed.glyphPos, image);
        }
    }

    if (!m_caption.isEmpty()) {
        int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        if (in.rightToLeft)
            flags |= Qt::TextForceRightToLeft;
        // A disabled caption is embossed: highlight one pixel down-right, then shadow on top.
        if (m_state == gbsDisabled) {
            p.setPen(highlight);
            p.drawText(placed.textRect.translated(1, 1), flags, m_caption);
            p.setPen(shadow);
            p.drawText(placed.textRect, flags, m_caption);
        } else {
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(placed.textRect, flags, m_caption);
        }
    }
}

QAction* TWhiteCircleButton::Action() const
{
    // m_action is a QPointer, so this gives null once the action is destroyed, as well as when no
    // link exists.
    return m_actionLink ? m_actionLink->Action() : nullptr;
}

void TWhiteCircleButton::SetAction(QAction* action)
{
    // Setting the same action does nothing; a null action only removes the link.
    if (action == Action())
        return;
    delete m_actionLink;
    m_actionLink = nullptr;
    if (!action)
        return;
    m_actionLink = new TWhiteCircleButtonActionLink(this, action);
    // The first sync runs at once; later ones come from the link's slots.
    ActionChange(action);
}

void TWhiteCircleButton::ActionChange(QAction* action)
{
    SetCaption(action->text());
    setEnabled(action->isEnabled());
    // Visibility changes only when it differs, and only with a parent, since a parentless widget
    // shown would become a window of its own.
    if (parentWidget() && action->isVisible() == isHidden())
        setVisible(action->isVisible());
    setToolTip(action->toolTip());
    // The action's group index applies only to a button not already in a group.
    if (m_groupIndex == 0)
        SetGroupIndex(TWhiteCircleButtonActionLink::ActionGroupIndex(action));
    // The icon becomes the glyph only when no glyph is set. It is drawn at its first available
    // size, or 16 by 16, onto a solid background.
    if (Glyph().isNull() && !action->icon().isNull()) {
        const QList<QSize> sizes = action->icon().availableSizes();
        const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 255));
        QPainter painter(&img);
        painter.drawPixmap(0, 0, action->icon().pixmap(size));
        painter.end();
        SetGlyph(img);
    }
}

TWhiteCircleButtonActionLink::TWhiteCircleButtonActionLink(TWhiteCircleButton* client, QAction* action)
    : QObject(client), m_client(client), m_action(action), m_checked(action->isChecked()),
      m_groupIndex(ActionGroupIndex(action))
{
    connect(action, &QAction::changed, this, &TWhiteCircleButtonActionLink::actionChanged);
    connect(action, &QAction::toggled, this, &TWhiteCircleButtonActionLink::actionToggled);
}

int TWhiteCircleButtonActionLink::ActionGroupIndex(const QAction* action)
{
    // A missing property gives an invalid QVariant, whose toInt() is 0: no group.
    return action->property("GroupIndex").toInt();
}

void TWhiteCircleButtonActionLink::actionChanged()
{
    // The action may have been destroyed since the signal was queued or connected.
    if (!m_action)
        return;
    m_client->SetCaption(m_action->text());
    m_client->setEnabled(m_action->isEnabled());
    if (m_client->parentWidget() && m_action->isVisible() == m_client->isHidden())
        m_client->setVisible(m_action->isVisible());
    m_client->setToolTip(m_action->toolTip());
    const int index = ActionGroupIndex(m_action);
    // The button follows a new index only if it still had the link's previous one. For example,
    // with link and button both at 2, the action changing to 3 moves the button to 3; a button set
    // to 5 by hand stays at 5.
    if (index != m_groupIndex) {
        if (m_client->GroupIndex() == m_groupIndex)
            m_client->SetGroupIndex(index);
        m_groupIndex = index;
    }
}

void TWhiteCircleButtonActionLink::actionToggled(bool checked)
{
    // Compared with the state before the change: the action drives Down
    // only while the two were in step.
    const bool linked = m_client->GroupIndex() != 0 && m_client->AllowAllUp() && m_client->Down() == m_checked;
    m_checked = checked;
    if (linked)
        m_client->SetDown(checked);
}
