#include "api/vexoria_app.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx::api {

CVexoriaApp::CVexoriaApp(HMODULE module) : m_hModule(module), m_pRegistry(std::make_unique<DeviceRegistry>())
{
    for (auto& segment : m_pCombinedSegments)
        segment.reset(new (std::nothrow) unsigned char[kCombinedSegmentBytes]);
}

CVexoriaApp::~CVexoriaApp()
{
    m_bDetaching = true;
    if (m_bProcessExiting) {
        // The other threads were ended by the system, perhaps inside a lock: nothing may wait for them.
        if (m_bNeedsCleanup)
            m_pRegistry->PowerOffAtProcessExit();
        (void)m_pRegistry.release();
        m_Liveness.Abandon();
        return;
    }
    if (m_bNeedsCleanup)
        CleanupAll(1);
}

bool CVexoriaApp::InitInstance()
{
    m_hSharedMemory.Reset(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedMemoryBytes, kSharedMemoryName));
    if (!m_hSharedMemory)
        return true;
    const bool createdHere = ::GetLastError() != ERROR_ALREADY_EXISTS;
    m_pSharedView = ::MapViewOfFile(m_hSharedMemory.Get(), FILE_MAP_ALL_ACCESS, 0, 0, kSharedMemoryBytes);
    if (m_pSharedView == nullptr) {
        m_hSharedMemory.Reset();
        return true;
    }
    // Another process's descriptions stay; only the process that made the block clears it.
    if (createdHere)
        std::memset(m_pSharedView, 0, kSharedMemoryBytes);
    return true;
}

void CVexoriaApp::ExitInstance()
{
    if (m_pSharedView != nullptr)
        ::UnmapViewOfFile(m_pSharedView);
    m_pSharedView = nullptr;
    m_hSharedMemory.Reset();
}

// The order of the full teardown: engines of pending opens, completed opens, the image buffers, the
// trace pipe, the subclassed window, the hidden window and the monitor's two threads, the thread pool,
// pending callback jobs, buffers still held by the application, then the open entries that remain. No
// step holds the API lock while an engine is released. What this build has of that list runs here.
int CVexoriaApp::CleanupAll(int force)
{
    m_pRegistry->ReleaseAllEngines(force != 0);
    FreeImageBuffers();
    CloseTracePipe(*this);
    m_Subclass.Restore();
    m_pRegistry->StopMonitorAndPool(m_bDetaching);
    FreeReturnedBuffers();
    m_bNeedsCleanup = 0;
    return 1;
}

unsigned char* CVexoriaApp::ImageBuffer(ImageBufferKind kind)
{
    auto& buffer = m_pImageBuffers[static_cast<std::size_t>(kind)];
    if (!buffer)
        buffer.reset(new (std::nothrow) unsigned char[kImageBufferBytes]()); // zeroed: bytes no call wrote read as 0
    return buffer.get();
}

void* CVexoriaApp::HandOutBuffer(std::size_t size)
{
    ApiLock::Lock lock;
    void* buffer = std::malloc(size == 0 ? 1 : size);
    if (buffer == nullptr)
        return nullptr;
    try {
        m_ReturnedBuffers.push_back({buffer, size});
    } catch (const std::bad_alloc&) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

int CVexoriaApp::FreeReturnedBuffer(void* pointer)
{
    ApiLock::Lock lock;
    const auto isThisBuffer = [pointer](const ReturnedBufferRecord& record) { return record.pointer == pointer; };
    const auto removed = std::remove_if(m_ReturnedBuffers.begin(), m_ReturnedBuffers.end(), isThisBuffer);
    if (removed == m_ReturnedBuffers.end())
        return -2;
    m_ReturnedBuffers.erase(removed, m_ReturnedBuffers.end());
    std::free(pointer);
    return 0;
}

void CVexoriaApp::FreeImageBuffers()
{
    ApiLock::Lock lock;
    for (auto& buffer : m_pImageBuffers)
        buffer.reset();
}

void CVexoriaApp::FreeReturnedBuffers()
{
    ApiLock::Lock lock;
    for (const ReturnedBufferRecord& record : m_ReturnedBuffers)
        std::free(record.pointer);
    m_ReturnedBuffers.clear();
}

} // namespace vx::api
