/*
 * Lets the plug-in and a VST3 host call each other through vtables and exchange records of fixed
 * layout. A host starts at the factory, which lists the classes and creates them by id; from there
 * queryInterface leads from one interface of an object to another. The component side deals with
 * buses, state and audio blocks, the controller side with parameters and the view. A caller
 * reaches a virtual function by its slot, so the declared order of functions, and of fields in the
 * records, is part of the contract and must not change.
 */
#pragma once
// The VST3 binary interface as this plug-in speaks it: the COM-style base
// interface, interface ids, the plug-in factory with its class records, the
// component, audio processor and edit controller, events, parameter changes,
// streams and the plug-in view. Declared here from the published ABI facts (no
// header of the standard is included). Interfaces are C++ classes with pure
// virtual functions and no virtual destructor, whose vtables match the COM
// layout the ABI defines on g++ (Linux) and mingw (Windows) alike; every record
// the host and plug-in exchange is pinned below with static_assert.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define ORVANTA_VST3_EXPORT __declspec(dllexport)
#define ORVANTA_VST3_COM 1  // ids use the COM byte order, results are HRESULTs
#else
#define ORVANTA_VST3_EXPORT __attribute__((visibility("default")))
#define ORVANTA_VST3_COM 0
#endif

namespace orvanta::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using FIDString = const char8*;
using TUID = char[16];
using String128 = TChar[128];

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;

// --- results ----------------------------------------------------------------------

#if ORVANTA_VST3_COM
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
// The codes that report an error have the top bit set and turn negative as tresult: 0x80004002
// becomes -2147467262. kResultFalse is positive, so a test for a negative result does not catch
// it; compare with kResultOk instead.
inline constexpr tresult kResultOk = 0;
// The same value as kResultOk, so a switch cannot have a case for both.
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// This set agrees with the COM one only on kResultOk, kResultTrue and kResultFalse. Code shared by
// both platforms has to use the names, as kInvalidArgument is 2 here and 0x80070057 there.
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

// --- interface ids ------------------------------------------------------------------

// An id is written as four 32-bit words. On Windows its bytes follow the COM
// GUID layout (first word and the two halves of the second little-endian, the
// rest big-endian); elsewhere all four words are stored big-endian.
struct Uid {
    // A function cannot return an array, so the bytes are wrapped in a struct. Their type is that
    // of TUID, which lets bytes be passed wherever a const TUID is wanted.
    char bytes[16];
};

// Being constexpr, it builds the ids at compile time, which is what allows the static_asserts
// below to check the byte order.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid u{};
    // The value is cut to one byte before it becomes char. Where char is signed, 0xE8 ends up as
    // -24, which is why the asserts below cast their constants to char before comparing.
    const auto b = [](uint32 v, int shift) { return static_cast<char>(static_cast<uint8>((v >> shift) & 0xFFu)); };
#if ORVANTA_VST3_COM
    // For kComponentIid the word 0xE831FF31 is stored as 31 FF 31 E8. The second word, 0xF2D54301,
    // is swapped within each 16-bit half and gives D5 F2 01 43.
    u.bytes[0] = b(l1, 0);
    u.bytes[1] = b(l1, 8);
    u.bytes[2] = b(l1, 16);
    u.bytes[3] = b(l1, 24);
    u.bytes[4] = b(l2, 16);
    u.bytes[5] = b(l2, 24);
    u.bytes[6] = b(l2, 0);
    u.bytes[7] = b(l2, 8);
#else
    // Here the same two words of kComponentIid are stored as they read: E8 31 FF 31, then F2 D5 43
    // 01.
    u.bytes[0] = b(l1, 24);
    u.bytes[1] = b(l1, 16);
    u.bytes[2] = b(l1, 8);
    u.bytes[3] = b(l1, 0);
    u.bytes[4] = b(l2, 24);
    u.bytes[5] = b(l2, 16);
    u.bytes[6] = b(l2, 8);
    u.bytes[7] = b(l2, 0);
#endif
    // The last two words do not depend on the platform: 0x928EBBEE is 92 8E BB EE in both layouts.
    u.bytes[8] = b(l3, 24);
    u.bytes[9] = b(l3, 16);
    u.bytes[10] = b(l3, 8);
    u.bytes[11] = b(l3, 0);
    u.bytes[12] = b(l4, 24);
    u.bytes[13] = b(l4, 16);
    u.bytes[14] = b(l4, 8);
    u.bytes[15] = b(l4, 0);
    return u;
}

// Takes void* so that both a TUID and an id passed as FIDString fit. A non-null pointer must lead
// to 16 readable bytes. The compare is by memory, not as text, because ids may contain zero bytes;
// kFUnknownIid begins with eight of them. A null pointer matches nothing.
inline bool sameUid(const void* a, const Uid& b) { return a != nullptr && std::memcmp(a, b.bytes, 16) == 0; }

// The id of COM's IUnknown. Its first two words are zero, so its bytes are the same in both
// layouts.
inline constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// These words have to equal the ones the other side was built with. A wrong digit still compiles,
// but the interface is then not found by queryInterface.
inline constexpr Uid kPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid kPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid kPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E05, 0x8F1C6B4E, 0x5D8D3FB0);
inline constexpr Uid kComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid kComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid kConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kHostApplicationIid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid kBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid kEventListIid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid kParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid kParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid kPlugViewIid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid kPlugFrameIid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid kPlugViewContentScaleSupportIid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
inline constexpr Uid kMidiMappingIid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid kMessageIid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid kAttributeListIid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid kComponentHandler2Iid = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
// The host's run loop on Linux, and the timer handler it calls there.
inline constexpr Uid kRunLoopIid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid kTimerHandlerIid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Uid kEventHandlerIid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

#if ORVANTA_VST3_COM
static_assert(kFUnknownIid.bytes[8] == static_cast<char>(0xC0) && kFUnknownIid.bytes[15] == 0x46);
// Byte 0 must be the lowest byte of the first word and byte 4 the low byte of the second word's
// upper half, so a big-endian store fails the build here.
static_assert(kComponentIid.bytes[0] == 0x31 && kComponentIid.bytes[3] == static_cast<char>(0xE8) &&
              kComponentIid.bytes[4] == static_cast<char>(0xD5) && kComponentIid.bytes[6] == 0x01);
#else
static_assert(kComponentIid.bytes[0] == static_cast<char>(0xE8) && kComponentIid.bytes[4] == static_cast<char>(0xF2) &&
              kComponentIid.bytes[15] == 0x02);
#endif

// --- the base interface ---------------------------------------------------------------

class FUnknown {
public:
    // On success the object stores a pointer in obj with a reference added, which the caller has
    // to release. An object with several interface bases must cast itself to the requested one
    // before storing it, because each base has its own vtable pointer and the void** carries no
    // type.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    // An interface pointer must not be deleted, as there is no virtual destructor to reach the
    // real class. The object deletes itself from its own class when the count falls to zero.
    virtual uint32 release() = 0;
};
// An object of this type is just a vtable pointer, and a data member would break this. An added
// virtual function keeps the size, so the slot order has to be watched by hand.
static_assert(sizeof(FUnknown) == sizeof(void*));

// The two functions follow the three of FUnknown as slots 3 and 4, counted from 0, so the
// functions of a class derived from this one begin at slot 5.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

// --- factory --------------------------------------------------------------------------

struct PFactoryInfo {
    // The bits are not consecutive: the value 4 is left out between kLicenseCheck and
    // kComponentNonDiscardable.
    enum { kNoFlags = 0, kClassesDiscardable = 1 << 0, kLicenseCheck = 1 << 1, kComponentNonDiscardable = 1 << 3,
           kUnicode = 1 << 4 };
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };
    // Text in these fixed fields needs room for its terminating zero, so a 64-byte field takes at
    // most 63 characters.
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};
// 64 + 256 + 128 bytes of text put flags at 448, and its four bytes make 452.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);

// The largest int32, used as a cardinality to say that the class may be created any number of
// times.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    enum { kCategorySize = 32, kNameSize = 64 };
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};
// 16 bytes of id, 4 of cardinality and 32 of category put name at 52; its 64 bytes end the record
// at 116.
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52);

// The first 116 bytes are laid out exactly as in PClassInfo, and the added fields follow them.
struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, sdkVersion) == 376);

// Only name, vendor and the two versions are 16-bit text; category and subCategories stay 8-bit.
// From name on the offsets part from PClassInfo2: name takes 128 bytes instead of 64, which moves
// classFlags from 116 to 180.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, sdkVersion) == 568);

// The host asks for the number of classes, reads the record of each index below it, and creates
// objects by the cid found there. The cid in a record and the one that createInstance accepts must
// therefore be the same bytes.
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both ids are typed as strings but carry 16 raw bytes without a terminator, so they are
    // compared with sameUid and never with string functions. As with queryInterface, the caller
    // owns one reference to the object it receives.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Each factory version extends the one before, so one object with one vtable can answer all three
// factory ids: getClassInfo2 is slot 7, and the two functions of IPluginFactory3 are slots 8 and
// 9.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

// Hosts match the category by its text, so spelling and case matter. The longer of the two names
// has 26 characters and fits the 32-byte category field with its zero.
inline constexpr char kAudioModuleClass[] = "Audio Module Class";
inline constexpr char kComponentControllerClass[] = "Component Controller Class";

// --- streams ----------------------------------------------------------------------------

class IBStream : public FUnknown {
public:
    enum { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // The count is an int32, so data of 2 GiB or more needs several calls. A call may move fewer
    // bytes than asked, so the caller goes by numBytesRead.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    // The buffer is not const although it is only read from, so writing const data takes a
    // const_cast.
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

// --- host context ---------------------------------------------------------------------------

class IHostApplication : public FUnknown {
public:
    // As a parameter String128 is a plain pointer, and sizeof gives the size of a pointer. The
    // callee has to keep to 128 characters, terminator included, by itself.
    virtual tresult getName(String128 name) = 0;
    // The ids are not const here, so the bytes of a constant Uid must be copied into a TUID, or
    // cast, before the call. This is how a plug-in obtains an IMessage to send.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// --- messages between component and controller ---------------------------------------------

class IAttributeList : public FUnknown {
public:
    using AttrID = const char8*;
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: a String128 buffer is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Hands out a pointer instead of filling a buffer, so bytes that are needed after the message
    // is gone have to be copied.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

// The host connects component and controller (directly or through proxies of
// its own) and each side sends the other messages through it.
class IConnectionPoint : public FUnknown {
public:
    // As other may be a proxy, it must not be cast to the plug-in's own class; whatever the two
    // sides share has to go through notify.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};

// --- component ------------------------------------------------------------------------------

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
// The interfaces pass these values as plain int32 aliases, so the compiler does not keep out a
// number that is not in the enum. An implementation has to check what it is given.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1u << 0 };

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
// Three int32 fields put name at 12, and its 128 two-byte characters put busType at 268.
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};
static_assert(sizeof(RoutingInfo) == 12);

class IComponent : public IPluginBase {
public:
    // Writes 16 bytes into the caller's array: the class id under which the factory creates the
    // controller.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    // Buses are counted separately for each pair of type and direction, and the index taken by
    // getBusInfo and activateBus runs from 0 within that pair.
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // TBool is an 8-bit integer, not bool, so test it for non-zero rather than for equality with
    // 1.
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// --- events ----------------------------------------------------------------------------------

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;    // cents
    float velocity;  // 0..1
    int32 length;
    int32 noteId;    // -1 when the host gives none
};
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, noteId) == 16);

// The fields are not in the order of NoteOnEvent: offset 4 holds velocity here and tuning there,
// and noteId is at 8 instead of 16. Reading one through the other gives wrong values without any
// error.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, noteId) == 8);

struct DataEvent {
    uint32 size;
    uint32 type;
    // Copying an Event copies this pointer and not the bytes behind it, so data kept for later
    // needs its own copy.
    const uint8* bytes;
};
// Two 4-byte numbers and an 8-byte pointer: this holds on 64-bit builds only.
static_assert(sizeof(DataEvent) == 16);

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12);

struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};
static_assert(sizeof(NoteExpressionValueEvent) == 16);

struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
// Twelve bytes, four of padding, then the pointer at 16. This is the largest member of the union
// in Event and sets its size to 24.
static_assert(sizeof(NoteExpressionTextEvent) == 24);

struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        // This type, kScaleEvent and kLegacyMIDICCOutEvent have no member in the union below, so a
        // reader has to pass over them without touching it.
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };
    int32 busIndex;
    // Counted in samples from the start of the current block, not from the start of the project.
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // The type field alone tells which member is filled in, so check it before reading any of
    // them.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
    };
};
// The type field ends at 20, but the union holds doubles and pointers and so starts at the next
// multiple of 8, which is 24.
static_assert(sizeof(Event) == 48 && offsetof(Event, ppqPosition) == 8 && offsetof(Event, type) == 18 &&
              offsetof(Event, noteOn) == 24);

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    // Fills a record that the caller provides; its contents count only if the call returns
    // kResultOk.
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

// --- parameter changes ----------------------------------------------------------------------------

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // Each point pairs a sample offset in the block with a normalized value, so one queue can
    // describe a curve of its parameter within a single block.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    // Returns a pointer and no result code, so null is the only sign of failure and has to be
    // checked for.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

// --- audio processing --------------------------------------------------------------------------------

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// Each speaker is one bit, so the number of set bits is the number of channels: kStereo is 3, with
// two bits set. The shifts are done in 32 bits, and a speaker at bit 32 or above would need a
// 64-bit one.
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // An upper limit for numSamples in the blocks that follow, which lets a processor size its
    // buffers before processing starts.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, the lowest for channel 0: a stereo bus with both channels silent has
    // the value 3.
    uint64 silenceFlags;
    // Both members share the same eight bytes. Which one to read follows from symbolicSampleSize:
    // channelBuffers32 for kSample32, channelBuffers64 for kSample64.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    // A field with a Valid bit may be read only while that bit is set in state. With state 0x402,
    // which is kPlaying and kTempoValid, tempo can be used but projectTimeMusic cannot. The fields
    // sampleRate and projectTimeSamples have no such bit.
    enum StatesAndFlags : uint32 {
        kPlaying = 1u << 1,
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
// The last field ends at 108, and the 8-byte alignment of the doubles rounds the size up to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, frameRate) == 96 && offsetof(ProcessContext, samplesToNextClock) == 104);

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when a host only wants to deliver parameter changes, so nothing may divide by it or
    // assume a first sample.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // The host may leave this null, as it may the change and event lists above, so each pointer
    // needs a check before use.
    ProcessContext* processContext;
};
// Five int32 fields take 20 bytes and are padded to 24, then seven pointers of 8 bytes make 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, processContext) == 72);

inline constexpr uint32 kNoTail = 0;

class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // The answer is a tresult in which yes is 0, so using it directly as a condition turns it
    // around; compare with kResultTrue.
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    // The host calls this while the component is inactive, then setActive and setProcessing, and
    // only then process, so memory for the blocks can be allocated before audio runs.
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // Runs on the host's audio thread in real-time use, so it should neither wait for locks nor
    // allocate memory.
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

// --- edit controller -----------------------------------------------------------------------------

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps between states, not of states: 0 means continuous, 1 a switch, and 3
    // gives the four normalized values 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
// Three texts of 256 bytes after the 4-byte id put stepCount at 772, so the double falls on 776
// without padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, flags) == 788);

inline constexpr UnitID kRootUnitId = 0;

// Several reasons go into one restartComponent call by combining the bits: kParamValuesChanged
// with kParamTitlesChanged is 20.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

class IComponentHandler : public FUnknown {
public:
    // A gesture is one beginEdit, any number of performEdit calls and one endEdit, all with the
    // same id. A missing endEdit leaves the host believing that the control is still held.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

// What a handler that offers it adds: the project's changed mark, and
// editing that groups several parameters.
class IComponentHandler2 : public FUnknown {
public:
    // This interface does not extend IComponentHandler, so it is obtained through queryInterface
    // with kComponentHandler2Iid. A handler that does not offer it is normal.
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
};
static_assert(sizeof(IComponentHandler2) == sizeof(void*));

// The host's run loop (Linux hosts offer it): file descriptors and timers
// whose handlers the host calls on its main thread.
using TimerInterval = uint64;
using FileDescriptor = int;
class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;
};
class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
};
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    // The host goes on calling the handler until unregisterTimer, so a handler must be
    // unregistered before it is destroyed. Intervals are whole milliseconds: 60 frames a second
    // come to 16 or 17.
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};
static_assert(sizeof(ITimerHandler) == sizeof(void*) && sizeof(IRunLoop) == sizeof(void*));
static_assert(sizeof(TimerInterval) == 8 && sizeof(FileDescriptor) == 4);

// Holds edges, not a size: the width is right - left and the height bottom - top. An editor of
// 1200 x 860 at the origin has right 1200 and bottom 860.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};
static_assert(sizeof(ViewRect) == 16);

// The host passes its own copy of such a name, so compare the characters and not the pointers.
inline constexpr char kPlatformTypeHWND[] = "HWND";
inline constexpr char kEditorViewName[] = "editor";

// Declared ahead because IPlugView and IPlugFrame each name the other in a parameter.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // The parent is an untyped pointer whose meaning comes from type; with kPlatformTypeHWND it is
    // the host's window handle. Each successful call is matched by removed, after which the parent
    // must no longer be used.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // The rectangle goes both ways: the view may replace the proposed size with the nearest one it
    // can take.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    // The host may call the view's onSize before this returns, so the view's own state has to be
    // consistent before it asks.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    // At a factor of 1.5 an editor designed as 1200 x 860 needs 1800 x 1290 pixels.
    virtual tresult setContentScaleFactor(float factor) = 0;
};

// MIDI controller numbers as hosts ask for them: 0..127 are the CCs, then
// channel aftertouch and pitch bend.
using CtrlNumber = int16;
inline constexpr CtrlNumber kCtrlAfterTouch = 128;
inline constexpr CtrlNumber kCtrlPitchBend = 129;
// A count and not a controller: valid numbers run from 0 to 129, so a table of this size has a
// place for each.
inline constexpr CtrlNumber kCountCtrlNumber = 130;

class IMidiMapping : public FUnknown {
public:
    // The id is meaningful only when the result is kResultTrue; a controller without a parameter
    // is answered with kResultFalse.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
};

class IEditController : public IPluginBase {
public:
    // Receives the bytes that the component's getState wrote, so the controller must be able to
    // parse the component's format and bring its parameter values in line with it.
    virtual tresult setComponentState(IBStream* state) = 0;
    // IComponent declares setState and getState with the same signatures. In a class derived from
    // both interfaces one override would serve both, and the two states could not be told apart.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    // Must be the inverse of plainParamToNormalized, or values drift when a host converts them
    // back and forth.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The returned view carries a reference that the caller releases. Null is the answer to a name
    // the controller has no view for.
    virtual IPlugView* createView(FIDString name) = 0;
};

// --- module entry points ---------------------------------------------------------------------------

using GetPluginFactoryProc = IPluginFactory* (*)();
#if defined(_WIN32)
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();
#else
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();
#endif

} // namespace orvanta::vst3
