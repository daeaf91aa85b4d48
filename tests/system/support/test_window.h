#pragma once
// A plain top-level window of the test's own, as an application would give to the live view, and a way to
// read back what is on it. Its procedure only erases with the class brush, so whatever else shows on it was
// painted by the library.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx::test {

// Dispatches the messages waiting for this thread's windows.
inline void PumpMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

inline LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class TestWindow
{
public:
    // A borderless window at the screen's top-left whose client area is width x height, erased in `erase`.
    TestWindow(int width, int height, COLORREF erase = RGB(0, 0, 0), int x = 0, int y = 0)
        : m_brush(::CreateSolidBrush(erase))
    {
        const std::wstring className = L"VxLiveViewTest" + std::to_wstring(reinterpret_cast<uintptr_t>(this));
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hbrBackground = m_brush;
        windowClass.lpszClassName = className.c_str();
        m_class = ::RegisterClassW(&windowClass);
        m_window = ::CreateWindowExW(0, className.c_str(), L"live view", WS_POPUP | WS_VISIBLE, x, y, width, height,
                                     nullptr, nullptr, windowClass.hInstance, nullptr);
        ::UpdateWindow(m_window);
        PumpMessages();
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow()
    {
        Destroy();
        ::UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(m_class)), ::GetModuleHandleW(nullptr));
        ::DeleteObject(m_brush);
    }

    HWND Handle() const { return m_window; }
    void Destroy()
    {
        if (m_window != nullptr)
            ::DestroyWindow(m_window);
        m_window = nullptr;
        PumpMessages();
    }

    // The client area as 0x00RRGGBB words, top row first.
    struct Pixels
    {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> rgb;
        uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
        int Grey(int x, int y) const { return static_cast<int>(At(x, y) & 0xFF); }
    };
    Pixels Grab() const
    {
        PumpMessages();
        RECT client{};
        ::GetClientRect(m_window, &client);
        Pixels pixels{client.right, client.bottom, {}};
        pixels.rgb.resize(static_cast<size_t>(pixels.width) * pixels.height);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = pixels.width;
        info.bmiHeader.biHeight = -pixels.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC windowDc = ::GetDC(m_window);
        HDC memory = ::CreateCompatibleDC(windowDc);
        HBITMAP section = ::CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = ::SelectObject(memory, section);
        ::BitBlt(memory, 0, 0, pixels.width, pixels.height, windowDc, 0, 0, SRCCOPY);
        ::GdiFlush();
        const auto* words = static_cast<const uint32_t*>(bits);
        for (size_t i = 0; i < pixels.rgb.size(); ++i)
            pixels.rgb[i] = words[i] & 0xFFFFFF;
        ::SelectObject(memory, old);
        ::DeleteObject(section);
        ::DeleteDC(memory);
        ::ReleaseDC(m_window, windowDc);
        return pixels;
    }
    uint32_t Pixel(int x, int y) const { return Grab().At(x, y); }

    // Writes the client area as a 24-bit BMP file, to look at.
    bool Save(const std::wstring& path) const
    {
        const Pixels pixels = Grab();
        const int rowBytes = (pixels.width * 3 + 3) & ~3;
        BITMAPFILEHEADER file{};
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = pixels.width;
        header.biHeight = -pixels.height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + static_cast<DWORD>(rowBytes) * pixels.height;
        std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * pixels.height);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                for (int c = 0; c < 3; ++c)
                    rows[static_cast<size_t>(y) * rowBytes + x * 3 + c] =
                        static_cast<uint8_t>(pixels.At(x, y) >> (8 * c));
        HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        bool ok = ::WriteFile(out, &file, sizeof file, &written, nullptr) &&
                  ::WriteFile(out, &header, sizeof header, &written, nullptr) &&
                  ::WriteFile(out, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
        ::CloseHandle(out);
        return ok;
    }

private:
    HBRUSH m_brush;
    ATOM m_class = 0;
    HWND m_window = nullptr;
};

// 0x00RRGGBB of a Windows colour word.
constexpr uint32_t Rgb(int red, int green, int blue)
{
    return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | static_cast<uint32_t>(blue);
}

} // namespace vx::test
