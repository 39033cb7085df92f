#pragma once

#include <QBitArray>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <functional>
#include <optional>

// The look of a glyph button at a moment; the numbers index the images of
// a glyph strip (up, disabled, down, latched).
enum TGlyphButtonState { gbsUp = 0, gbsDisabled = 1, gbsDown = 2, gbsLatched = 3 };

// Images of one size with a record of the slots in use.
class TGlyphList {
public:
    explicit TGlyphList(QSize size) : m_size(size) {}

    QSize size() const { return m_size; }
    // Adds image with every pixel of maskColor see-through; returns its slot.
    int AddMasked(const QImage& image, QRgb maskColor);
    void Delete(int index);
    QPixmap image(int index) const;
    // Slots in use.
    int Count() const { return m_count; }

private:
    QSize m_size;
    QList<QPixmap> m_images;
    QBitArray m_used;
    int m_count = 0;
};

// The glyph lists of all buttons of the process, one per image size. It
// lives from the first glyph holder to the last one (as long as a list
// is still in use).
class TGlyphCache {
public:
    ~TGlyphCache();
    TGlyphList* GetList(int width, int height);
    // Frees the list once none of its slots is in use.
    void ReturnList(TGlyphList* list);
    bool Empty() const { return m_lists.isEmpty(); }
    int ListCount() const { return int(m_lists.size()); }

    // The process's cache, or null between holders.
    static TGlyphCache* instance();

private:
    QList<TGlyphList*> m_lists;
};

// Holds a button's glyph bitmap and builds the image of each state from it
// when first drawn.
class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    const QImage& Glyph() const { return m_bitmap; }
    // fixedTransparent: the colour that lets the background through; without
    // it, the colour of the bitmap's bottom-left pixel.
    void SetGlyph(const QImage& bitmap, std::optional<QRgb> fixedTransparent = std::nullopt);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int value);
    QRgb TransparentColor() const { return m_transparentColor; }

    // Size of one image of the strip; (0, 0) without a bitmap.
    QSize ImageSize() const;
    // Drops the images of all states; they are built again when needed.
    void Invalidate();
    // The image of state, built on first use; null without a bitmap.
    QPixmap CreateButtonGlyph(TGlyphButtonState state, const QPalette& palette);
    bool HasImage(TGlyphButtonState state) const { return m_indexes[state] >= 0; }

    // Called after any change of the bitmap or the number of images.
    std::function<void()> OnChange;

private:
    void changed();

    QImage m_bitmap;
    std::optional<QRgb> m_fixedTransparent;
    QRgb m_transparentColor;
    int m_numGlyphs = 1;
    TGlyphList* m_list = nullptr;
    int m_indexes[4] = {-1, -1, -1, -1};
};

// The shape of a one-image glyph in the embossed disabled look: the pixels
// that are neither the transparent colour nor light.
bool IsGlyphShapePixel(QRgb pixel, QRgb transparent);
