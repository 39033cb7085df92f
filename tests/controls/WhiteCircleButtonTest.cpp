/*
 * Tests TWhiteCircleButton and its glyph helpers TButtonGlyph and TGlyphCache with GoogleTest and
 * the Qt test harness. The ButtonTest fixture builds a host widget with a fixed palette and a
 * non-antialiased font. Tests place buttons on that host and drive real mouse and key events
 * through QTest. They then read colours back by grabbing the host and sampling pixels, mapped from
 * button coordinates. Visual styles are switched off in both SetUp and TearDown, so each test
 * starts on the classic drawing path whatever the one before it chose.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "controls/WhiteCircleButton.h"

namespace {

// Each palette role gets its own distinct colour, so one sampled pixel tells which role painted
// it: Background is the Window role, Face the Button role, Highlight the Light role and Shadow the
// Dark role.
const QColor Background(20, 120, 60);
const QColor Face(212, 208, 200);
const QColor Highlight(255, 255, 255);
const QColor Shadow(128, 128, 128);
const QColor TextColour(0, 0, 160);

// A parent with a plain coloured surface and a known palette, shown on the
// offscreen screen so that real pointer moves reach its buttons.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before any widget exists, because ButtonStyleEngine's setting outlives a test and
        // PressedButtonShiftsBothOrWithVisualStylesOnlyTheGlyph turns it on.
        ButtonStyleEngine::SetVisualStyles(false);
        host = std::make_unique<QWidget>();
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, Background);
        pal.setColor(QPalette::Button, Face);
        pal.setColor(QPalette::Light, Highlight);
        pal.setColor(QPalette::Dark, Shadow);
        pal.setColor(QPalette::ButtonText, TextColour);
        host->setPalette(pal);
        // Without auto-fill the host would not paint its Window colour, and the pixels seen
        // through transparent buttons would not be Background.
        host->setAutoFillBackground(true);
        QFont f = host->font();
        f.setPixelSize(13);
        f.setStyleStrategy(QFont::NoAntialias);  // exact text colours
        host->setFont(f);
        // Wide enough for the furthest button used, which ends at x = 290.
        host->resize(300, 160);
    }
    void TearDown() override
    {
        host.reset();
        ButtonStyleEngine::SetVisualStyles(false);
    }

    // The button is parented to the host, so host.reset() in TearDown deletes it; tests never
    // delete buttons themselves.
    TWhiteCircleButton* button(const QRect& geometry, const QString& caption = {})
    {
        auto* b = new TWhiteCircleButton(host.get());
        b->setGeometry(geometry);
        b->SetCaption(caption);
        return b;
    }
    void show()
    {
        // Painting checks need a shown, active window; tests that only check state or signals skip
        // this step.
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    // What the parent looks like with its buttons, in button coordinates.
    QColor at(TWhiteCircleButton* b, int x, int y)
    {
        // Each call grabs again, so a sample always reflects the latest repaint after a state
        // change.
        const QImage img = host->grab().toImage();
        return img.pixelColor(b->mapTo(host.get(), QPoint(x, y)));
    }

    std::unique_ptr<QWidget> host;
};

QImage solid(QSize size, const QColor& colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// An unparented, unshown button, so only property values are checked here.
TEST_F(ButtonTest, Defaults)
{
    TWhiteCircleButton b;
    EXPECT_EQ(b.size(), QSize(23, 22));
    EXPECT_FALSE(b.Flat());
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.Layout(), blGlyphLeft);
    EXPECT_EQ(b.Margin(), -1);
    EXPECT_EQ(b.Spacing(), 4);
    EXPECT_EQ(b.NumGlyphs(), 1);
    EXPECT_EQ(b.GroupIndex(), 0);
    EXPECT_FALSE(b.Down());
    EXPECT_FALSE(b.AllowAllUp());
    EXPECT_EQ(b.ButtonState(), gbsUp);
    EXPECT_EQ(b.GlyphHolder().TransparentColor(), qRgb(128, 128, 0));
    // A margin below -1 is stored as -1.
    b.SetMargin(-2);
    EXPECT_EQ(b.Margin(), -1);
    // A glyph count above four is stored as four.
    b.SetNumGlyphs(9);
    EXPECT_EQ(b.NumGlyphs(), 4);
}

TEST_F(ButtonTest, FlatTransparentButtonShowsItsEdgeOnlyWhenHoveredOrPressed)
{
    TWhiteCircleButton* b = button(QRect(40, 30, 80, 50));
    b->SetFlat(true);
    // A second button gives the pointer somewhere to go, so that b receives a real leave event.
    TWhiteCircleButton* other = button(QRect(200, 30, 60, 50));
    show();
    const int w = b->width(), h = b->height();
    struct Look {
        const char* when;
        QColor top, left, bottom, right;
    };
    auto expectLook = [&](const Look& look) {
        SCOPED_TRACE(look.when);
        // The four edge midpoints show the one-pixel border: light top-left with dark bottom-right
        // when raised, and the reverse when sunken.
        EXPECT_EQ(at(b, w / 2, 0), look.top);
        EXPECT_EQ(at(b, 0, h / 2), look.left);
        EXPECT_EQ(at(b, w / 2, h - 1), look.bottom);
        EXPECT_EQ(at(b, w - 1, h / 2), look.right);
        // The interior stays Background in every state, because a transparent flat button never
        // paints a face.
        EXPECT_EQ(at(b, 1, 1), Background);  // the parent shows through
        EXPECT_EQ(at(b, w / 2, h / 2), Background);
    };

    expectLook({"at rest", Background, Background, Background, Background});
    QTest::mouseMove(b, QPoint(w / 2, h / 2));
    EXPECT_TRUE(b->MouseInside());
    expectLook({"hovered: raised", Highlight, Highlight, Shadow, Shadow});
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
    expectLook({"pressed: sunken", Shadow, Shadow, Highlight, Highlight});
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
    expectLook({"released with the pointer still over it", Highlight, Highlight, Shadow, Shadow});
    // Moving onto the other button must clear MouseInside on b, and with it the hover border.
    QTest::mouseMove(other, QPoint(5, 5));
    EXPECT_FALSE(b->MouseInside());
    expectLook({"pointer gone", Background, Background, Background, Background});
}

TEST_F(ButtonTest, OpaqueAndClassicFaces)
{
    TWhiteCircleButton* flat = button(QRect(10, 10, 60, 40));
    flat->SetFlat(true);
    // With transparency off, the flat button fills its whole rectangle, corner pixel included,
    // with its own colour.
    flat->SetTransparent(false);
    flat->SetColor(QColor(200, 0, 0));
    TWhiteCircleButton* classic = button(QRect(100, 10, 60, 40));
    show();
    EXPECT_EQ(at(flat, 0, 0), QColor(200, 0, 0));
    EXPECT_EQ(at(flat, 30, 20), QColor(200, 0, 0));
    // The push-button frame: light outside top-left, dark shades bottom-right, face inside.
    EXPECT_EQ(at(classic, 30, 20), Face);
    // Classic frame: the top edge is painted (not Background), and the bottom edge is a different
    // colour from the top.
    EXPECT_NE(at(classic, 30, 0), Background);
    EXPECT_NE(at(classic, 30, 39), at(classic, 30, 0));
}

// Events go to an unshown button. The state follows the pointer while the button is held: x = 75
// lies outside the 60-pixel width, so the state drops to up and returns to down when the pointer
// comes back.
TEST_F(ButtonTest, PressingMovingOffAndReleasingFiresNoClick)
{
    TWhiteCircleButton* b = button(QRect(10, 10, 60, 40), "Go");
    QSignalSpy clicks(b, &TWhiteCircleButton::clicked);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(b->ButtonState(), gbsDown);
    QTest::mouseMove(b, QPoint(75, 20));
    EXPECT_EQ(b->ButtonState(), gbsUp);
    QTest::mouseMove(b, QPoint(30, 20));
    EXPECT_EQ(b->ButtonState(), gbsDown);
    QTest::mouseMove(b, QPoint(-4, 20));
    // A release outside the button ends the press without a click.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-4, 20));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(b->ButtonState(), gbsUp);
    EXPECT_FALSE(b->Down());
}

TEST_F(ButtonTest, ReleaseCountsInsideOneRowBelowButNotOneColumnRight)
{
    struct Case {
        QPoint release;
        bool clicks;
    };
    // The button is 60 by 40. A release at y = 40, one row past the bottom, still clicks, while x
    // = 60 does not; every other outside point fails.
    const Case cases[] = {
        {{0, 0}, true},    {{59, 39}, true},  {{59, 40}, true},  // the row below the last one
        {{60, 39}, false},                                       // the column right of the last one
        {{-1, 20}, false}, {{30, -1}, false}, {{30, 41}, false},
    };
    TWhiteCircleButton* b = button(QRect(10, 10, 60, 40), "Go");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << "," << c.release.y());
        // A fresh spy for each case, so each count covers only that case's press and release.
        QSignalSpy clicks(b, &TWhiteCircleButton::clicked);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(30, 20));
        QTest::mouseMove(b, c.release);
        // Before the release, the state already shows whether the release will click.
        EXPECT_EQ(b->ButtonState(), c.clicks ? gbsDown : gbsUp);
        QTest::mouseRelease(b, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(clicks.count(), c.clicks ? 1 : 0);
        EXPECT_EQ(b->ButtonState(), gbsUp);
    }
}

TEST_F(ButtonTest, GroupLatchesOneButtonAndReleasesOnlyWithAllowAllUp)
{
    TWhiteCircleButton* a = button(QRect(0, 0, 40, 30), "A");
    TWhiteCircleButton* b = button(QRect(50, 0, 40, 30), "B");
    TWhiteCircleButton* c = button(QRect(100, 0, 40, 30), "C");
    TWhiteCircleButton* elsewhere = button(QRect(150, 0, 40, 30), "D");
    for (TWhiteCircleButton* x : {a, b, c})
        x->SetGroupIndex(1);
    elsewhere->SetGroupIndex(2);
    // A down button in group 2 checks that latching in group 1 leaves other groups alone.
    elsewhere->SetDown(true);
    QSignalSpy clicksB(b, &TWhiteCircleButton::clicked);
    auto clickOn = [](TWhiteCircleButton* x) { QTest::mouseClick(x, Qt::LeftButton, {}, QPoint(20, 15)); };

    clickOn(a);
    EXPECT_TRUE(a->Down());
    EXPECT_EQ(a->ButtonState(), gbsLatched);
    clickOn(b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_EQ(a->ButtonState(), gbsUp);
    EXPECT_TRUE(elsewhere->Down());  // another group
    // Clicking the latched button again still emits clicked (count 2), but it stays down.
    clickOn(b);
    EXPECT_TRUE(b->Down()) << "without AllowAllUp the latched button stays down";
    EXPECT_EQ(clicksB.count(), 2);

    // Set on one member, AllowAllUp reaches every button with the same group index and no others.
    c->SetAllowAllUp(true);  // spreads through the group
    EXPECT_TRUE(a->AllowAllUp());
    EXPECT_TRUE(b->AllowAllUp());
    EXPECT_FALSE(elsewhere->AllowAllUp());
    // With AllowAllUp, clicking the latched button raises it and still counts as a click (count
    // 3).
    clickOn(b);
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(b->ButtonState(), gbsUp);
    EXPECT_EQ(clicksB.count(), 3);

    TWhiteCircleButton* plain = button(QRect(0, 40, 40, 30));
    plain->SetDown(true);
    // A button with group index 0 ignores SetDown(true).
    EXPECT_FALSE(plain->Down()) << "only a button of a group can be down";
}

TEST_F(ButtonTest, DoubleClickIsReportedOnlyForALatchedButton)
{
    TWhiteCircleButton* b = button(QRect(0, 0, 40, 30), "A");
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    QSignalSpy doubles(b, &TWhiteCircleButton::doubleClicked);
    // mouseDClick delivers a press and a double-click, and the extra release ends the press. The
    // first pass finds the button up, so its release latches it without a double-click report. The
    // second pass finds it latched: doubleClicked fires once and, with AllowAllUp, the release
    // raises it.
    auto doubleClick = [b] {
        QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(20, 15));
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(20, 15));
    };
    doubleClick();  // its release latches it
    EXPECT_EQ(doubles.count(), 0);
    ASSERT_TRUE(b->Down());
    doubleClick();
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_FALSE(b->Down());
}

TEST_F(ButtonTest, LatchedButtonShowsTheDitherOfFaceAndHighlight)
{
    TWhiteCircleButton* b = button(QRect(10, 10, 40, 30));
    b->SetGroupIndex(1);
    b->SetDown(true);
    show();
    // Neighbours (10,10) and (11,10) differ, and the diagonal (11,11) equals (10,10), which is the
    // checkerboard of Face and Highlight.
    const QColor p1 = at(b, 10, 10), p2 = at(b, 11, 10), p3 = at(b, 11, 11);
    EXPECT_TRUE((p1 == Face && p2 == Highlight) || (p1 == Highlight && p2 == Face)) << p1.name().toStdString();
    EXPECT_EQ(p3, p1);
}

TEST_F(ButtonTest, AcceleratorClicksTheFirstEnabledVisibleButtonOfItsLetter)
{
    TWhiteCircleButton* settings = button(QRect(0, 0, 90, 30), "系统设置(&S)");
    TWhiteCircleButton* certify = button(QRect(100, 0, 90, 30), "发票认证(&S)");
    TWhiteCircleButton* maintain = button(QRect(200, 0, 90, 30), "发票维护(&Q)");
    show();
    QSignalSpy s(settings, &TWhiteCircleButton::clicked);
    QSignalSpy c(certify, &TWhiteCircleButton::clicked);
    QSignalSpy m(maintain, &TWhiteCircleButton::clicked);
    auto press = [&](Qt::Key key) {
        QTest::keyClick(host.get(), key, Qt::AltModifier);
        // The accelerator's click may arrive through queued events, so they are handled before
        // counting.
        QCoreApplication::processEvents();
    };

    press(Qt::Key_Q);
    EXPECT_EQ(m.count(), 1);
    maintain->setEnabled(false);
    press(Qt::Key_Q);
    EXPECT_EQ(m.count(), 1) << "disabled";
    maintain->setEnabled(true);
    maintain->hide();
    press(Qt::Key_Q);
    EXPECT_EQ(m.count(), 1) << "hidden";

    // Two captions share &S, so only the first enabled and visible button, settings, receives it.
    press(Qt::Key_S);
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(c.count(), 0);
    settings->setEnabled(false);
    // Once settings is disabled, the same key goes to certify.
    press(Qt::Key_S);
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(c.count(), 1);
    press(Qt::Key_G);
    // No caption has &G, so the total stays at 3: one click each from Q, the first S and the
    // second S.
    EXPECT_EQ(s.count() + c.count() + m.count(), 3);
}

TEST_F(ButtonTest, NumGlyphsFollowsTheStripWidth)
{
    struct Case {
        QSize size;
        int before, after;
    };
    // The count becomes width / height when the width is a whole multiple and the quotient is
    // between 1 and 4. A quotient of 6 (96 by 16) gives 1. A width that is not a multiple (30 by
    // 16) keeps the count set before.
    const Case cases[] = {
        {{64, 16}, 1, 4}, {{32, 16}, 1, 2}, {{16, 16}, 3, 1},
        {{96, 16}, 2, 1}, {{30, 16}, 3, 3},  // not a whole multiple: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        TWhiteCircleButton b;
        b.SetNumGlyphs(c.before);
        b.SetGlyph(solid(c.size, Qt::red));
        EXPECT_EQ(b.NumGlyphs(), c.after);
        // Each image is the strip width over the count, for example 64 / 4 = 16 or 30 / 3 = 10.
        EXPECT_EQ(b.GlyphHolder().ImageSize(), QSize(c.size.width() / c.after, c.size.height()));
    }
}

// A strip of n squares of 10 pixels, each in its own colour.
QImage strip(const QList<QColor>& colours)
{
    // One 10 by 10 image per colour, laid left to right; the index in the list is the image
    // number.
    QImage img(10 * int(colours.size()), 10, QImage::Format_RGB32);
    QPainter p(&img);
    for (int i = 0; i < colours.size(); ++i)
        p.fillRect(i * 10, 0, 10, 10, colours[i]);
    return img;
}

TEST_F(ButtonTest, EachStateTakesItsImageOfTheStrip)
{
    const QList<QColor> colours = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkCyan, Qt::magenta, Qt::darkYellow};
    struct Case {
        int images;
        TGlyphButtonState state;
        int part;  // of the strip, -1: the whole strip
    };
    const Case cases[] = {
        {4, gbsUp, 0},      {4, gbsDisabled, 1}, {4, gbsDown, 2},
        {4, gbsLatched, 3}, {2, gbsDown, 0},  // fewer than three images: down looks up
        {3, gbsLatched, 0},                   // no latched image: the first
        {6, gbsUp, -1},                       // six times as wide: one image of the whole strip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.images << " images, state " << c.state);
        TButtonGlyph g;
        // The transparent colour in every image's bottom-left corner, as a
        // drawn disabled image is masked by its own corner.
        QImage img = strip(colours.mid(0, c.images));
        for (int i = 0; i < c.images; ++i)
            img.setPixel(i * 10, 9, qRgb(1, 2, 3));
        g.SetGlyph(img);
        // A default palette is enough here, because only image selection is checked and not drawn
        // colours.
        const QImage image = g.CreateButtonGlyph(c.state, QPalette()).toImage();
        if (c.part < 0) {
            // With six images the strip is not divided, so the whole 60-pixel strip comes back.
            ASSERT_EQ(image.width(), 60);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(image.pixelColor(i * 10 + 5, 5), colours[i]);
        } else {
            ASSERT_EQ(image.size(), QSize(10, 10));
            EXPECT_EQ(image.pixelColor(5, 5), colours[c.part]);
        }
    }
}

TEST_F(ButtonTest, DrawnDisabledImageTakesThePaletteColours)
{
    // up image, then disabled: white, grey, the transparent colour and one other.
    QImage img(20, 10, QImage::Format_RGB32);
    // At 20 by 10 the strip holds two images, so the disabled one starts at x = 10; source pixels
    // x = 12 to 14 show up at x = 2 to 4 of the result.
    img.fill(Qt::yellow);  // transparent (bottom-left)
    img.setPixel(12, 1, qRgb(255, 255, 255));
    img.setPixel(13, 1, qRgb(128, 128, 128));
    img.setPixel(14, 1, qRgb(10, 20, 30));
    TButtonGlyph g;
    g.SetGlyph(img);
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(1, 1, 1));
    pal.setColor(QPalette::Light, QColor(250, 200, 100));
    pal.setColor(QPalette::Dark, QColor(50, 60, 70));
    const QImage dis = g.CreateButtonGlyph(gbsDisabled, pal).toImage();
    // White in the source becomes the palette's Light colour, grey becomes Dark, and any other
    // colour is kept as it is.
    EXPECT_EQ(dis.pixelColor(2, 1), QColor(250, 200, 100));
    EXPECT_EQ(dis.pixelColor(3, 1), QColor(50, 60, 70));
    EXPECT_EQ(dis.pixelColor(4, 1), QColor(10, 20, 30));
    EXPECT_EQ(dis.pixelColor(5, 5).alpha(), 0) << "the face colour is masked";
}

TEST_F(ButtonTest, DisabledButtonShowsTheEmbossedGlyphAndATwoColourCaption)
{
    QImage glyph(12, 12, QImage::Format_RGB32);
    glyph.fill(Qt::white);
    QPainter(&glyph).fillRect(4, 4, 4, 4, Qt::black);
    TWhiteCircleButton* b = button(QRect(10, 10, 60, 60), "Wm");
    b->SetFlat(true);
    b->SetLayout(blGlyphTop);
    b->SetMargin(2);
    b->SetGlyph(glyph);
    b->setEnabled(false);
    show();
    EXPECT_EQ(b->ButtonState(), gbsDisabled);
    // Flat: the picture sits inside the one-pixel border, centred, 2 below it.
    const QPoint g(1 + (58 - 12 + 1) / 2, 1 + 2);
    auto px = [&](int x, int y) { return at(b, g.x() + x, g.y() + y); };
    // The black 4 by 4 square at (4..7, 4..7) is drawn in Shadow. The white glyph pixels are not
    // drawn, so Background shows there.
    EXPECT_EQ(px(4, 4), Shadow);
    EXPECT_EQ(px(7, 7), Shadow);
    // The Highlight copy is moved by (1,1) and covers 5..8 in both directions. That is why (8,4)
    // stays Background while (8,5), (5,8) and (8,8) are Highlight.
    EXPECT_EQ(px(8, 8), Highlight);  // the highlight one pixel right and down
    EXPECT_EQ(px(8, 5), Highlight);
    EXPECT_EQ(px(5, 8), Highlight);
    EXPECT_EQ(px(8, 4), Background);
    EXPECT_EQ(px(1, 1), Background);

    // The caption below: highlight and shadow, never the text colour.
    const QImage img = host->grab().toImage();
    // The scan covers the full inner width from y = g.y() + 12 = 15 down to the bottom border: 60
    // - 3 - 13 = 44 rows.
    const QRect captionArea(b->mapTo(host.get(), QPoint(1, g.y() + 12)), QSize(58, 60 - g.y() - 13));
    QSet<QRgb> seen;
    for (int y = captionArea.top(); y <= captionArea.bottom(); ++y)
        for (int x = captionArea.left(); x <= captionArea.right(); ++x)
            seen.insert(img.pixel(x, y));
    EXPECT_TRUE(seen.contains(Highlight.rgb()));
    EXPECT_TRUE(seen.contains(Shadow.rgb()));
    EXPECT_FALSE(seen.contains(TextColour.rgb()));

    b->setEnabled(true);
    const QImage enabled = host->grab().toImage();
    EXPECT_EQ(b->ButtonState(), gbsUp);
    // Re-enabling brings the black glyph back at its centre.
    EXPECT_EQ(enabled.pixelColor(b->mapTo(host.get(), g + QPoint(5, 5))), QColor(Qt::black));
}

// Where the glyph (a black square) and the caption (text colour) stand
// in a rendering of the button.
struct Placement {
    QPoint glyph;
    QPoint caption;
};

// Scans row by row and keeps only the first hit of each colour; -1 means that colour was not found
// in the area.
Placement findPlacement(const QImage& img, const QRect& area)
{
    Placement p{{-1, -1}, {-1, -1}};
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c == Qt::black && p.glyph.x() < 0)
                p.glyph = {x, y};
            if (c == TextColour && p.caption.x() < 0)
                p.caption = {x, y};
        }
    return p;
}

TEST_F(ButtonTest, PressedButtonShiftsBothOrWithVisualStylesOnlyTheGlyph)
{
    TWhiteCircleButton* b = button(QRect(10, 10, 80, 60), "Wm");
    b->SetFlat(true);
    b->SetLayout(blGlyphTop);
    // White is given as the transparent colour, so the glyph's square is its only black pixel.
    b->SetGlyph(solid({12, 12}, Qt::black), qRgb(255, 255, 255));
    show();
    // Inset by two pixels, so the border colours never match the searched colours.
    const QRect area(b->mapTo(host.get(), QPoint(2, 2)), QSize(76, 56));
    for (bool styles : {false, true}) {
        SCOPED_TRACE(styles ? "visual styles" : "classic");
        // The style is switched after show; each grab repaints with the current setting.
        ButtonStyleEngine::SetVisualStyles(styles);
        const Placement up = findPlacement(host->grab().toImage(), area);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(40, 30));
        const Placement down = findPlacement(host->grab().toImage(), area);
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(40, 30));
        ASSERT_GE(up.glyph.x(), 0);
        ASSERT_GE(up.caption.x(), 0);
        // The glyph always moves by one pixel right and down when pressed; the caption moves only
        // on the classic path.
        EXPECT_EQ(down.glyph - up.glyph, QPoint(1, 1));
        EXPECT_EQ(down.caption - up.caption, styles ? QPoint(0, 0) : QPoint(1, 1));
    }
}

TEST_F(ButtonTest, ButtonsOfOneImageSizeShareAGlyphListForTheirLifetime)
{
    {
        TWhiteCircleButton a, b, c;
        a.SetGlyph(solid({16, 16}, Qt::red));
        b.SetGlyph(solid({16, 16}, Qt::blue));
        c.SetGlyph(solid({8, 8}, Qt::blue));
        for (TWhiteCircleButton* x : {&a, &b, &c})
            x->Loaded();
        ASSERT_NE(TGlyphCache::instance(), nullptr);
        // The two 16 by 16 glyphs share one list and the 8 by 8 glyph has its own, so there are
        // two lists.
        EXPECT_EQ(TGlyphCache::instance()->ListCount(), 2);
        // Clearing c's glyph leaves the 8 by 8 list with no user, and the list is freed.
        c.SetGlyph(QImage());
        EXPECT_EQ(TGlyphCache::instance()->ListCount(), 1) << "a list no image uses is freed";
    }
    EXPECT_EQ(TGlyphCache::instance(), nullptr);
}

TEST_F(ButtonTest, ActionLinkCarriesCaptionGroupCheckedStateAndImage)
{
    QAction action("&Run");
    action.setCheckable(true);
    // The group index comes from the action's dynamic property named GroupIndex.
    action.setProperty("GroupIndex", 5);
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter(&icon).fillRect(4, 4, 8, 8, Qt::darkBlue);
    action.setIcon(QIcon(icon));
    TWhiteCircleButton* b = button(QRect(0, 0, 60, 30));
    // AllowAllUp is set first, so unchecking the action can raise the button.
    b->SetAllowAllUp(true);
    b->SetAction(&action);
    EXPECT_EQ(b->Caption(), "&Run");
    EXPECT_EQ(b->GroupIndex(), 5);
    ASSERT_EQ(b->Glyph().size(), QSize(16, 16));
    // Transparent icon pixels become fuchsia in the glyph; the bottom-left pixel (0,15) lies
    // outside the blue square.
    EXPECT_EQ(b->Glyph().pixelColor(0, 15), QColor(255, 0, 255)) << "drawn on fuchsia";
    EXPECT_EQ(b->Glyph().pixelColor(8, 8), QColor(Qt::darkBlue));

    action.setChecked(true);
    EXPECT_TRUE(b->Down());
    action.setChecked(false);
    EXPECT_FALSE(b->Down());
    action.setEnabled(false);
    EXPECT_FALSE(b->isEnabled());
    action.setEnabled(true);

    QSignalSpy triggered(&action, &QAction::triggered);
    // Click() triggers the linked action once.
    b->Click();
    EXPECT_EQ(triggered.count(), 1);
}

}  // namespace
