// Media Foundation as the redirected library sees it: the library binds it at run time, so its loading of the
// three libraries and its look-ups of their calls are redirected, and the calls it looks up there are these
// (or, for the tests, the libraries are missing). The plugged camera-type scanners are its video capture
// sources, and a source reader made from one delivers, for every ReadSample, one sample of the camera's
// current frame on a thread of its own, as Windows' asynchronous reader does. Only what a capture needs is
// answered; everything else says E_NOTIMPL. Attributes and samples are Windows' own objects.
#include "VexoriaSim.h"
#include "camera.h"
#include "camera_bridge.h"
#include "device.h"
#include "hooks.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <deque>
#include <thread>

#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace vxsim {
namespace {

std::wstring LowerCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return text;
}

// IUnknown with an atomic count, for the simulator's objects of one interface.
template <typename Interface> class Unknown : public Interface
{
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~Unknown() = default;

private:
    std::atomic<ULONG> references_{1};
};

// The media source: nothing of it is used but its identity, the camera it belongs to.
class CameraSource final : public Unknown<IMFMediaSource>
{
public:
    explicit CameraSource(std::weak_ptr<Device> camera) : camera_(std::move(camera)) {}
    const std::weak_ptr<Device>& Camera() const { return camera_; }

    STDMETHODIMP GetEvent(DWORD, IMFMediaEvent**) override { return E_NOTIMPL; }
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EndGetEvent(IMFAsyncResult*, IMFMediaEvent**) override { return E_NOTIMPL; }
    STDMETHODIMP QueueEvent(MediaEventType, REFGUID, HRESULT, const PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCharacteristics(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreatePresentationDescriptor(IMFPresentationDescriptor**) override { return E_NOTIMPL; }
    STDMETHODIMP Start(IMFPresentationDescriptor*, const GUID*, const PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return E_NOTIMPL; }
    STDMETHODIMP Shutdown() override { return S_OK; }

private:
    std::weak_ptr<Device> camera_;
};

// A video capture source as MFEnumDeviceSources lists it: its symbolic link, and its activation.
class CameraActivate final : public Unknown<IMFActivate>
{
public:
    CameraActivate(std::weak_ptr<Device> camera, std::wstring link) : camera_(std::move(camera)), link_(std::move(link))
    {
    }

    STDMETHODIMP GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override
    {
        if (!IsEqualGUID(key, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK) || value == nullptr) {
            return MF_E_ATTRIBUTENOTFOUND;
        }
        const size_t bytes = (link_.size() + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        if (*value == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::copy(link_.c_str(), link_.c_str() + link_.size() + 1, *value);
        if (length != nullptr) {
            *length = static_cast<UINT32>(link_.size());
        }
        return S_OK;
    }
    STDMETHODIMP ActivateObject(REFIID iid, void** object) override
    {
        if (object == nullptr || !IsEqualIID(iid, IID_IMFMediaSource)) {
            return E_NOINTERFACE;
        }
        *object = static_cast<IMFMediaSource*>(new CameraSource(camera_));
        return S_OK;
    }
    STDMETHODIMP ShutdownObject() override { return S_OK; }
    STDMETHODIMP DetachObject() override { return S_OK; }

    // The rest of IMFAttributes.
    STDMETHODIMP GetItem(REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemType(REFGUID, MF_ATTRIBUTE_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP CompareItem(REFGUID, REFPROPVARIANT, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Compare(IMFAttributes*, MF_ATTRIBUTES_MATCH_TYPE, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetUINT32(REFGUID, UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetUINT64(REFGUID, UINT64*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDouble(REFGUID, double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetGUID(REFGUID, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStringLength(REFGUID, UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetString(REFGUID, LPWSTR, UINT32, UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetBlobSize(REFGUID, UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetBlob(REFGUID, UINT8*, UINT32, UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllocatedBlob(REFGUID, UINT8**, UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetUnknown(REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetItem(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteItem(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteAllItems() override { return E_NOTIMPL; }
    STDMETHODIMP SetUINT32(REFGUID, UINT32) override { return E_NOTIMPL; }
    STDMETHODIMP SetUINT64(REFGUID, UINT64) override { return E_NOTIMPL; }
    STDMETHODIMP SetDouble(REFGUID, double) override { return E_NOTIMPL; }
    STDMETHODIMP SetGUID(REFGUID, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP SetString(REFGUID, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetBlob(REFGUID, const UINT8*, UINT32) override { return E_NOTIMPL; }
    STDMETHODIMP SetUnknown(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP LockStore() override { return E_NOTIMPL; }
    STDMETHODIMP UnlockStore() override { return E_NOTIMPL; }
    STDMETHODIMP GetCount(UINT32*) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemByIndex(UINT32, GUID*, PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyAllItems(IMFAttributes*) override { return E_NOTIMPL; }

private:
    std::weak_ptr<Device> camera_;
    std::wstring link_;
};

// The asynchronous reader: each request is answered on the reader's thread with the camera's frame as it
// is then, or with an error once the camera is gone. The thread ends with the reader's last reference.
class CameraReader final : public Unknown<IMFSourceReader>
{
public:
    CameraReader(std::weak_ptr<Device> camera, IMFSourceReaderCallback* callback)
        : camera_(std::move(camera)), callback_(callback)
    {
        callback_->AddRef();
        thread_ = std::thread([this] { Deliver(); });
    }

    STDMETHODIMP ReadSample(DWORD, DWORD, DWORD* actualStream, DWORD* flags, LONGLONG* timestamp,
                            IMFSample** sample) override
    {
        if (actualStream != nullptr || flags != nullptr || timestamp != nullptr || sample != nullptr) {
            return E_INVALIDARG; // an asynchronous reader answers through its callback only
        }
        const Answer answer = Request();
        if (answer == Answer::None) {
            return S_OK;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(answer);
        }
        wake_.notify_one();
        return S_OK;
    }
    STDMETHODIMP GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamSelection(DWORD, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentMediaType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP Flush(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }

private:
    ~CameraReader() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        callback_->Release();
    }

    // How a request is to be answered, as its fault says.
    enum class Answer
    {
        None,
        Sample,
        Error,
    };

    static Answer AnswerTo(Device::Exchange exchange)
    {
        return exchange == Device::Exchange::Done      ? Answer::Sample
               : exchange == Device::Exchange::Dropped ? Answer::None
                                                       : Answer::Error;
    }

    Answer Request()
    {
        std::lock_guard lock(Bus::Get().mutex);
        std::shared_ptr<Device> camera = camera_.lock();
        if (camera == nullptr) {
            return Answer::Error;
        }
        std::vector<uint8_t> request = {VXSIM_CAMERA_SAMPLE};
        return AnswerTo(camera->CameraExchange(VXSIM_OUT, kFramePipe, VXSIM_CAMERA_SAMPLE, request));
    }

    void Deliver()
    {
        for (;;) {
            Answer answer = Answer::None;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !requests_.empty(); });
                if (stopping_) {
                    return;
                }
                answer = requests_.front();
                requests_.pop_front();
            }
            int delayMs = 0;
            std::vector<uint8_t> frame;
            if (answer == Answer::Sample) {
                answer = Frame(frame, &delayMs);
            }
            if (delayMs > 0) {
                ::Sleep(static_cast<DWORD>(delayMs));
            }
            if (answer == Answer::None) {
                continue;
            }
            IMFSample* sample = answer == Answer::Sample ? MakeSample(frame) : nullptr;
            if (sample == nullptr) {
                callback_->OnReadSample(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, 0, MF_SOURCE_READERF_ERROR, 0,
                                        nullptr);
                continue;
            }
            callback_->OnReadSample(S_OK, 0, 0, timestamp_++, sample);
            sample->Release();
        }
    }

    // The camera's frame as it is now, and as the fault of its sample leaves it.
    Answer Frame(std::vector<uint8_t>& frame, int* delayMs)
    {
        std::lock_guard lock(Bus::Get().mutex);
        std::shared_ptr<Device> camera = camera_.lock();
        if (camera == nullptr || !camera->Attached()) {
            return Answer::Error;
        }
        *delayMs = camera->sampleDelayMs;
        frame = RenderCameraFrame(*camera);
        if (camera->sampleBytes > 0 && static_cast<size_t>(camera->sampleBytes) < frame.size()) {
            frame.resize(static_cast<size_t>(camera->sampleBytes));
        }
        return AnswerTo(camera->CameraExchange(VXSIM_IN, kFramePipe, VXSIM_CAMERA_SAMPLE, frame));
    }

    static IMFSample* MakeSample(const std::vector<uint8_t>& frame)
    {
        IMFMediaBuffer* buffer = nullptr;
        if (FAILED(::MFCreateMemoryBuffer(static_cast<DWORD>(frame.size()), &buffer))) {
            return nullptr;
        }
        BYTE* bytes = nullptr;
        IMFSample* sample = nullptr;
        if (SUCCEEDED(buffer->Lock(&bytes, nullptr, nullptr))) {
            std::copy(frame.begin(), frame.end(), bytes);
            buffer->Unlock();
            buffer->SetCurrentLength(static_cast<DWORD>(frame.size()));
            if (SUCCEEDED(::MFCreateSample(&sample))) {
                sample->AddBuffer(buffer);
            }
        }
        buffer->Release();
        return sample;
    }

    std::weak_ptr<Device> camera_;
    IMFSourceReaderCallback* callback_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Answer> requests_;
    bool stopping_ = false;
    LONGLONG timestamp_ = 0;
    std::thread thread_;
};

HRESULT WINAPI HookMFStartup(ULONG, DWORD)
{
    return S_OK;
}

HRESULT WINAPI HookMFShutdown()
{
    return S_OK;
}

HRESULT WINAPI HookMFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** sources, UINT32* count)
{
    GUID type{};
    if (attributes == nullptr || sources == nullptr || count == nullptr ||
        FAILED(attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &type)) ||
        !IsEqualGUID(type, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)) {
        return E_INVALIDARG;
    }
    std::vector<IMFActivate*> found;
    {
        std::lock_guard lock(Bus::Get().mutex);
        for (const auto& device : Bus::Get().Present()) {
            if (device->Attached() && !device->VideoPath().empty()) {
                found.push_back(new CameraActivate(device, LowerCase(device->VideoPath())));
            }
        }
    }
    *count = static_cast<UINT32>(found.size());
    *sources = static_cast<IMFActivate**>(::CoTaskMemAlloc(std::max<size_t>(found.size(), 1) * sizeof(IMFActivate*)));
    if (*sources == nullptr) {
        for (IMFActivate* activate : found) {
            activate->Release();
        }
        *count = 0;
        return E_OUTOFMEMORY;
    }
    std::copy(found.begin(), found.end(), *sources);
    return S_OK;
}

HRESULT WINAPI HookMFCreateSourceReaderFromMediaSource(IMFMediaSource* source, IMFAttributes* attributes,
                                                       IMFSourceReader** reader)
{
    auto* camera = dynamic_cast<CameraSource*>(source);
    IMFSourceReaderCallback* callback = nullptr;
    if (camera == nullptr || attributes == nullptr || reader == nullptr ||
        FAILED(attributes->GetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, IID_IMFSourceReaderCallback,
                                      reinterpret_cast<void**>(&callback)))) {
        return E_INVALIDARG;
    }
    *reader = new CameraReader(camera->Camera(), callback);
    callback->Release();
    return S_OK;
}

const Hook kMediaCalls[] = {
    {"MFStartup", reinterpret_cast<void*>(&HookMFStartup)},
    {"MFShutdown", reinterpret_cast<void*>(&HookMFShutdown)},
    {"MFEnumDeviceSources", reinterpret_cast<void*>(&HookMFEnumDeviceSources)},
    {"MFCreateSourceReaderFromMediaSource", reinterpret_cast<void*>(&HookMFCreateSourceReaderFromMediaSource)},
};

constexpr const wchar_t* kMediaLibraries[] = {L"mfplat.dll", L"mf.dll", L"mfreadwrite.dll"};

std::atomic<bool> g_mediaMissing{false};

bool IsMediaLibraryName(const wchar_t* name)
{
    if (name == nullptr) {
        return false;
    }
    std::wstring file = LowerCase(name);
    file = file.substr(file.find_last_of(L"\\/") + 1);
    return std::any_of(std::begin(kMediaLibraries), std::end(kMediaLibraries),
                       [&](const wchar_t* library) { return file == library; });
}

bool IsMediaLibrary(HMODULE module)
{
    return module != nullptr &&
           std::any_of(std::begin(kMediaLibraries), std::end(kMediaLibraries),
                       [&](const wchar_t* library) { return GetModuleHandleW(library) == module; });
}

HMODULE WINAPI HookLoadLibraryW(LPCWSTR name)
{
    if (g_mediaMissing && IsMediaLibraryName(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return LoadLibraryW(name);
}

// Only the Media Foundation calls are answered here; every other look-up (the bridge, the liveness library)
// is Windows' own.
FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name)
{
    const bool byName = (reinterpret_cast<ULONG_PTR>(name) >> 16) != 0;
    if (byName && IsMediaLibrary(module)) {
        for (const Hook& call : kMediaCalls) {
            if (std::strcmp(call.name, name) == 0) {
                return reinterpret_cast<FARPROC>(call.address);
            }
        }
    }
    return GetProcAddress(module, name);
}

const Hook kMediaHooks[] = {
    {"LoadLibraryW", reinterpret_cast<void*>(&HookLoadLibraryW)},
    {"GetProcAddress", reinterpret_cast<void*>(&HookGetProcAddress)},
};

} // namespace

std::span<const Hook> MediaHooks()
{
    return kMediaHooks;
}

} // namespace vxsim

int VXSIM_SetMediaFoundationMissing(int missing)
{
    vxsim::g_mediaMissing = missing != 0;
    return VXSIM_OK;
}
