#include "device/media_foundation.h"

#include "device/library_call.h"

namespace vx {

MediaFoundation::MediaFoundation()
{
    m_available = BindAll();
}

bool MediaFoundation::BindAll()
{
    if (m_platform.Get() == nullptr || m_media.Get() == nullptr || m_readWrite.Get() == nullptr)
        return false;
    return BindCall(m_platform.Get(), "MFStartup", m_calls.startup) &&
           BindCall(m_platform.Get(), "MFShutdown", m_calls.shutdown) &&
           BindCall(m_platform.Get(), "MFCreateAttributes", m_calls.createAttributes) &&
           BindCall(m_media.Get(), "MFEnumDeviceSources", m_calls.enumDeviceSources) &&
           BindCall(m_readWrite.Get(), "MFCreateSourceReaderFromMediaSource",
                    m_calls.createSourceReaderFromMediaSource);
}

} // namespace vx
