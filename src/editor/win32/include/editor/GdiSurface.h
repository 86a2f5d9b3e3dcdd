// An off-screen picture for a Win32 window: a 32-bit top-down DIB section in a memory DC, which GDI and
// GDI+ both draw into (GdiCanvas) and the window copies to the screen in one BitBlt, so that a repaint
// never shows a half-drawn frame. It also keeps what outlives a frame: the GDI+ context over the pixels
// and the fonts.
//
// Main (window) thread only. GDI+ must have been started (GdiPlusSession) before graphics() is asked for.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

namespace Gdiplus {
class Bitmap;
class Graphics;
}  // namespace Gdiplus

namespace vornelio::editor {

// One GDI+ start for each window's owner: GDI+ counts its starts itself, and may not be started inside
// DllMain, so each window holds one while it lives.
class GdiPlusSession {
public:
    GdiPlusSession() noexcept;
    ~GdiPlusSession();
    GdiPlusSession(const GdiPlusSession&) = delete;
    GdiPlusSession& operator=(const GdiPlusSession&) = delete;
    bool ok() const noexcept { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

class GdiSurface {
public:
    GdiSurface() noexcept = default;
    ~GdiSurface();
    GdiSurface(const GdiSurface&) = delete;
    GdiSurface& operator=(const GdiSurface&) = delete;

    // (Re)allocates the picture, black; false when GDI refuses (the old one is gone then too).
    bool resize(int width, int height) noexcept;
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    HDC dc() const noexcept { return dc_; }
    // The pixels as 0x00RRGGBB, row after row from the top. The caller has let GDI finish (GdiFlush) and
    // flushed the GDI+ context, as GdiCanvas does when it ends its frame.
    const std::uint32_t* pixels() const noexcept { return bits_; }

    // GDI+ over the same pixels; null if GDI+ cannot make it. Made on first use after each resize.
    Gdiplus::Graphics* graphics() noexcept;
    // The faces text is drawn in, by preference: the system's sans-serif face first, then faces that
    // also hold the arrows and other symbols it may lack.
    static constexpr int kFaceCount = 3;
    // A ClearType font of face `face` (0 to kFaceCount - 1), `pixelHeight` pixels to the em; null if GDI
    // refuses.
    HFONT font(int pixelHeight, bool bold, int face = 0) noexcept;

private:
    void release() noexcept;

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    Gdiplus::Bitmap* gdipBitmap_ = nullptr;
    Gdiplus::Graphics* gdipGraphics_ = nullptr;

    // The last fonts asked for: the editor uses a few sizes and weights, so a handful keeps frames free
    // of CreateFont.
    struct Font {
        HFONT handle = nullptr;
        int pixelHeight = 0;
        bool bold = false;
        int face = 0;
    };
    Font fonts_[8];
    int nextFont_ = 0;
};

}  // namespace vornelio::editor
