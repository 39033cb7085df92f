/*
 * Builds and shares the per-state images of glyph buttons. Each TButtonGlyph holds a source strip
 * of up to four equal-width images. On the first request for a state, it derives that state's
 * image, masks its transparent colour to alpha 0 and stores it in a slot of a TGlyphList. That
 * list comes from the process-wide TGlyphCache, which keeps one list per image size. Invalidate
 * frees a holder's slots and hands its list back, and a list is deleted once none of its slots is
 * in use.
 */
#include "controls/ButtonGlyph.h"

#include <QPainter>

namespace {

// g_holders counts live TButtonGlyph objects; the first one creates g_cache.
TGlyphCache* g_cache = nullptr;
int g_holders = 0;

QRgb opaque(QRgb c)
{
    // Alpha is forced to 255 so colours compare by their RGB alone.
    return c | 0xff000000u;
}

QRgb bottomLeft(const QImage& img)
{
    return opaque(img.pixel(0, img.height() - 1));
}

}  // namespace

int TGlyphList::AddMasked(const QImage& image, QRgb maskColor)
{
    // The image is converted to ARGB32 so masked pixels can take alpha 0; writing 0 makes a pixel
    // fully transparent.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    maskColor = opaque(maskColor);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (opaque(line[x]) == maskColor)
                line[x] = 0;
    }
    // The first free slot is reused: with slots 0 and 2 in use and 1 deleted, the new image goes
    // to 1. With none free, the bit array and image list grow by one.
    int slot = 0;
    while (slot < m_used.size() && m_used.testBit(slot))
        ++slot;
    if (slot == m_used.size()) {
        m_used.resize(slot + 1);
        m_images.append(QPixmap());
    }
    m_used.setBit(slot);
    m_images[slot] = QPixmap::fromImage(img);
    ++m_count;
    return slot;
}

void TGlyphList::Delete(int index)
{
    // Invalid or already free indexes are ignored, so m_count is never decremented twice for one
    // slot.
    if (index < 0 || index >= m_used.size() || !m_used.testBit(index))
        return;
    m_used.clearBit(index);
    m_images[index] = QPixmap();
    --m_count;
}

QPixmap TGlyphList::image(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images[index] : QPixmap();
}

TGlyphCache::~TGlyphCache()
{
    qDeleteAll(m_lists);
}

TGlyphList* TGlyphCache::GetList(int width, int height)
{
    // Lists are matched by exact size; a missing one is created and owned by the cache.
    for (TGlyphList* l : std::as_const(m_lists))
        if (l->size() == QSize(width, height))
            return l;
    auto* l = new TGlyphList(QSize(width, height));
    m_lists.append(l);
    return l;
}

void TGlyphCache::ReturnList(TGlyphList* list)
{
    // A list still holding images stays, so other buttons of that size keep their slots.
    if (list && list->Count() == 0 && m_lists.removeOne(list))
        delete list;
}

TGlyphCache* TGlyphCache::instance()
{
    return g_cache;
}

TButtonGlyph::TButtonGlyph() : m_transparentColor(qRgb(128, 128, 0))
{
    if (!g_cache)
        g_cache = new TGlyphCache;
    ++g_holders;
}

TButtonGlyph::~TButtonGlyph()
{
    Invalidate();
    // The cache is deleted only when no lists remain; otherwise it stays and the next holder
    // reuses it.
    if (--g_holders == 0 && g_cache->Empty()) {
        delete g_cache;
        g_cache = nullptr;
    }
}

void TButtonGlyph::SetGlyph(const QImage& bitmap, std::optional<QRgb> fixedTransparent)
{
    // The same bitmap with the same transparent choice keeps the built images and triggers no
    // OnChange.
    if (bitmap == m_bitmap && fixedTransparent == m_fixedTransparent)
        return;
    Invalidate();
    m_bitmap = bitmap;
    m_fixedTransparent = fixedTransparent;
    if (!m_bitmap.isNull()) {
        m_transparentColor = fixedTransparent ? opaque(*fixedTransparent) : bottomLeft(m_bitmap);
        // The image count comes from the strip's shape: 64x16 gives 4, 80x16 (five) gives 1, and a
        // width that is not a multiple of the height keeps the previous count.
        if (m_bitmap.height() > 0 && m_bitmap.width() % m_bitmap.height() == 0) {
            const int n = m_bitmap.width() / m_bitmap.height();
            m_numGlyphs = n > 4 ? 1 : n;
        }
    }
    changed();
}

void TButtonGlyph::SetNumGlyphs(int value)
{
    value = qBound(1, value, 4);
    if (value == m_numGlyphs)
        return;
    Invalidate();
    m_numGlyphs = value;
    changed();
}

QSize TButtonGlyph::ImageSize() const
{
    if (m_bitmap.isNull())
        return {0, 0};
    // Integer division: a 50-pixel-wide bitmap with 4 images gives 12-pixel images.
    return {m_bitmap.width() / m_numGlyphs, m_bitmap.height()};
}

void TButtonGlyph::Invalidate()
{
    // Slots are freed before the list is returned, so ReturnList sees Count() reach zero when this
    // holder was the last user.
    for (int& index : m_indexes) {
        if (index >= 0 && m_list)
            m_list->Delete(index);
        index = -1;
    }
    if (m_list && g_cache)
        g_cache->ReturnList(m_list);
    m_list = nullptr;
}

void TButtonGlyph::changed()
{
    if (OnChange)
        OnChange();
}

bool IsGlyphShapePixel(QRgb pixel, QRgb transparent)
{
    return opaque(pixel) != opaque(transparent) && qGray(pixel) < 192;
}

QPixmap TButtonGlyph::CreateButtonGlyph(TGlyphButtonState state, const QPalette& palette)
{
    // Without a down image in the strip, the up image is shown for Down.
    if (state == gbsDown && m_numGlyphs < 3)
        state = gbsUp;
    if (m_indexes[state] >= 0 && m_list)
        return m_list->image(m_indexes[state]);
    if (m_bitmap.isNull())
        return {};

    const QSize size = ImageSize();
    if (!m_list)
        m_list = g_cache->GetList(size.width(), size.height());
    // A state with no image of its own uses the first one: with 2 images, Latched (3) takes image
    // 0 and Disabled (1) takes image 1.
    const int part = state < m_numGlyphs ? int(state) : 0;
    const QImage source =
        m_bitmap.copy(QRect(QPoint(part * size.width(), 0), size)).convertToFormat(QImage::Format_RGB32);

    const QRgb face = opaque(palette.color(QPalette::Button).rgb());
    const QRgb highlight = opaque(palette.color(QPalette::Light).rgb());
    const QRgb shadow = opaque(palette.color(QPalette::Dark).rgb());

    int index = -1;
    // Up, down and latched images are stored as drawn, masked by the transparent colour.
    if (state != gbsDisabled) {
        index = m_list->AddMasked(source, m_transparentColor);
    } else if (m_numGlyphs >= 2) {
        // A drawn disabled image keeps its picture; only white, grey and
        // the transparent colour take the colours of the button's palette.
        QImage img = source;
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = opaque(line[x]);
                if (c == m_transparentColor)
                    line[x] = face;
                else if (c == qRgb(128, 128, 128))
                    line[x] = shadow;
                else if (c == qRgb(255, 255, 255))
                    line[x] = highlight;
            }
        }
        // The transparent colour has now become face, so the bottom-left pixel's colour is masked
        // instead.
        index = m_list->AddMasked(img, bottomLeft(img));
    } else {
        // A one-image strip gets an embossed disabled look on a face background: shape pixels are
        // drawn in highlight shifted one pixel right and down, then in shadow in place on top.
        QImage img(size, QImage::Format_RGB32);
        img.fill(face);
        auto emboss = [&](QRgb colour, int dx) {
            for (int y = 0; y < source.height(); ++y) {
                const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
                for (int x = 0; x < source.width(); ++x) {
                    if (!IsGlyphShapePixel(src[x], m_transparentColor))
                        continue;
                    const int tx = x + dx, ty = y + dx;
                    if (tx < img.width() && ty < img.height())
                        img.setPixel(tx, ty, colour);
                }
            }
        };
        emboss(highlight, 1);
        emboss(shadow, 0);
        // The face background is masked through the bottom-left pixel, unless a shape pixel landed
        // there.
        index = m_list->AddMasked(img, bottomLeft(img));
    }
    m_indexes[state] = index;
    return m_list->image(index);
}
