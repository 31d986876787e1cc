#pragma once
// The editor's colours, indexed by role the way the UI library indexes its style
// colours: a widget or page asks for `palette(Col::TextDim)` and never writes a
// colour of its own, so a change of look is one edit here. Each tone is written
// once below; roles that serve different purposes may share a tone. Colours are
// 0xAARRGGBB.
#include <array>
#include <cstddef>
#include <cstdint>

namespace lumo::ui {

enum class Col : std::uint8_t {
    // Text
    Text,          // values, names, anything read first
    TextDim,       // labels, captions, headings
    TextDisabled,  // disabled or switched-off values, note names
    TextHovered,   // an unselected choice under the pointer
    TextOnAccent,  // text over an accent fill
    Warning,       // a problem that does not stop anything: level 1 status, raised load, a refused name
    Alert,         // a problem that does: level 2 status, high load, the close and record marks, alert fills
    // Surfaces of the UI library's style
    Clear,
    PopupBg,
    PopupSolid,    // a popup over controls with text of their own: nothing of the page shows through
    Border,
    BorderLight,
    Frame,         // the fill of fields, pills and frames
    Title,
    Raised,        // a held or selected fill
    Hover,         // the style's hover of grabs and separators
    Button,        // an idle button or row
    ButtonHovered, // the same under the pointer
    TextSelectedBg,
    ModalDim,
    Background,    // the fill under the skin tiles, and the darkest ink
    // The accent and what is derived from it
    Accent,
    AccentLight,   // a highlighted accent line or handle
    AccentDark,    // a second, quieter accent line (loops, secondary curves, held keys)
    AccentFill,    // the area under an accent curve
    AccentTint,    // a faint accent band, a hovered key or drop zone
    OpenFill,      // the one open toggle of a row: lighter and ringed
    OpenRing,
    // Controls
    BorderActive,  // the outline of a focused or hovered-for-filter control
    HoverTint,     // a translucent hover over a segment or pill
    PillBorder,
    RowSelected,
    RowHovered,
    HandleIdle,
    HandleRing,    // the dark ring that sets a handle or dot off its curve
    Track,         // the unfilled track of a knob or fader
    Sunken,        // an unused cell
    // Plots
    Well,          // the translucent dark fill of plots, pads and flat panels
    GridMajor,
    GridMinor,
    GridLabel,
    Guide,         // a reference curve or line drawn under the live one
    Playhead,      // cursors, play heads and markers
    Shade,         // a dark band over part of a plot or a covered tile
    SecondCurve,   // a second curve beside the accent one
    // Modulation sources, by group
    ModLfo,
    ModEnvelope,
    ModEnvelopeFill,
    ModEnvelopeBand,
    ModMacro,
    ModExpression,
    ModRandom,
    // Motion lanes: base, light and dark of each of seven
    Lane1, Lane2, Lane3, Lane4, Lane5, Lane6, Lane7,
    Lane1Light, Lane2Light, Lane3Light, Lane4Light, Lane5Light, Lane6Light, Lane7Light,
    Lane1Dark, Lane2Dark, Lane3Dark, Lane4Dark, Lane5Dark, Lane6Dark, Lane7Dark,
    // Knob body
    KnobShadow,
    KnobBody,
    KnobBodyDark,
    KnobGrip,
    KnobRim,
    // Keys and wheels
    KeyWhite,
    KeyWhiteShade,
    KeyBlack,
    KeyBlackSheen,
    KeyShadow,
    ShadowEnd,     // the clear end of a shadow gradient
    KeyHighlight,  // notes the caller marks
    KeysLit,       // notes the keys panel lights
    WheelWell,
    WheelRidge,
    WheelShade,
    // Panels
    PanelTop,
    PanelBottom,   // what the top is mixed towards at the bottom
    PanelSheen,
    PanelRule,
    // Pages
    ScriptRowCurrent,
    ScriptRowHovered,
    DriverRing,
    // The script's code editor: its text roles beside Text, Accent (keywords,
    // the caret), TextDim (comments) and Alert (an unmatched bracket)
    CodeBackground,
    CodeDeclaration,
    CodeNumber,
    CodeString,
    CodePunctuation,
    CodeIdentifier,
    CodeKnownIdentifier, // built-in names, and the name heading a call tip
    CodeLine,            // the current line and a matching bracket's fill
    CodeErrorMark,       // what an error marker adds to the background
    CodeWarningMark,     // the same for a warning
    // Root painters and mixing
    FrameBand,
    FrameGlow,     // its alpha is set where it is painted
    White,
    Black,
    Count
};

namespace palette_detail {

constexpr std::uint32_t opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }
constexpr std::uint32_t tint(std::uint32_t alpha, std::uint32_t rgb) { return alpha << 24 | rgb; }

// The tones, each written once (0xRRGGBB).
inline constexpr std::uint32_t kCream = 0xF0EED8;
inline constexpr std::uint32_t kCreamShade = 0xD8D4B8;
inline constexpr std::uint32_t kSage = 0x8A8870;
inline constexpr std::uint32_t kOlive = 0x5D5F4A;
inline constexpr std::uint32_t kGridInk = 0x6F735A;
inline constexpr std::uint32_t kReed = 0xC8D8A8;
inline constexpr std::uint32_t kLime = 0x8DC63F;
inline constexpr std::uint32_t kLimeLight = 0xA4D165;
inline constexpr std::uint32_t kLimePale = 0xB5DC7A;
inline constexpr std::uint32_t kLimeMist = 0xC2DC98;
inline constexpr std::uint32_t kLeaf = 0x5A8A1A;
inline constexpr std::uint32_t kMoss = 0x3E5827;
inline constexpr std::uint32_t kFern = 0x3A5226;
inline constexpr std::uint32_t kButtonLit = 0x2F4121;
inline constexpr std::uint32_t kRowLit = 0x2D3D20;
inline constexpr std::uint32_t kEdge = 0x2A3520;
inline constexpr std::uint32_t kButtonInk = 0x25331A;
inline constexpr std::uint32_t kBark = 0x202C19;
inline constexpr std::uint32_t kForest = 0x1F2A15;
inline constexpr std::uint32_t kKnobDark = 0x1C2A14;
inline constexpr std::uint32_t kNight = 0x1A2214;
inline constexpr std::uint32_t kSunken = 0x151D0D;
inline constexpr std::uint32_t kDeep = 0x0E1208;
inline constexpr std::uint32_t kWell = 0x0D1108;
inline constexpr std::uint32_t kInk = 0x0A0D06;
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kRed = 0xC84830;
inline constexpr std::uint32_t kAmber = 0xD0A828;
inline constexpr std::uint32_t kGlow = 0xD8A251;
inline constexpr std::uint32_t kTeal = 0x5FB0A0;
inline constexpr std::uint32_t kBlue = 0x4A9EFF;
inline constexpr std::uint32_t kGreen = 0x4AFF7A;
inline constexpr std::uint32_t kOrange = 0xFF9A4A;
inline constexpr std::uint32_t kPink = 0xFF4A9E;
inline constexpr std::uint32_t kViolet = 0x9A7AFF;
inline constexpr std::uint32_t kSlate = 0x4A5F5D;
inline constexpr std::uint32_t kPine = 0x27583E;
inline constexpr std::uint32_t kPineDark = 0x21412F;
inline constexpr std::uint32_t kSky = 0x6AA6D8;
inline constexpr std::uint32_t kApricot = 0xE0955A;
inline constexpr std::uint32_t kLilac = 0xB08AD0;
inline constexpr std::uint32_t kMustard = 0xD8BC5A;
inline constexpr std::uint32_t kLichen = 0xB8C8A0;
inline constexpr std::uint32_t kThicket = 0x222D1B;
inline constexpr std::uint32_t kRust = 0xAE261C;
inline constexpr std::uint32_t kOchre = 0xB68614;

struct Entry {
    Col role;
    std::uint32_t argb;
};

// In the order of `Col`; the check below holds it there.
inline constexpr Entry kTable[] = {
    {Col::Text, opaque(kCream)},
    {Col::TextDim, opaque(kSage)},
    {Col::TextDisabled, opaque(kOlive)},
    {Col::TextHovered, tint(0xD9, kCream)},
    {Col::TextOnAccent, opaque(kDeep)},
    {Col::Warning, opaque(kAmber)},
    {Col::Alert, opaque(kRed)},

    {Col::Clear, tint(0x00, kBlack)},
    {Col::PopupBg, tint(0xF2, kForest)},
    {Col::PopupSolid, opaque(kForest)},
    {Col::Border, opaque(kEdge)},
    {Col::BorderLight, tint(0x80, kEdge)},
    {Col::Frame, opaque(kBark)},
    {Col::Title, opaque(kNight)},
    {Col::Raised, opaque(kMoss)},
    {Col::Hover, opaque(kLeaf)},
    {Col::Button, opaque(kButtonInk)},
    {Col::ButtonHovered, opaque(kButtonLit)},
    {Col::TextSelectedBg, tint(0x99, kLeaf)},
    {Col::ModalDim, tint(0x99, kBlack)},
    {Col::Background, opaque(kDeep)},

    {Col::Accent, opaque(kLime)},
    {Col::AccentLight, opaque(kLimeLight)},
    {Col::AccentDark, opaque(kLeaf)},
    {Col::AccentFill, tint(0x33, kLime)},
    {Col::AccentTint, tint(0x1F, kLime)},
    {Col::OpenFill, opaque(kLimePale)},
    {Col::OpenRing, opaque(kCream)},

    {Col::BorderActive, opaque(kLeaf)},
    {Col::HoverTint, tint(0x99, kButtonLit)},
    {Col::PillBorder, tint(0x8C, kLeaf)},
    {Col::RowSelected, tint(0x73, kRowLit)},
    {Col::RowHovered, tint(0x80, kButtonLit)},
    {Col::HandleIdle, opaque(kCream)},
    {Col::HandleRing, opaque(kDeep)},
    {Col::Track, tint(0x33, kReed)},
    {Col::Sunken, opaque(kSunken)},

    {Col::Well, tint(0xB3, kWell)},
    {Col::GridMajor, tint(0x40, kReed)},
    {Col::GridMinor, tint(0x1C, kReed)},
    {Col::GridLabel, opaque(kGridInk)},
    {Col::Guide, tint(0x66, kSage)},
    {Col::Playhead, opaque(kRed)},
    {Col::Shade, tint(0x99, kDeep)},
    {Col::SecondCurve, opaque(kTeal)},

    {Col::ModLfo, opaque(kBlue)},
    {Col::ModEnvelope, opaque(kGreen)},
    {Col::ModEnvelopeFill, tint(0x33, kGreen)},
    {Col::ModEnvelopeBand, tint(0x1F, kGreen)},
    {Col::ModMacro, opaque(kOrange)},
    {Col::ModExpression, opaque(kPink)},
    {Col::ModRandom, opaque(kViolet)},

    {Col::Lane1, opaque(kLime)},
    {Col::Lane2, opaque(kSky)},
    {Col::Lane3, opaque(kApricot)},
    {Col::Lane4, opaque(kLilac)},
    {Col::Lane5, opaque(kTeal)},
    {Col::Lane6, opaque(0xD87A8E)},
    {Col::Lane7, opaque(kMustard)},
    {Col::Lane1Light, opaque(kLimeLight)},
    {Col::Lane2Light, opaque(0x88B8E0)},
    {Col::Lane3Light, opaque(0xE6AA7B)},
    {Col::Lane4Light, opaque(0xC0A1D9)},
    {Col::Lane5Light, opaque(0x7FC0B3)},
    {Col::Lane6Light, opaque(0xE095A5)},
    {Col::Lane7Light, opaque(0xE0C97B)},
    {Col::Lane1Dark, opaque(kLeaf)},
    {Col::Lane2Dark, opaque(0x456C8C)},
    {Col::Lane3Dark, opaque(0x92613B)},
    {Col::Lane4Dark, opaque(0x725A87)},
    {Col::Lane5Dark, opaque(0x3E7268)},
    {Col::Lane6Dark, opaque(0x8C4F5C)},
    {Col::Lane7Dark, opaque(0x8C7A3B)},

    {Col::KnobShadow, tint(0x66, kBlack)},
    {Col::KnobBody, opaque(kFern)},
    {Col::KnobBodyDark, opaque(kKnobDark)},
    {Col::KnobGrip, opaque(kInk)},
    {Col::KnobRim, tint(0xB3, kInk)},

    {Col::KeyWhite, opaque(kCream)},
    {Col::KeyWhiteShade, opaque(kCreamShade)},
    {Col::KeyBlack, opaque(kNight)},
    {Col::KeyBlackSheen, opaque(kFern)},
    {Col::KeyShadow, tint(0x80, kDeep)},
    {Col::ShadowEnd, tint(0x00, kDeep)},
    {Col::KeyHighlight, tint(0x59, kLime)},
    {Col::KeysLit, opaque(kLimeMist)},
    {Col::WheelWell, opaque(kKnobDark)},
    {Col::WheelRidge, tint(0x99, kFern)},
    {Col::WheelShade, tint(0xB3, kDeep)},

    {Col::PanelTop, tint(0xCC, kKnobDark)},
    {Col::PanelBottom, tint(0xCC, kBlack)},
    {Col::PanelSheen, tint(0x0A, kWhite)},
    {Col::PanelRule, tint(0x59, kEdge)},

    {Col::ScriptRowCurrent, opaque(kPine)},
    {Col::ScriptRowHovered, opaque(kPineDark)},
    {Col::DriverRing, opaque(kSlate)},

    {Col::CodeBackground, opaque(kNight)},
    {Col::CodeDeclaration, opaque(kLilac)},
    {Col::CodeNumber, opaque(kApricot)},
    {Col::CodeString, opaque(kTeal)},
    {Col::CodePunctuation, opaque(kLichen)},
    {Col::CodeIdentifier, opaque(kSky)},
    {Col::CodeKnownIdentifier, opaque(kMustard)},
    {Col::CodeLine, opaque(kThicket)},
    {Col::CodeErrorMark, opaque(kRust)},
    {Col::CodeWarningMark, opaque(kOchre)},

    {Col::FrameBand, opaque(kBlack)},
    {Col::FrameGlow, tint(0x00, kGlow)},
    {Col::White, opaque(kWhite)},
    {Col::Black, opaque(kBlack)},
};

constexpr bool inOrder() {
    if (std::size(kTable) != static_cast<std::size_t>(Col::Count)) return false;
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<std::size_t>(kTable[i].role) != i) return false;
    return true;
}
static_assert(inOrder(), "the palette lists every role once, in the order of Col");

} // namespace palette_detail

// The colour of a role, 0xAARRGGBB.
constexpr std::uint32_t palette(Col role) { return palette_detail::kTable[static_cast<std::size_t>(role)].argb; }

// The colour of a role with its alpha replaced (0..255).
constexpr std::uint32_t palette(Col role, std::uint32_t alpha) {
    return (palette(role) & 0x00FFFFFFu) | (alpha << 24);
}

} // namespace lumo::ui
