// Our own declarations of the VST 3 binary interface, part 1: the platform conventions (calling
// convention, result codes, identifier byte order, packing), the scalar types and FUnknown. Written from
// the interface's published facts; no SDK header is used. Header only, for the plug-in and for the test
// host alike.
#pragma once

#include <cstdint>
#include <cstring>

// Interface methods and GetPluginFactory use __stdcall on 32-bit Windows, with `this` on the stack; x64
// Windows and Linux have one convention only, and the keyword is left out.
#if defined(_WIN32) && !defined(_WIN64)
#define VST3_CALL __stdcall
#else
#define VST3_CALL
#endif

namespace vst3 {

// ---- Scalars ----
using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;  // UTF-16 code unit; never wchar_t, which is 32-bit on Linux
using TChar = char16;
using String128 = char16[128];
using FIDString = const char8*;
using UCoord = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using ParamID = uint32;
using ParamValue = double;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// ---- Result codes: COM's HRESULTs on Windows, small integers elsewhere ----
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// ---- Identifiers ----
// A TUID is 16 bytes, written as four 32-bit numbers. Bytes 8 to 15 are the last two numbers big-endian
// everywhere; Windows keeps the first 8 bytes in COM's GUID order (the first number little-endian, then
// each half of the second little-endian), Linux and macOS big-endian.
using TUID = char[16];

struct Uid {
    char bytes[16];

    static constexpr Uid of(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept {
        Uid u{};
        auto put = [&u](int at, uint32 v, int n, bool little) {
            for (int i = 0; i < n; ++i) {
                const int shift = little ? 8 * i : 8 * (n - 1 - i);
                u.bytes[at + i] = static_cast<char>((v >> shift) & 0xFF);
            }
        };
#if defined(_WIN32)
        put(0, l1, 4, true);
        put(4, l2 >> 16, 2, true);
        put(6, l2 & 0xFFFF, 2, true);
#else
        put(0, l1, 4, false);
        put(4, l2, 4, false);
#endif
        put(8, l3, 4, false);
        put(12, l4, 4, false);
        return u;
    }

    // Identifiers are compared as 16 raw bytes.
    bool matches(const void* other) const noexcept {
        return other != nullptr && std::memcmp(bytes, other, sizeof bytes) == 0;
    }
};

// ---- FUnknown ----
// Every interface is an abstract class without data, destructor or non-pure virtuals: one vtable pointer,
// the methods in declaration order after those of the base. A new object starts with one reference.
class FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // On success stores the interface with one reference for the caller; otherwise stores null and
    // answers kNoInterface.
    virtual tresult VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 VST3_CALL addRef() = 0;
    virtual uint32 VST3_CALL release() = 0;
};

}  // namespace vst3
