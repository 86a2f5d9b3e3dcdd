/*
 * Tells the host about the plug-in's single class and creates its instances. acquireFactory()
 * hands out one shared, reference-counted Factory; its last release() clears the shared pointer
 * and deletes it, and a later call makes a new one. The host context, kept through
 * setHostContext(), is passed to each instrument that createInstance() makes. Two locks keep
 * separate things: factoryLock the shared pointer, contextLock_ the stored context.
 */
#include "Vst3Factory.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "Vst3Instrument.h"
#include "Vst3Text.h"

namespace vornelio::vst3plugin {

namespace {

using namespace vst3;

constexpr char kVendor[] = "Vornelio";
constexpr char kName[] = "VornelioVSTi";
// An effect that takes notes rather than an instrument: hosts give instruments no audio input, and the
// looper must hear its input.
constexpr char kSubCategories[] = "Fx|Delay";
constexpr char kSdkVersion[] = "VST 3.7.14";

// The one class in each of the three records; the longer ones add flags, sub-categories, vendor and
// versions, the Unicode one in UTF-16.
template <typename Info>
tresult describe(int32 index, Info* info) {
    if (index != 0 || info == nullptr) {
        return kInvalidArgument;
    }
    std::memcpy(info->cid, Vst3Instrument::kClassId.bytes, sizeof info->cid);
    info->cardinality = kManyInstances;
    copyText(info->category, kAudioModuleClass);
    copyText(info->name, kName);
    // The branch is dropped at compile time for PClassInfo, which has none of these fields.
    if constexpr (!std::is_same_v<Info, PClassInfo>) {
        info->classFlags = 0;  // processor and controller are one object: not distributable
        copyText(info->subCategories, kSubCategories);
        copyText(info->vendor, kVendor);
        copyText(info->version, VORNELIO_VERSION);
        copyText(info->sdkVersion, kSdkVersion);
    }
    return kResultOk;
}

class Factory final : public IPluginFactory3 {
public:
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        // One pointer serves all four ids, as each interface extends the one before it.
        if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) ||
            IPluginFactory2::iid.matches(iid) || IPluginFactory3::iid.matches(iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 VST3_CALL addRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 VST3_CALL release() override;

    // A reference more, unless the last one is going at this moment.
    bool tryAddRef() noexcept {
        uint32 n = references_.load(std::memory_order_relaxed);
        // A plain addRef() could lift the count from 0 to 1 on a factory that release() is about
        // to delete. A failed exchange reloads n, so the body stays empty and zero is checked
        // again.
        while (n != 0 && !references_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
        }
        return n != 0;
    }

    tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) {
            return kInvalidArgument;
        }
        copyText(info->vendor, kVendor);
        copyText(info->url, "");
        copyText(info->email, "");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 VST3_CALL countClasses() override { return 1; }

    tresult VST3_CALL getClassInfo(int32 index, PClassInfo* info) override { return describe(index, info); }
    tresult VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) override { return describe(index, info); }
    tresult VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        return describe(index, info);
    }

    tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr || !Vst3Instrument::kClassId.matches(cid)) {
            return kNoInterface;
        }
        FUnknown* context = nullptr;
        {
            // The reference is taken under the lock, so a setHostContext() on another thread
            // cannot release the context between the read and its use.
            const std::lock_guard<std::mutex> lock(contextLock_);
            context = hostContext_;
            if (context != nullptr) {
                context->addRef();
            }
        }
        auto* instrument = new (std::nothrow) Vst3Instrument(context);
        if (context != nullptr) {
            context->release();  // the instrument keeps its own reference
        }
        if (instrument == nullptr) {
            return kOutOfMemory;
        }
        // The creation's reference goes once the host's own is taken (or refused).
        const tresult result = instrument->queryInterface(iid, obj);
        // If the interface was refused, no reference is left and the instrument is deleted here.
        instrument->release();
        return result;
    }

    tresult VST3_CALL setHostContext(FUnknown* context) override {
        // Taken before the old one is released, so setting the same context again never lets its
        // count touch zero.
        if (context != nullptr) {
            context->addRef();
        }
        FUnknown* old = nullptr;
        {
            const std::lock_guard<std::mutex> lock(contextLock_);
            old = hostContext_;
            hostContext_ = context;
        }
        // Released outside the lock, so nothing that release() runs can block on contextLock_.
        if (old != nullptr) {
            old->release();
        }
        return kResultOk;
    }

private:
    // Private, so that release() is the way a factory ends; with no references left, the context
    // needs no lock.
    ~Factory() {
        if (hostContext_ != nullptr) {
            hostContext_->release();
        }
    }

    // Starts at 1: the reference acquireFactory() gives its caller.
    std::atomic<uint32> references_{1};
    std::mutex contextLock_;
    FUnknown* hostContext_ = nullptr;
};

std::mutex factoryLock;
Factory* sharedFactory = nullptr;

uint32 Factory::release() {
    // Acquire and release order makes what other threads did before dropping their references
    // visible before the delete.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        {
            const std::lock_guard<std::mutex> lock(factoryLock);
            // Between the count reaching 0 and this lock, acquireFactory() may have put a new
            // factory in place; that one must stay.
            if (sharedFactory == this) {
                sharedFactory = nullptr;
            }
        }
        // Only after the lock has been held: a thread in acquireFactory() may still be reading
        // this object's count under it, and once the pointer is cleared or replaced no other can
        // find it.
        delete this;
    }
    return left;
}

}  // namespace

IPluginFactory* acquireFactory() noexcept {
    const std::lock_guard<std::mutex> lock(factoryLock);
    // A factory whose count is already 0 is replaced, not revived. If memory runs out the pointer
    // becomes null, and the next call tries again.
    if (sharedFactory == nullptr || !sharedFactory->tryAddRef()) {
        sharedFactory = new (std::nothrow) Factory();
    }
    return sharedFactory;
}

}  // namespace vornelio::vst3plugin
