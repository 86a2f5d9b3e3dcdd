// Our declarations against the interface's published facts: each identifier's 16 bytes in this
// platform's order (the Linux and the Windows builds each check their own column), and the result codes.
// The layouts are pinned at compile time (vst3/Vst3Layout.h), which this file includes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vst3/Vst3Interfaces.h"
#include "vst3/Vst3Layout.h"

namespace {

using namespace vst3;

// Gives the bytes in memory order as 32 upper-case digits, the form the table is written in; lower
// case would match no row that has a letter in it.
std::string hex(const Uid& uid) {
    std::string out;
    // Two digits and the terminating null.
    char digits[3];
    for (const char byte : uid.bytes) {
        // Where char is signed, a byte such as 0xC3 would be widened to a negative int and print
        // as FFFFFFC3, cut to "FF" by the buffer. The cast keeps it at "C3".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        out += digits;
    }
    return out;
}

// One interface with its expected bytes for both platforms. Each build compares only one of the
// two columns, so a mistake in the other shows up only in the other platform's build.
struct Row {
    const char* name;
    Uid iid;
    const char* linuxBytes;
    const char* windowsBytes;
};

// In each row the two columns hold the same identifier. The Windows one has the first four bytes
// reversed, then the next two, then the two after them, while the last eight stay as they are. For
// IPluginBase, 22888DDB 156E 45AE becomes DB8D8822 6E15 AE45, and both go on with
// 8358B34808190625. A new row needs both columns; FUnknown's look alike only because the bytes
// that change places are all zero.
const Row kTable[] = {
    {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046", "0000000000000000C000000000000046"},
    {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625", "DB8D88226E15AE458358B34808190625"},
    {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F",
     "1C814D7A11521F4AAED9D2EE0B43BF9F"},
    {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB",
     "50B607004BF20B4CA464EDB9F00B2ABB"},
    {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931",
     "ABA2554523C1574E9B12291036878931"},
    {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802", "31FF31E8D5F20143928EBBEE25697802"},
    {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D",
     "993F0442DAB73C45A569E79D9AAEC33D"},
    {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0",
     "0343652A76EF3D4E95B5FE83730EF6D0"},
    {"IAudioPresentationLatency", IAudioPresentationLatency::iid, "309ECE78EB7D4FAE8B2225D909FD08B6",
     "78CE9E307DEBAE4F8B2225D909FD08B6"},
    {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E",
     "E3BBD7DC42778D44A874AACC979C759E"},
    {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038",
     "59FE4E7F20F36749AC27A3AEAFB63038"},
    {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5",
     "F7F90FDFB7496946B63AB7327ADBF5E5"},
    {"IEditControllerHostEditing", IEditControllerHostEditing::iid, "C127120870594098B9DD34B36BB0195E",
     "081227C159709840B9DD34B36BB0195E"},
    {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1",
     "6F15A4706E6E2640989148BFAA60D8D1"},
    {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613", "3B036F93C0C6DB47BB0882F813C1E613"},
    {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4",
     "EB0A5F1E7FCC3345A254401138AD5EE4"},
    {"IStreamAttributes", IStreamAttributes::iid, "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4",
     "FC2FCED6AFEF8C4B9E74F1BB12DA44B4"},
    {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B", "A26EBFC3993052479B6BF9901EE33E9B"},
    {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F",
     "9E54F9042FE06E4E87E86A8747F4E17F"},
    {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6",
     "A3BEA093D00BDB458E890B0CC1E46AC6"},
    {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC",
     "B3B440F060A3EC45ABCDC045B4D5A2CC"},
    {"IComponentHandlerBusActivation", IComponentHandlerBusActivation::iid,
     "067D02C15B4E274DA92D90FD6EAF7240", "C1027D064E5B4D27A92D90FD6EAF7240"},
    {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5",
     "CC95E5582DDB69498B6AAF8C36A664E5"},
    {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA",
     "9E8BB54FAA9E0F4EAB361C1CCCB56FEA"},
    {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44", "14422C3A6334FE49B2C4F397B9695A44"},
    {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D",
     "639677A4B60B564AB44384A8466FEB9D"},
    {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA",
     "183A260107ED6F4F98C9D3564686F9BA"},
    {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29", "0725C35B60D0EA49A6151B522B755B29"},
    {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3", "01AF7F36A9AF93468D4DA2A0ED0882A3"},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F",
     "9096ED65C48A25458AADEF7A72EA703F"},
    {"IParameterFinder", IParameterFinder::iid, "0F618302215D4587A512073C77B9D383",
     "0283610F5D218745A512073C77B9D383"},
    {"IRunLoop", IRunLoop::iid, "18C3536697764F1A9C5B83857A871389", "6653C31876971A4F9C5B83857A871389"},
    {"IEventHandler", IEventHandler::iid, "561E65C913A0496F813A2C35654D7983",
     "C9651E56A0136F49813A2C35654D7983"},
    {"ITimerHandler", ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9",
     "4FD9BD1042417447821FAD8FECA72CA9"},
    {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1", "B5D64B3D3A91D24FA886E768A5EB92C1"},
    {"IPluginCompatibility", IPluginCompatibility::iid, "4AFD4B6A35D7C240A5C31414FB7D15E6",
     "6A4BFD4AD73540C2A5C31414FB7D15E6"},
    {"IVst3ToVst2Wrapper", IVst3ToVst2Wrapper::iid, "29633AEC1D1C47E2BB85B97BD36EAC61",
     "EC3A63291C1DE247BB85B97BD36EAC61"},
};

// The expectations do not stop the loop, so one run reports every row that differs, each with its
// interface's name.
TEST(Vst3Abi, EveryIdentifierHasTheBytesOfThisPlatform) {
    for (const Row& row : kTable) {
#if defined(_WIN32)
        EXPECT_EQ(hex(row.iid), row.windowsBytes) << row.name;
#else
        EXPECT_EQ(hex(row.iid), row.linuxBytes) << row.name;
#endif
    }
}

TEST(Vst3Abi, IdentifiersCompareByTheirBytes) {
    EXPECT_TRUE(IComponent::iid.matches(IComponent::iid.bytes));
    EXPECT_FALSE(IComponent::iid.matches(IEditController::iid.bytes));
    // A null identifier has to compare as unequal rather than be read.
    EXPECT_FALSE(IComponent::iid.matches(nullptr));
    // A copy elsewhere in memory is the same identifier: the comparison is by content.
    char copy[16];
    // The identifier is 16 raw bytes without a terminator and may contain zeros, so it is copied
    // by length and not as a string.
    std::memcpy(copy, IMidiMapping::iid.bytes, 16);
    EXPECT_TRUE(IMidiMapping::iid.matches(copy));
}

// These values cross the binary interface as plain integers, so both sides must agree on the
// numbers and not just on the names. The success codes and kResultFalse are the same everywhere;
// the error codes depend on the platform.
TEST(Vst3Abi, ResultCodesAreThoseOfThePlatform) {
    EXPECT_EQ(kResultOk, 0);
    // True and OK are one value, so a caller may test for either.
    EXPECT_EQ(kResultTrue, kResultOk);
    EXPECT_EQ(kResultFalse, 1);
#if defined(_WIN32)
    // On Windows the errors are 32-bit HRESULTs with the top bit set, written here as signed
    // decimals: 0x80004002 is 2147500034, and less 4294967296 that gives -2147467262.
    EXPECT_EQ(kNoInterface, -2147467262);
    EXPECT_EQ(kInvalidArgument, -2147024809);
    EXPECT_EQ(kNotImplemented, -2147467263);
    EXPECT_EQ(kInternalError, -2147467259);
    EXPECT_EQ(kNotInitialized, -2147418113);
    EXPECT_EQ(kOutOfMemory, -2147024882);
#else
    // Elsewhere only kNoInterface is negative and the other errors count up from 2, so a test for
    // a result below zero would miss them. Comparing with kResultOk works on both platforms.
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kNotInitialized, 5);
    EXPECT_EQ(kOutOfMemory, 6);
#endif
}

// The count says how many speakers there are, not which: kMono and 0x1 both give 1. 0x3F is 111111
// in binary and gives 6, and an arrangement without bits gives 0.
TEST(Vst3Abi, ChannelsOfAnArrangementAreItsSetBits) {
    EXPECT_EQ(channelCount(kMono), 1);
    EXPECT_EQ(channelCount(0x1), 1);  // Ardour's one channel: a lone left speaker
    EXPECT_EQ(channelCount(kStereo), 2);
    EXPECT_EQ(channelCount(kEmptyArrangement), 0);
    EXPECT_EQ(channelCount(0x3F), 6);
}

}  // namespace
