/*
 * Holds the editor's picture as one 32-bit bitmap in memory, which GDI reaches through a device
 * context and GDI+ through a bitmap object laid over the same pixels. resize() replaces all of
 * these, and graphics() builds the GDI+ side when it is first asked for. Fonts are cached apart
 * from the picture and outlive a resize. GDI+ has to stay started, through a GdiPlusSession, for
 * as long as the surface holds GDI+ objects.
 */
#include "editor/GdiSurface.h"

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out of windows.h.
#include <objidl.h>

#include <gdiplus.h>

#include <iterator>

namespace vornelio::editor {

GdiPlusSession::GdiPlusSession() noexcept {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) {
        // Zero marks a failed start, for which the destructor must not shut GDI+ down.
        token_ = 0;
    }
}

GdiPlusSession::~GdiPlusSession() {
    if (token_ != 0) {
        Gdiplus::GdiplusShutdown(token_);
    }
}

GdiSurface::~GdiSurface() {
    // Goes first: with the device context gone, no font can still be selected in it when it is
    // deleted.
    release();
    for (Font& f : fonts_) {
        if (f.handle != nullptr) {
            DeleteObject(f.handle);
        }
    }
}

void GdiSurface::release() noexcept {
    // The order matters: the graphics object draws into the GDI+ bitmap, which uses the DIB
    // section's memory, so they go in that order and before bitmap_.
    delete gdipGraphics_;
    delete gdipBitmap_;
    gdipGraphics_ = nullptr;
    gdipBitmap_ = nullptr;
    if (dc_ != nullptr) {
        if (previousBitmap_ != nullptr) {
            // GDI does not delete a bitmap that is still selected into a context.
            SelectObject(dc_, previousBitmap_);
        }
        DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
    dc_ = nullptr;
    bitmap_ = nullptr;
    previousBitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}

// The old picture is lost in any case; false leaves the surface empty, with no context, pixels or
// size.
bool GdiSurface::resize(int width, int height) noexcept {
    release();
    if (width <= 0 || height <= 0) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = dc_ != nullptr ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // Also frees the context when only the bitmap failed.
    if (bitmap_ == nullptr || bits == nullptr) {
        release();
        return false;
    }
    previousBitmap_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<std::uint32_t*>(bits);
    width_ = width;
    height_ = height;
    // Text then leaves the pixels around its letters as they are.
    SetBkMode(dc_, TRANSPARENT);
    return true;
}

// Null before a successful resize() or when GDI+ fails; a failure is not remembered, so the next
// call tries again.
Gdiplus::Graphics* GdiSurface::graphics() noexcept {
    if (gdipGraphics_ != nullptr || bits_ == nullptr) {
        return gdipGraphics_;
    }
    // GDI+ objects come from GDI+'s own allocator, which answers null rather than throwing.
    auto* bitmap =
        new Gdiplus::Bitmap(width_, height_, width_ * 4, PixelFormat32bppRGB, reinterpret_cast<BYTE*>(bits_));
    // A GDI+ constructor reports failure through its status, so a non-null object may still be
    // unusable.
    if (bitmap == nullptr || bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        return nullptr;
    }
    auto* graphics = new Gdiplus::Graphics(bitmap);
    if (graphics == nullptr || graphics->GetLastStatus() != Gdiplus::Ok) {
        delete graphics;
        delete bitmap;
        return nullptr;
    }
    graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // Pixel i covers [i, i + 1), as in cairo: a rectangle on whole numbers fills whole pixels.
    graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    gdipBitmap_ = bitmap;
    gdipGraphics_ = graphics;
    return graphics;
}

// The surface owns the handle, and callers must not delete it. It may go once later requests have
// filled the cache and come round to its slot.
HFONT GdiSurface::font(int pixelHeight, bool bold, int face) noexcept {
    // Segoe UI Symbol is Windows' own face for symbols; DejaVu Sans is the one that Wine finds on Linux.
    static constexpr const wchar_t* kFaces[kFaceCount] = {L"Segoe UI", L"Segoe UI Symbol", L"DejaVu Sans"};
    face = face >= 0 && face < kFaceCount ? face : 0;
    for (const Font& f : fonts_) {
        if (f.handle != nullptr && f.pixelHeight == pixelHeight && f.bold == bold && f.face == face) {
            return f.handle;
        }
    }
    // A negative height asks for the height of the characters, without the internal leading that a
    // positive one would include.
    HFONT handle = CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               VARIABLE_PITCH | FF_SWISS, kFaces[face]);
    if (handle == nullptr) {
        return nullptr;
    }
    // The slots are reused in turn, so the font created longest ago goes first, however recently
    // it was used.
    Font& slot = fonts_[nextFont_];
    nextFont_ = (nextFont_ + 1) % static_cast<int>(std::size(fonts_));
    if (slot.handle != nullptr) {
        DeleteObject(slot.handle);
    }
    slot = {handle, pixelHeight, bold, face};
    return handle;
}

}  // namespace vornelio::editor
