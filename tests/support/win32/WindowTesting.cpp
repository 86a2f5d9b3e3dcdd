/*
 * Gives window tests a parent window, a message loop and a pixel copy of a window's client area.
 * The loop serves the calling thread's messages only, so a window must be created on the thread
 * that pumps it. Captured pixels are 32-bit rows from the top down, the layout that the bitmap
 * writer puts in its header.
 */
#include "support/WindowTesting.h"

#include <cstdio>
#include <cstdlib>

namespace wintest {

void pump(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    MSG message;
    // The queue is drained at least once, even for 0 ms; the sleep keeps the wait from spinning.
    do {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(2);
    } while (GetTickCount64() < end);
}

bool displayRequired() { return std::getenv("VORNELIO_WINE_DISPLAY_REQUIRED") != nullptr; }

ParentWindow::ParentWindow(int width, int height) {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    c.lpszClassName = L"VornelioTestHostWindow";
    RegisterClassW(&c);  // fails harmlessly for the second window of a test program
    RECT frame{0, 0, width, height};
    // The size asked for is the client area's: borders of 8 would turn a width of 400 into left -8
    // and right 408, so 416 outside.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    handle_ = CreateWindowExW(0, c.lpszClassName, L"Test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              c.hInstance, nullptr);
    pump(20);
}

ParentWindow::~ParentWindow() { close(); }

void ParentWindow::close() {
    if (handle_ != nullptr) {
        DestroyWindow(handle_);
        // Cleared so that the destructor does nothing after an explicit close.
        handle_ = nullptr;
    }
}

bool Picture::writeBmp(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // Four-byte pixels make each row a multiple of four bytes, so the format needs no row padding.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(width) * 4;
    BITMAPFILEHEADER header{};
    BITMAPINFOHEADER info{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = header.bfOffBits + rowBytes * height;
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = -height;  // top-down
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    const bool written =
        std::fwrite(&header, sizeof(header), 1, file) == 1 &&
        std::fwrite(&info, sizeof(info), 1, file) == 1 &&
        std::fwrite(pixels.data(), rowBytes, height, file) == static_cast<std::size_t>(height);
    // Closing comes first in the expression, so the file is closed even after a failed write, and
    // a failed final flush also gives false.
    return std::fclose(file) == 0 && written;
}

Picture capture(HWND window) {
    Picture picture;
    RECT client{};
    GetClientRect(window, &client);
    picture.width = client.right;
    picture.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
        // GDI may batch the copy, which must finish before the bits are read directly.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        picture.pixels.assign(p, p + static_cast<std::size_t>(picture.width) * picture.height);
        // The bitmap must leave the context before it is deleted, and deletion frees the bits, so
        // the pixels are copied first.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return picture;
}

}  // namespace wintest
