// Renders a test view in an embedded window inside a top-level window, writes
// what it drew as a PNG, and checks the picture: the background tiles are the
// skin image, and the text rows in both font families are drawn.
//
// Usage: orvanta_ui_screenshot <output.png>. Exit status 0 when the picture
// passes, 1 when it does not, 2 when it could not be made.
// With --gallery <output.png> it pictures the gallery of value widgets and plots
// instead, for people to look at. Every such picture must show a few words
// of its own (picture_words.h): drawn as text, and in the picture. --header pictures
// the header bar with its main menu open, --settings the settings window.
// --editor pictures the instrument editor at its design size over a live
// instrument with a routing on the cutoff.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <stb_image.h>

#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/core/view.h"
#include "ui/text/text.h"
#include "ui/theme/contrast.h"
#include "ui/theme/embedded.h"
#include "ui/theme/skin.h"
#include "ui/theme/palette.h"
#include "ui/widgets/layout.h"
#include "ui/win32/embedded_window.h"
#include "ui/win32/renderer.h"
#include "ui/win32/screenshot.h"
#include "../gallery_fixture.h"
#include "../header_gallery_fixture.h"
#include "host_window.h"
#include "message_pump.h"
#include "picture_words.h"
#include "code_editor/code_editor.h"
#include "code_editor/gallery_view.h"
#include "code_editor/text_editor.h"
#include "../../editor/editor_rig.h"
#include "plugin/core/audition/phrase_player.h"
#include "engine/param_table.h"
#include "editor/simple/simple_view.h"
#include "editor/pages/script_page.h"


namespace {

using namespace lumo::ui;

constexpr int kWidth = 912;  // 12 tiles
constexpr int kHeight = 608; // 8 tiles

struct Row {
    float y;      // logical px below the content's top
    TextKind kind;
    const char* text;
};
// Rows of text in the two families; the lower part of the window stays bare
// background for the tile check.
constexpr Row kRows[] = {
    {0, 4, "Orvanta test view"},
    {34, 3, "Inter bold, upper case"},
    {56, 2, "Inter 12 px: The quick brown fox jumps over the lazy dog 0123456789"},
    {76, 1, "Inter 11 px: Filter & Amp, Oscillators, Modulation"},
    {100, 5, "JetBrains Mono 12 px: osc1_wt_pos = 0.25; -- mono"},
    {120, 7, "JetBrains Mono bold: function note(key, vel)"},
    {142, 8, "MONO 20 PX 0O1lI"},
};
constexpr float kTextBottom = 20.0f + 142.0f + 28.0f;

// Width probes right of the rows: in JetBrains Mono ten narrow letters take the
// room of ten wide ones, in Inter they do not. Placed at x = 20 + kProbeX.
constexpr float kProbeX = 500.0f;
constexpr Row kProbes[] = {
    {56, 2, "iiiiiiiiii"},
    {76, 2, "MMMMMMMMMM"},
    {100, 5, "iiiiiiiiii"},
    {120, 5, "MMMMMMMMMM"},
};

class TestView final : public View {
public:
    void draw(const FrameInfo& frame) override {
        ImDrawList* list = ImGui::GetWindowDrawList();
        for (const Row& r : kRows)
            drawText(list, ImVec2(frame.content.x, frame.content.y + r.y * frame.scale), r.text, r.kind, palette(Col::Text));
        for (const Row& r : kProbes)
            drawText(list, ImVec2(frame.content.x + kProbeX * frame.scale, frame.content.y + r.y * frame.scale), r.text,
                     r.kind, palette(Col::Text));
    }
};

std::vector<unsigned char> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

bool decode(const std::vector<unsigned char>& png, Image& out) {
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &out.width, &out.height,
                                            &channels, 3);
    if (pixels == nullptr) return false;
    out.rgb.assign(pixels, pixels + static_cast<std::size_t>(out.width) * out.height * 3);
    stbi_image_free(pixels);
    return true;
}

HWND makeHost(int width = kWidth, int height = kHeight) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvantaScreenshotHost";
    RegisterClassExW(&wc);
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"Orvanta", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (host != nullptr) ShowWindow(host, SW_SHOW);
    return host;
}

// Every whole tile below the text must be the skin image: mean absolute
// difference per channel within a few levels (sampling at texel centres gives
// the texels themselves).
bool checkTiles(const Image& shot, const Image& skin) {
    bool ok = true;
    int checked = 0;
    for (int ty = 0; (ty + 1) * kSkinTile <= shot.height; ++ty) {
        if (ty * kSkinTile < static_cast<int>(kTextBottom)) continue;
        for (int tx = 0; (tx + 1) * kSkinTile <= shot.width; ++tx) {
            double diff = 0.0, mean = 0.0, meanSq = 0.0;
            for (int y = 0; y < kSkinTile; ++y)
                for (int x = 0; x < kSkinTile; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int p = shot.at(tx * kSkinTile + x, ty * kSkinTile + y)[c];
                        diff += std::abs(p - skin.at(x, y)[c]);
                        mean += p;
                        meanSq += static_cast<double>(p) * p;
                    }
            const double n = 3.0 * kSkinTile * kSkinTile;
            diff /= n;
            mean /= n;
            const double deviation = std::sqrt(std::max(meanSq / n - mean * mean, 0.0));
            ++checked;
            if (diff > 3.0 || deviation < 1.0) {
                std::fprintf(stderr, "tile (%d, %d): mean difference %.2f from the skin, deviation %.2f\n", tx, ty,
                             diff, deviation);
                ok = false;
            }
        }
    }
    if (checked == 0) {
        std::fputs("no whole tile below the text\n", stderr);
        return false;
    }
    return ok;
}

// Each text row has pixels well above the background (at most about 60 per
// channel) where its glyphs are; small anti-aliased text reaches the full text
// colour only in places.
bool checkText(const Image& shot) {
    bool ok = true;
    for (const Row& r : kRows) {
        const int top = static_cast<int>(20.0f + r.y);
        const int bottom = std::min(top + static_cast<int>(textStyle(r.kind).size) + 4, shot.height);
        int bright = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 20; x < 20 + static_cast<int>(kProbeX); ++x) {
                const std::uint8_t* p = shot.at(x, y);
                if (p[0] > 140 && p[1] > 140 && p[2] > 120) ++bright;
            }
        std::printf("text row \"%s\": %d bright pixels\n", r.text, bright);
        if (bright < 60) ok = false;
    }
    return ok;
}

// The ink's width of a probe row: first to last column with a pixel well above
// the background.
int inkWidth(const Image& shot, const Row& r) {
    const int top = static_cast<int>(20.0f + r.y);
    const int bottom = std::min(top + static_cast<int>(textStyle(r.kind).size) + 4, shot.height);
    int first = -1, last = -1;
    for (int x = 20 + static_cast<int>(kProbeX); x < shot.width; ++x)
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* p = shot.at(x, y);
            if (p[0] > 110 && p[1] > 110) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

bool checkFamilies(const Image& shot) {
    const int interNarrow = inkWidth(shot, kProbes[0]), interWide = inkWidth(shot, kProbes[1]);
    const int monoNarrow = inkWidth(shot, kProbes[2]), monoWide = inkWidth(shot, kProbes[3]);
    std::printf("ten i / ten M: Inter %d / %d px, JetBrains Mono %d / %d px\n", interNarrow, interWide, monoNarrow,
                monoWide);
    // Mono: the same advance, the ink differing only by the letters' side
    // bearings. Inter: wide letters take several times the room.
    const bool mono = monoNarrow > 40 && std::abs(monoWide - monoNarrow) <= 8;
    const bool proportional = interNarrow > 5 && interWide > 2 * interNarrow;
    return mono && proportional;
}

} // namespace

// Six columns of 150 px cells 12 px apart, in rows, inside the 20 px root margin.
constexpr int kGalleryRows = lumo::ui::test::GalleryView::kRows;
constexpr int kGalleryWidth = 40 + 6 * 150 + 5 * 12;
constexpr int kGalleryHeight = 40 + kGalleryRows * 150 + (kGalleryRows - 1) * 12;

// Shows a view in an embedded window of the given size for a while, writes its
// picture and reads it back. Each of the words in `shows` must be drawn as
// text and show in the picture. Returns 0 when the picture is there and shows
// them, 1 when it does not show them, 2 when it could not be made.
int picture(View& shown, int width, int height, const char* path, Image& picture,
            const std::vector<std::string>& shows = {}, float scale = 1.0f) {
    HWND host = makeHost(width, height);
    if (host == nullptr) {
        std::fputs("no host window\n", stderr);
        return 2;
    }
    // Counts the frames drawn, so a slow machine shows the same states.
    struct CountedView final : View {
        View& inner;
        int frames = 0;
        explicit CountedView(View& v) : inner(v) {}
        void draw(const lumo::ui::FrameInfo& frame) override {
            inner.draw(frame);
            ++frames;
        }
    } view(shown);
    lumo::ui::win32::Screenshot shot;
    std::vector<lumo::ui::test::DrawnWord> words;
    {
        lumo::ui::win32::EmbeddedWindow window(&view, ViewOptions{});
        window.setScale(scale);
        if (!window.attach(host)) {
            std::fputs("the embedded window did not attach\n", stderr);
            return 2;
        }
        // The spectrum's peaks, the trace's history and the steps views take
        // on given frames fill in over a few frames.
        constexpr int kFrames = 24;
        if (!lumo::ui::test::pumpUntil([&] { return view.frames >= kFrames; })) {
            std::fprintf(stderr, "only %d frames were drawn\n", view.frames);
            return 2;
        }
        if (!window.renderer().capture(view, false, shot)) {
            std::fputs("the frame could not be captured\n", stderr);
            return 2;
        }
        words = lumo::ui::test::findDrawnWords(*window.renderer().context(), shows);
    }
    DestroyWindow(host);
    if (!lumo::ui::win32::writePng(path, shot)) {
        std::fprintf(stderr, "could not write %s\n", path);
        return 2;
    }
    if (!decode(readFile(path), picture)) {
        std::fprintf(stderr, "could not read back %s\n", path);
        return 2;
    }
    std::printf("%s: %d x %d\n", path, picture.width, picture.height);
    return lumo::ui::test::wordsShow(words, picture.rgb.data(), picture.width, picture.height, 3, path) ? 0 : 1;
}

int gallery(const char* path) {
    lumo::ui::test::GalleryView view;
    Image shot;
    if (const int failed = picture(view, kGalleryWidth, kGalleryHeight, path, shot, {"Knob stepped", "Spectrum", "Glass Pad"}))
        return failed;
    const std::size_t cells = view.cells().size();
    if (shot.width != kGalleryWidth || shot.height != kGalleryHeight ||
        cells != lumo::ui::test::GalleryView::kCellCount) {
        std::fprintf(stderr, "gallery is %d x %d with %zu cells\n", shot.width, shot.height, cells);
        return 1;
    }
    return 0;
}

// The code editor with a coloured script, a selection, two carets and an error marker.
int codeEditor(const char* path) {
    lumo::ui::CodeEditorGalleryView view;
    Image shot;
    if (const int failed = picture(view, 760, 520, path, shot, {"scale_quantize(pitch)", "velocity * 0.5"})) return failed;
    // Text was drawn: some pixels are far brighter than the editor's dark background.
    std::size_t bright = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
        if (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2] > 300) ++bright;
    if (bright < 500) {
        std::fprintf(stderr, "the code editor shows almost no text (%zu bright pixels)\n", bright);
        return 1;
    }
    return 0;
}

// Some pixels far brighter than the dark background: text was drawn.
bool showsText(const Image& shot, std::size_t atLeast, const char* what) {
    std::size_t bright = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
        if (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2] > 300) ++bright;
    if (bright >= atLeast) return true;
    std::fprintf(stderr, "the %s shows almost no text (%zu bright pixels)\n", what, bright);
    return false;
}

// The header bar with its menu open above a narrow header and a transport.
int headerBar(const char* path) {
    lumo::ui::test::HeaderGalleryView view(true);
    Image shot;
    if (const int failed = picture(view, kWidth, kHeight, path, shot,
                                   {"Loaded Glass Pad from the factory bank", "Save As...", "Keyboard shortcuts"}))
        return failed;
    return showsText(shot, 1500, "header") ? 0 : 1;
}

int settings(const char* path) {
    lumo::ui::test::SettingsGalleryView view;
    Image shot;
    if (const int failed = picture(view, kWidth, kHeight, path, shot, {"Settings", "Audio & MIDI", "Sample rate"}))
        return failed;
    if (!view.last.open) {
        std::fputs("the settings window is not open\n", stderr);
        return 1;
    }
    return showsText(shot, 800, "settings window") ? 0 : 1;
}

// The whole editor at the plug-in's design size, 1200 x 860.
int editorView(const char* path) {
    editortest::Instrument instrument;
    instrument.session.tracked().addModulation(0, 30, 0.4f, 0); // an LFO on the cutoff
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.setSourcesShown(true);
    Image shot;
    if (const int failed = picture(view, 1200, 860, path, shot, {"Morph", "Macros", "Filter 1", "Series"}))
        return failed;
    if (shot.width != 1200 || shot.height != 860) {
        std::fprintf(stderr, "the editor is %d x %d\n", shot.width, shot.height);
        return 1;
    }
    // The header, the page tabs and the titles of the pages still to come.
    return showsText(shot, 800, "editor") ? 0 : 1;
}

// The movement editor open for the cutoff (a drawn swell and two routings)
// over the editor with the sources tray shown.
int movementEditor(const char* path) {
    editortest::Instrument instrument;
    instrument.session.tracked().addModulation(0, 30, 0.4f, 0);  // LFO1 on the cutoff
    instrument.session.tracked().addModulation(10, 30, -0.3f, 0); // the mod wheel, down
    instrument.session.tracked().setModulationLag(1, 120.0f);
    instrument.session.tracked().drawKnobMotion(lumo::editor::makeSwellMotion(30, 0.6f));
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.setSourcesShown(true);
    view.movement().request(30, Rect{60.0f, 160.0f, 56.0f, 56.0f});
    Image shot;
    if (const int failed =
            picture(view, 1200, 860, path, shot, {"Movement: filter cutoff", "Add movement", "Remove motion"}))
        return failed;
    if (!view.movement().isOpen()) {
        std::fputs("the movement editor is not open\n", stderr);
        return 1;
    }
    return showsText(shot, 1500, "movement editor") ? 0 : 1;
}

// The Oscillators page of a factory sound at the design size, with the noise
// generator and a scanned table playing on oscillator 1.
int oscillatorsPage(const char* path) {
    editortest::Instrument instrument;
    instrument.session.newPatch();
    instrument.session.tracked().chooseWavetable(0, "factory:ppg_digital");
    instrument.store.setQuietly(lumo::instrument::ParamRow::osc1_wt_pos, 0.35f);
    instrument.store.setQuietly(lumo::instrument::ParamRow::noise_level, 0.45f);
    instrument.store.setQuietly(lumo::instrument::ParamRow::sub_level, 0.3f);
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.context().page = lumo::editor::kOscillatorsPage;
    Image shot;
    if (const int failed = picture(view, 1200, 860, path, shot, {"Wavetable", "PPG Digital", "Noise"})) return failed;
    return showsText(shot, 1500, "oscillators page") ? 0 : 1;
}

// The top bar of the editor over the factory presets, once with the preset
// browser open (at the path), once with the save dialog ("_save" added) and
// once with About and its third-party notices ("_about").
int editorTopBar(const char* path) {
    lumo::instrument::ParamStore store;
    lumo::instrument::LiveEngine engine(store);
    engine.prepare(48000.0, 256);
    lumo::instrument::PhrasePlayer phrases(engine);
    lumo::instrument::PresetSession session(lumo::instrument::buildPresetLibrary({}), store, engine.edits(), {});
    session.setPhrasePlayer(&phrases);
    session.loadPreset(3);
    lumo::editor::EditorHooks hooks;
    hooks.performance = &engine;
    hooks.snapshot = &engine.snapshot();
    hooks.phrases = &phrases;
    lumo::editor::EditorView editor(store, session, engine.view(), nullptr, hooks);
    enum Popup { kBrowser, kSave, kAbout };
    // Opens the popup once the window has drawn a frame.
    struct Opening final : View {
        lumo::editor::EditorView* editor;
        lumo::instrument::PresetSession* session;
        Popup popup;
        int frames = 0;
        void draw(const lumo::ui::FrameInfo& frame) override {
            if (frames++ == 2) {
                if (popup == kSave) {
                    editor->topBar().saveDialog().open(*session);
                } else if (popup == kBrowser) {
                    editor->topBar().openBrowser();
                } else {
                    // As the menu's "About Orvanta" row does, in the header's id scope.
                    ImGui::PushID("lumo.header");
                    ImGui::PushID("menu");
                    openPopup("about");
                    ImGui::PopID();
                    ImGui::PopID();
                }
            }
            editor->draw(frame);
        }
    };
    const auto pathWith = [&](const char* suffix) {
        std::string p(path);
        const std::size_t dot = p.rfind(".png");
        return p.insert(dot == std::string::npos ? p.size() : dot, suffix);
    };
    struct Shot {
        Popup popup;
        std::string path;
        std::vector<std::string> shows;
        std::size_t bright;
        const char* what;
    };
    const Shot shots[] = {
        {kBrowser, path, {"Search", "Breath Choir", "Texture"}, 3000, "preset browser"},
        {kSave, pathWith("_save"), {"Save preset", "A preset with this name exists.", "Cancel"}, 1200, "save dialog"},
        {kAbout, pathWith("_about"), {"Third-party notices", "Dear ImGui", "miniaudio", "JetBrains Mono"}, 1500,
         "About box"},
    };
    for (const Shot& s : shots) {
        Opening view;
        view.editor = &editor;
        view.session = &session;
        view.popup = s.popup;
        Image shot;
        if (const int failed = picture(view, 1200, 860, s.path.c_str(), shot, s.shows)) return failed;
        if (!showsText(shot, s.bright, s.what)) return 1;
    }
    return 0;
}


// A2 through a resonant LP24 at 1.8 kHz with some envelope, played for 40
// blocks through the live engine, and the hooks that show its sound (scope,
// snapshot, performance) in an editor view.
lumo::editor::EditorHooks playFilteredNote(editortest::Instrument& instrument) {
    using lumo::instrument::ParamRow;
    instrument.store.set(ParamRow::filt_type, 2.0f);
    instrument.store.set(ParamRow::filt_cutoff, 1800.0f);
    instrument.store.set(ParamRow::filt_reso, 0.5f);
    instrument.store.set(ParamRow::filt_env_amount, 0.4f);
    instrument.engine->playNote(45, 0.9f, true);
    instrument.renderBlocks(40);
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    hooks.scope = &instrument.engine->scopeCapture();
    return hooks;
}

// The Filter & Amp page while a note plays: the filter curve with its
// envelope sweep over the live spectrum of the note.
int filterAmpPage(const char* path) {
    editortest::Instrument instrument;
    const lumo::editor::EditorHooks hooks = playFilteredNote(instrument);
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    Image shot;
    if (const int failed = picture(view, 1200, 860, path, shot, {"Filter 1", "Routing", "1.80 kHz"})) return failed;
    if (!view.spectrum().active) {
        std::fputs("the spectrum of the playing note is empty\n", stderr);
        return 1;
    }
    return showsText(shot, 1500, "filter & amp page") ? 0 : 1;
}

// The three pages with a part loader over the factory library, one picture
// each: the Oscillators page at the path, "_filter" and "_modulation" added
// for the others.
int partLoaders(const char* path) {
    lumo::instrument::ParamStore store;
    lumo::instrument::LiveEngine engine(store);
    engine.prepare(48000.0, 256);
    lumo::instrument::PresetSession session(lumo::instrument::buildPresetLibrary({}), store, engine.edits(), {});
    session.loadPreset(3);
    lumo::editor::EditorHooks hooks;
    hooks.performance = &engine;
    hooks.snapshot = &engine.snapshot();
    const std::string base(path);
    const std::string stem = base.size() > 4 ? base.substr(0, base.size() - 4) : base;
    const struct {
        std::int32_t page;
        std::string file;
        std::vector<std::string> shows;
    } shots[] = {{lumo::editor::kOscillatorsPage, base, {"Osc preset...", "Analog Stack"}},
                 {lumo::editor::kFilterAmpPage, stem + "_filter.png", {"Filter preset...", "3.20 kHz"}},
                 {lumo::editor::kModulationPage, stem + "_modulation.png", {"Mod preset...", "Per-Voice"}}};
    for (const auto& [page, file, shows] : shots) {
        lumo::editor::EditorView view(store, session, engine.view(), nullptr, hooks);
        view.context().page = page;
        Image shot;
        if (const int failed = picture(view, 1200, 860, file.c_str(), shot, shows)) return failed;
        if (!showsText(shot, 1500, "part loader page")) return 1;
    }
    return 0;
}

// The Modulation page over a note held for a few seconds: the recorded
// timeline, the amp envelope with its live marker, the first LFO; at the path,
// then with the keys and the sources shown ("_short" added).
int modulationPage(const char* path) {
    editortest::Instrument instrument;
    instrument.store.set(lumo::instrument::ParamRow::lfo1_depth, 0.8f);
    instrument.session.tracked().addModulation(0, 30, 0.4f, 0); // an LFO on the cutoff
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.context().page = lumo::editor::kModulationPage;
    // A take of four seconds, rendered offline at 60 samples a second.
    lumo::editor::Timeline& take = view.modulation().timeline;
    auto sample = [&] {
        float values[lumo::editor::kTimelineTracks];
        for (std::uint32_t k = 0; k < lumo::editor::kTimelineTracks; ++k)
            values[k] = lumo::editor::timelineTracks[k].read(instrument.synthView);
        take.record(instrument.synthView.notesStarted(), values);
    };
    auto render = [&](int frames) {
        std::vector<float> left(200), right(200);
        for (int done = 0; done < frames; done += 200)
            instrument.engine->processBlock(left.data(), right.data(), 200, [] {});
    };
    sample();
    instrument.engine->playNote(60, 0.9f, true);
    for (int i = 0; i < 240; ++i) {
        render(800);
        sample();
    }
    Image shot;
    if (const int failed = picture(view, 1200, 860, path, shot, {"Breath", "Amp env", "Per-Voice"})) return failed;
    if (shot.width != 1200 || shot.height != 860) {
        std::fprintf(stderr, "the modulation page is %d x %d\n", shot.width, shot.height);
        return 1;
    }
    if (!showsText(shot, 1500, "modulation page")) return 1;
    // The same take on the shortest page, with the keys and the sources below.
    const std::string base(path);
    const std::string shortPath = (base.size() > 4 ? base.substr(0, base.size() - 4) : base) + "_short.png";
    view.setKeysShown(true);
    view.setSourcesShown(true);
    if (const int failed = picture(view, 1200, 860, shortPath.c_str(), shot)) return failed;
    return showsText(shot, 1500, "short modulation page") ? 0 : 1;
}

// The Matrix, Perform and Motion pages over one sound with routings, a pitch
// envelope and a filter sweep, three chords held: <prefix>matrix.png,
// <prefix>perform.png and <prefix>motion.png.
int editorPerformPages(const char* prefix) {
    using lumo::instrument::ParamRow;
    editortest::Instrument instrument;
    auto& edits = instrument.session.tracked();
    for (const auto& [row, value] : {std::pair{ParamRow::modenv1_decay, 0.25f}, {ParamRow::modenv1_sustain, 0.0f},
                                     {ParamRow::modenv2_attack, 0.4f}, {ParamRow::modenv2_sustain, 0.3f},
                                     {ParamRow::filt_cutoff, 700.0f}, {ParamRow::osc2_level, 0.6f},
                                     {ParamRow::arp_enabled, 1.0f}, {ParamRow::chord_enabled, 1.0f},
                                     {ParamRow::macro1, 0.6f}})
        instrument.store.set(row, value);
    edits.addModulation(4, ParamRow::osc1_tune, 1.0f, 1);      // Env1: a pitch drop
    edits.addModulation(5, ParamRow::filt_cutoff, 0.7f, 1);    // Env2: a filter sweep
    edits.addModulation(0, ParamRow::osc1_wt_pos, 0.45f, 0);   // LFO1
    edits.addModulation(0, ParamRow::filt_reso, -0.3f, 0);
    edits.addModulation(0, ParamRow::osc2_level, 0.8f, 0);
    edits.addModulation(9, ParamRow::master_vol, 0.25f, 2);     // Vel
    edits.addModulation(6, ParamRow::osc2_wt_pos, -0.6f, 0);   // Macro1
    for (std::uint32_t key : {57u, 60u, 64u}) instrument.engine->playNote(key, 0.8f, true);
    instrument.renderBlocks(40);
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    const struct {
        std::int32_t page;
        const char* name;
        std::vector<std::string> shows;
    } pages[] = {{lumo::editor::kMatrixPage, "matrix.png", {"Osc1 WT Pos", "Master Volume", "+0.45"}},
                 {lumo::editor::kPerformPage, "perform.png", {"Arpeggiator", "As Played", "3 held"}},
                 {lumo::editor::kMotionPage, "motion.png", {"One note", "Overtones"}}};
    for (const auto& [page, name, shows] : pages) {
        view.context().page = page;
        const std::string path = std::string(prefix) + name;
        Image shot;
        if (const int failed = picture(view, 1200, 860, path.c_str(), shot, shows)) return failed;
        if (!showsText(shot, 800, name)) return 1;
    }
    return 0;
}

// The simple mode's Sound page with a timbre, a placed sound and an open
// effect at the path given, then its Motion page with moving lanes beside it
// ("simple_sound" in the file name becomes "simple_motion").
int simpleMode(const char* path) {
    editortest::Instrument instrument;
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.context().mode = lumo::editor::kSimpleMode;
    lumo::editor::SimpleView& simple = view.simple();
    simple.refresh(); // takes the (empty) block now, so the choices below stay
    simple.sound().chooseTimbre(0, 0);
    simple.sound().setCharacter("tone", 0.75f);
    simple.sound().setSoundMap(0.62f, 0.4f);
    simple.sound().setEffect({"space", true, 0.6f, 0.5f});
    simple.sound().setEffect({"echo", true, 0.3f, 0.25f});
    simple.soundPage().openEffect = "space";
    Image shot;
    if (const int failed = picture(view, 1200, 860, path, shot, {"Timbre", "Sound map", "Character", "Analog"}))
        return failed;
    if (!showsText(shot, 800, "simple sound page")) return 1;

    simple.lanes().setLaneShape(simple.lanes().listLanes()[0], 1); // a pluck
    simple.lanes().addDriver({1, 30}, 0);                          // wobble the brightness
    simple.lanes().setLaneShape(simple.lanes().listLanes()[1], 0);
    simple.lanes().addDriver({1, 5}, 1);                           // density follows velocity
    view.context().simplePage = lumo::editor::kSimpleMotionPage;
    std::string motion(path);
    const auto at = motion.rfind("simple_sound");
    if (at == std::string::npos) {
        std::fputs("the picture's name should hold simple_sound\n", stderr);
        return 1;
    }
    motion.replace(at, 12, "simple_motion");
    if (const int failed = picture(view, 1200, 860, motion.c_str(), shot, {"What moves", "Loudness", "Brightness"}))
        return failed;
    return showsText(shot, 800, "simple motion page") ? 0 : 1;
}

// The script page at the size the Perform page gives it: a script with a
// handler outline, a console fed by the running script, and an edit with one
// problem marked in the text and listed beside it.
int scriptPage(const char* path) {
    struct PageView final : lumo::ui::View {
        editortest::Instrument instrument;
        lumo::editor::MovementEditor movement;
        lumo::editor::EditorContext context;
        lumo::editor::ScriptPage page;
        int frames = 0;
        PageView() {
            context = instrument.pageContext();
            context.movement = &movement;
            instrument.session.tracked().setScript(
                "# Hard hits open the filter; the wavetable steps with the beat.\n"
                "seed 42\nvar note_count = 0\n\non init\n  log(\"script loaded at\", bpm, \"bpm\")\nend\n\n"
                "on note\n  note_count = note_count + 1\n  if velocity > 100\n    ramp(\"filt_cutoff\", 4000, 80)\n"
                "  end\n  log(\"note\", pitch, velocity)\nend\n\non tick\n  modulate(\"osc1_wt_pos\", floor(phase * 4) / 4)\nend\n");
            float left[256];
            float right[256];
            for (int i = 0; i < 8; ++i) {
                // Two notes from the host, in the blocks that carry them.
                instrument.engine->processBlock(left, right, 256, [&] {
                    if (i == 2) instrument.engine->scheduler().pushNoteOn(0, 1, 60, 0.9f);
                    if (i == 5) instrument.engine->scheduler().pushNoteOn(0, 1, 67, 0.5f);
                });
            }
        }
        void draw(const lumo::ui::FrameInfo&) override {
            page.draw(lumo::ui::Rect{10, 10, 1180, 580}, context);
            if (++frames == 2) {
                // An unapplied edit that calls what does not exist.
                page.codeEditor().goToLine(14);
                page.codeEditor().insertText("  velocty_curve(2)\n");
            }
        }
    } view;
    Image shot;
    if (const int failed = picture(view, 1200, 600, path, shot,
                                   {"Line 14: unknown function 'velocty_curve'", "script loaded at 120 bpm", "on tick"}))
        return failed;
    if (view.page.problems().size() != 1) {
        std::fprintf(stderr, "the script page lists %zu problems\n", view.page.problems().size());
        return 1;
    }
    return showsText(shot, 1500, "script page") ? 0 : 1;
}

// The code editor's own states, one picture each: <prefix>find.png (the find
// bar open with every match of its term selected), <prefix>completion.png
// (the completion popup under a half-typed word) and <prefix>unicode.png (a
// script with accented, Greek and Cyrillic letters and symbols).
int codeEditorStates(const char* prefix) {
    constexpr const char* kScript =
        "# Hard hits open the filter, soft ones close it\n"
        "var hits = 0\n"
        "\n"
        "on note\n"
        "  hits = hits + 1\n"
        "  if velocity > 100\n"
        "    ramp(\"filt_cutoff\", 4000, 80)\n"
        "  else\n"
        "    ramp(\"filt_cutoff\", -2000, 300)\n"
        "  end\n"
        "  log(\"note\", pitch, velocity)\n"
        "end\n";
    struct EditorView final : lumo::ui::View {
        lumo::ui::CodeEditor code;
        std::function<void(EditorView&, int)> step;
        int frames = 0;
        void draw(const lumo::ui::FrameInfo& frame) override {
            code.draw("states", frame.content);
            if (step) step(*this, ++frames);
        }
    };
    lumo::ui::CodeLanguage words;
    words.keywords = {"on", "end", "if", "elif", "else", "var", "and", "or", "not"};
    words.declarations = {"note", "init", "beat"};
    words.knownIdentifiers = {"ramp", "log", "play", "pitch", "pow", "floor"};
    words.lineComment = "#";
    words.doubleQuoteStrings = true;

    const std::string base(prefix);
    {
        EditorView view;
        view.code.setLanguage(words);
        view.code.setText(kScript);
        view.code.focus();
        view.step = [](EditorView& v, int n) {
            if (n != 2) return;
            TextEditor& e = v.code.editor();
            e.setCursor({5, 8});  // in "velocity"
            e.openFind();
            e.selectAllOccurrences(e.findText(), false, false);
        };
        Image shot;
        const std::string path = base + "find.png";
        if (const int failed = picture(view, 760, 360, path.c_str(), shot)) return failed;
        TextEditor& e = view.code.editor();
        if (!e.findOpen() || e.findText() != "velocity" || e.cursors().cursors.size() != 2) {
            std::fprintf(stderr, "the find bar is %s with \"%s\" and %zu matches\n", e.findOpen() ? "open" : "closed",
                         e.findText().c_str(), e.cursors().cursors.size());
            return 1;
        }
        if (!showsText(shot, 1500, "find bar")) return 1;
    }
    {
        EditorView view;
        view.code.setLanguage(words);
        view.code.setText(kScript);
        view.code.setCompletion([](lumo::ui::CompletionRequest& r) {
            const std::string_view word(r.word, r.wordLength);
            for (const char* name : {"pitch", "play", "pow", "pressure", "phase"})
                if (std::string_view(name).starts_with(word)) r.suggestions->emplace_back(name);
        });
        view.code.focus();
        view.step = [](EditorView& v, int n) {
            TextEditor& e = v.code.editor();
            if (n == 2) {
                e.setCursor({10, 2});
                e.insertTextAtCursor("play(");
            } else if (n == 3) {
                e.typeChar('p');  // the popup opens for the word "p" in the next frame
            }
        };
        Image shot;
        const std::string path = base + "completion.png";
        // Words only the popup shows, each inked where its glyphs were drawn: a
        // count of bright pixels over the whole picture, the script's text
        // included, came within a few pixels of its bar and said little of the
        // popup.
        if (const int failed = picture(view, 760, 360, path.c_str(), shot, {"pressure", "phase", "pow"})) return failed;
        const TextEditor& e = view.code.editor();
        if (!e.autoCompleteActive() || e.autoCompleteState().suggestions.size() != 5) {
            std::fprintf(stderr, "the completion popup is %s with %zu suggestions\n",
                         e.autoCompleteActive() ? "open" : "closed", e.autoCompleteState().suggestions.size());
            return 1;
        }
    }
    {
        EditorView view;
        view.code.setLanguage(words);
        view.code.setText("# Große Töne, façade, naïve: é è ê ë à ç ñ ø å æ\n"
                          "# Ελληνικά: α β γ δ λ μ π σ ω Ω\n"
                          "# Кириллица: привет мир\n"
                          "# Symbols: → ← ± × ÷ ° µ € £ ©\n"
                          "on note\n"
                          "  log(\"Tonhöhe\", pitch)  # ½ Oktave höher\n"
                          "end\n");
        view.code.focus();
        Image shot;
        const std::string path = base + "unicode.png";
        if (const int failed = picture(view, 760, 240, path.c_str(), shot)) return failed;
        if (!showsText(shot, 400, "non-ASCII script")) return 1;  // mostly dim comment text
    }
    return 0;
}

// The script page with a script and a problem at display scales 1.5 and 2:
// <prefix>15.png and <prefix>20.png.
int scriptPageScaled(const char* prefix) {
    struct PageView final : lumo::ui::View {
        editortest::Instrument instrument;
        lumo::editor::MovementEditor movement;
        lumo::editor::EditorContext context;
        lumo::editor::ScriptPage page;
        PageView() {
            context = instrument.pageContext();
            context.movement = &movement;
            instrument.session.tracked().setScript(
                "var note_count = 0\n\non init\n  log(\"script loaded at\", bpm, \"bpm\")\nend\n\n"
                "on note\n  note_count = note_count + 1\n  if velocity > 100\n    ramp(\"filt_cutoff\", 4000, 80)\n"
                "  end\nend\n");
        }
        void draw(const lumo::ui::FrameInfo& frame) override {
            page.draw(frame.content, context);
            if (page.codeEditor().text().find("nosuch") == std::string::npos) {
                page.codeEditor().goToLine(12);
                page.codeEditor().insertText("  nosuch(2)\n");
            }
        }
    };
    // Logical sizes whose pixels fit a 1280 x 1024 test display.
    const struct {
        float scale;
        int width, height;
        const char* name;
    } sizes[] = {{1.5f, 850, 600, "15.png"}, {2.0f, 640, 480, "20.png"}};
    for (const auto& [scale, logicalWidth, logicalHeight, name] : sizes) {
        PageView view;
        Image shot;
        const std::string path = std::string(prefix) + name;
        const int width = static_cast<int>(static_cast<float>(logicalWidth) * scale);
        const int height = static_cast<int>(static_cast<float>(logicalHeight) * scale);
        if (const int failed = picture(view, width, height, path.c_str(), shot, {}, scale)) return failed;
        if (view.page.problems().size() != 1) {
            std::fprintf(stderr, "the script page at scale %.1f lists %zu problems\n", scale,
                         view.page.problems().size());
            return 1;
        }
        if (shot.width != width || !showsText(shot, 3000, path.c_str())) return 1;
    }
    return 0;
}

// The Effects page with its rack and, one picture each, the tape, reverb,
// stutter and volume-shaper cards: <path>, then <path> with "-reverb",
// "-stutter" and "-shaper" before ".png".
int effectsPage(const char* path) {
    editortest::Instrument instrument;
    instrument.store.set(lumo::instrument::ParamRow::tape_bypass, 0.0f);
    instrument.store.set(lumo::instrument::ParamRow::tape_wow, 0.6f);
    instrument.store.set(lumo::instrument::ParamRow::tape_flutter, 0.4f);
    instrument.store.set(lumo::instrument::ParamRow::tape_drive, 0.5f);
    instrument.store.set(lumo::instrument::ParamRow::tape_tone, 0.35f);
    instrument.store.set(lumo::instrument::ParamRow::stutter_bypass, 0.0f);
    instrument.store.set(lumo::instrument::ParamRow::volshaper_position, 0.0f); // first in the chain
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.context().page = lumo::editor::kEffectsPage;
    const std::string base(path);
    const std::string stem = base.size() > 4 ? base.substr(0, base.size() - 4) : base;
    const struct {
        std::int32_t kind;
        std::string file;
        std::vector<std::string> shows; // the rack's, then the card's
    } cards[] = {{9, base, {"Multiband Sat", "Flutter"}},
                 {6, stem + "-reverb.png", {"Multiband Sat", "Tail, 1.4 s to -60 dB"}},
                 {13, stem + "-stutter.png", {"Multiband Sat", "One interval, 100% chance"}},
                 {8, stem + "-shaper.png", {"Multiband Sat", "Gain over one cycle: draw it"}}};
    for (const auto& card : cards) {
        view.effects().selectedEffect = card.kind;
        view.effects().views.shaper.steps = 16;
        Image shot;
        if (const int failed = picture(view, 1200, 860, card.file.c_str(), shot, card.shows)) return failed;
        if (shot.width != 1200 || shot.height != 860 || !showsText(shot, 800, "effects page")) return 1;
    }
    return 0;
}

// The editor's strips: the bottom strip with both morph sides held and a named
// macro, the keys panel with a chord sounding in the engine and the wheel raised.
int editorStrips(const char* path) {
    editortest::Instrument instrument;
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    view.setKeysShown(true);
    lumo::dsp::SynthEngineTestAccess::setMacroName(instrument.synth(), 0, "Bloom");
    view.bottomStrip().hold(0, instrument.store);
    instrument.store.set(30, 900.0f);
    view.bottomStrip().hold(1, instrument.store);
    view.bottomStrip().setMorphAmount(instrument.store, 0.4f);
    for (std::uint32_t note : {60u, 64u, 67u}) instrument.engine->playNote(note, 0.8f, true);
    instrument.engine->setModWheel(0.6f);
    instrument.renderBlocks(4);
    Image shot;
    if (const int failed = picture(view, 1200, 860, path, shot, {"A held", "B held", "A to B", "40%", "Mod"}))
        return failed;
    return showsText(shot, 3000, "editor strips") ? 0 : 1;
}

// Every page with the keys panel, the sources tray and both shown below it,
// one picture each: <prefix><page>_<strips>.png, for people to look at how
// the pages give up room.
int pagesWithStrips(const char* prefix) {
    using lumo::instrument::ParamRow;
    editortest::Instrument instrument;
    instrument.session.tracked().addModulation(0, ParamRow::filt_cutoff, 0.4f, 0);
    const lumo::editor::EditorHooks hooks = playFilteredNote(instrument);
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr, hooks);
    const struct {
        const char* name;
        std::uint32_t mode;
        std::int32_t page;
        std::uint32_t sub;
        const char* shows; // a word of the page's own
    } pages[] = {{"oscillators", lumo::editor::kAdvancedMode, lumo::editor::kOscillatorsPage, 0, "Wavetable"},
                 {"filter_amp", lumo::editor::kAdvancedMode, lumo::editor::kFilterAmpPage, 0, "Routing"},
                 {"modulation", lumo::editor::kAdvancedMode, lumo::editor::kModulationPage, 0, "Breath"},
                 {"matrix", lumo::editor::kAdvancedMode, lumo::editor::kMatrixPage, 0, "Filter Cutoff"},
                 {"effects", lumo::editor::kAdvancedMode, lumo::editor::kEffectsPage, 0, "Multiband Sat"},
                 {"perform", lumo::editor::kAdvancedMode, lumo::editor::kPerformPage, lumo::editor::kPerformArpeggiator,
                  "Arpeggiator"},
                 {"chord", lumo::editor::kAdvancedMode, lumo::editor::kPerformPage, lumo::editor::kPerformChord, "Chord"},
                 {"script", lumo::editor::kAdvancedMode, lumo::editor::kPerformPage, lumo::editor::kPerformScript,
                  "Handlers"},
                 {"motion", lumo::editor::kAdvancedMode, lumo::editor::kMotionPage, 0, "One note"},
                 {"simple_sound", lumo::editor::kSimpleMode, lumo::editor::kSimpleSoundPage, 0, "Sound map"},
                 {"simple_motion", lumo::editor::kSimpleMode, lumo::editor::kSimpleMotionPage, 0, "What moves"}};
    const struct {
        const char* name;
        bool keys, tray;
    } strips[] = {{"keys", true, false}, {"tray", false, true}, {"both", true, true}};
    for (const auto& page : pages)
        for (const auto& strip : strips) {
            // The simple mode shows no sources tray.
            if (page.mode == lumo::editor::kSimpleMode && !strip.keys) continue;
            view.context().mode = page.mode;
            if (page.mode == lumo::editor::kSimpleMode) view.context().simplePage = page.page;
            else view.context().page = page.page;
            view.performTab().subPage = page.sub;
            view.setKeysShown(strip.keys);
            view.setSourcesShown(strip.tray);
            const std::string path = std::string(prefix) + page.name + "_" + strip.name + ".png";
            Image shot;
            if (const int failed = picture(view, 1200, 860, path.c_str(), shot, {page.shows})) return failed;
            if (!showsText(shot, 800, path.c_str())) return 1;
        }
    return 0;
}

// ---- Corners that once read badly, each measured in its picture ----

namespace corners {

// A view shown in an embedded window until `ready` holds (after at least a
// few frames), pictured, and handed to `measure` with the frame's draw data
// still current. `act` runs once the first frames are drawn (input posted to
// the window, say). Returns 0, 1 (the picture fails its measure) or 2.
int shoot(View& shown, int width, int height, const std::string& path, Image& picture,
          const std::function<void(HWND, UiContext&)>& act, const std::function<bool()>& ready,
          const std::function<bool(UiContext&, const Image&)>& measure) {
    lumo::ui::test::HostWindow host(width, height);
    struct CountedView final : View {
        View& inner;
        int frames = 0;
        explicit CountedView(View& v) : inner(v) {}
        void draw(const lumo::ui::FrameInfo& frame) override {
            inner.draw(frame);
            ++frames;
        }
    } view(shown);
    lumo::ui::win32::EmbeddedWindow window(&view, ViewOptions{});
    window.setScale(1.0f);
    if (!window.attach(host.hwnd)) {
        std::fputs("the embedded window did not attach\n", stderr);
        return 2;
    }
    if (!lumo::ui::test::pumpUntil([&] { return view.frames >= 12; })) return 2;
    if (act) act(window.handle(), *window.renderer().context());
    const int from = view.frames;
    if (!lumo::ui::test::pumpUntil([&] { return view.frames >= from + 12 && (!ready || ready()); })) {
        std::fprintf(stderr, "%s: what the picture needs did not come\n", path.c_str());
        return 1;
    }
    lumo::ui::win32::Screenshot shot;
    if (!window.renderer().capture(view, false, shot)) return 2;
    if (!lumo::ui::win32::writePng(path.c_str(), shot) || !decode(readFile(path.c_str()), picture)) return 2;
    std::printf("%s: %d x %d\n", path.c_str(), picture.width, picture.height);
    ContextGuard guard(*window.renderer().context());
    return measure(*window.renderer().context(), picture) ? 0 : 1;
}

std::uint32_t pixelAt(const Image& img, int x, int y) {
    const std::uint8_t* p = img.at(x, y);
    return 0xFF000000u | (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

struct Box {
    int x0, y0, x1, y1;
};

Box boxOf(const lumo::ui::test::DrawnWord& w, const Image& img) {
    return {std::max(0, static_cast<int>(std::floor(w.min.x))), std::max(0, static_cast<int>(std::floor(w.min.y))),
            std::min(img.width, static_cast<int>(std::ceil(w.max.x))),
            std::min(img.height, static_cast<int>(std::ceil(w.max.y)))};
}

// Pixels in a box within `within` levels of a colour.
int pixelsNear(const Image& img, const Box& b, std::uint32_t argb, int within) {
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (channelDistance(pixelAt(img, x, y), argb) <= within) ++n;
    return n;
}

// The contrast of a word's ink against its ground in the picture: the ground
// is the box's median colour, the ink the pixel that stands out most.
float inkContrast(const Image& img, const Box& b) {
    std::vector<std::uint32_t> pixels;
    std::vector<float> luminance;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            pixels.push_back(pixelAt(img, x, y));
            luminance.push_back(lumo::ui::relativeLuminance(pixels.back()));
        }
    if (pixels.empty()) return 0.0f;
    std::vector<std::size_t> order(pixels.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(order.size() / 2), order.end(),
                     [&](std::size_t a, std::size_t c) { return luminance[a] < luminance[c]; });
    const std::uint32_t ground = pixels[order[order.size() / 2]];
    float best = 1.0f;
    for (std::uint32_t p : pixels) best = std::max(best, lumo::ui::contrastRatio(p, ground));
    return best;
}

// A word the last frame drew in any font size (the knobs fit their text to
// their place), found by its glyphs' places in the atlas: where it was drawn
// first and the smallest font size of its glyphs (drawn without blanks).
struct SizedWord {
    lumo::ui::test::DrawnWord word;
    float size = 0.0f;
};

SizedWord wordIn(UiContext& ui, const std::string& word) {
    (void)ui;
    struct Drawn {
        float size;
        char ch;
        lumo::ui::test::Quad quad;
    };
    std::vector<Drawn> glyphs;
    SizedWord out;
    out.word.word = word;
    const ImFontAtlasBuilder* builder = ImGui::GetIO().Fonts->Builder;
    const ImDrawData* data = ImGui::GetDrawData();
    if (builder == nullptr || data == nullptr) return out;
    std::string drawn;
    for (char c : word)
        if (c != ' ') drawn += c;
    for (const ImDrawList* list : data->CmdLists) {
        glyphs.clear();
        for (const lumo::ui::test::Quad& q : lumo::ui::test::UiHarness::quads(*list))
            for (int i = 0; i < builder->BakedPool.Size; ++i) {
                const ImFontBaked& baked = builder->BakedPool[i];
                bool found = false;
                for (const ImFontGlyph& g : baked.Glyphs)
                    if (g.Visible && g.U0 == q.uvMin.x && g.V0 == q.uvMin.y && g.U1 == q.uvMax.x && g.V1 == q.uvMax.y) {
                        glyphs.push_back({baked.Size, g.Codepoint < 128 ? static_cast<char>(g.Codepoint) : '?', q});
                        found = true;
                        break;
                    }
                if (found) break;
            }
        std::string text;
        for (const Drawn& g : glyphs) text += g.ch;
        const std::size_t at = text.find(drawn);
        if (drawn.empty() || at == std::string::npos) continue;
        out.word.drawn = true;
        out.word.glyphs = static_cast<int>(drawn.size());
        out.word.min = glyphs[at].quad.min;
        out.word.max = glyphs[at].quad.max;
        out.size = glyphs[at].size;
        for (std::size_t i = at; i < at + drawn.size(); ++i) {
            const lumo::ui::test::Quad& q = glyphs[i].quad;
            out.word.min = ImVec2(std::min(out.word.min.x, q.min.x), std::min(out.word.min.y, q.min.y));
            out.word.max = ImVec2(std::max(out.word.max.x, q.max.x), std::max(out.word.max.y, q.max.y));
            out.size = std::min(out.size, glyphs[i].size);
        }
        return out;
    }
    return out;
}

lumo::editor::EditorHooks hooksOf(editortest::Instrument& instrument) {
    lumo::editor::EditorHooks hooks;
    hooks.performance = instrument.engine.get();
    hooks.snapshot = &instrument.engine->snapshot();
    return hooks;
}

// The noise panel's strip captions over full strips: no pixel of a caption
// is the colour of its bar.
int noiseCaptions(const std::string& prefix) {
    using lumo::instrument::ParamRow;
    editortest::Instrument instrument;
    instrument.store.setQuietly(ParamRow::noise_level, 0.95f);
    instrument.store.setQuietly(ParamRow::pick_attack, 0.95f);
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr,
                                  hooksOf(instrument));
    view.context().page = lumo::editor::kOscillatorsPage;
    Image shot;
    return shoot(view, 1200, 860, prefix + "noise.png", shot, {}, {}, [](UiContext& ui, const Image& img) {
        bool ok = true;
        for (const auto& [word, colour] : {std::pair{std::string("LEVEL"), palette(Col::Accent)},
                                           std::pair{std::string("PICK"), palette(Col::SecondCurve)}}) {
            const lumo::ui::test::DrawnWord w = wordIn(ui, word).word;
            if (!w.drawn) {
                std::fprintf(stderr, "\"%s\" was not drawn\n", word.c_str());
                ok = false;
                continue;
            }
            const Box b = boxOf(w, img);
            const int covered = pixelsNear(img, b, colour, 24);
            std::printf("caption \"%s\": %d pixels of its bar's colour under it\n", word.c_str(), covered);
            if (covered > 0) ok = false;
        }
        return ok && lumo::ui::test::wordsShow(lumo::ui::test::findDrawnWords(ui, {"LEVEL", "PICK"}), img.rgb.data(),
                                               img.width, img.height, 3, "noise captions");
    });
}

// The preset plate's stepping buttons over three presets whose names differ in
// length: in the same place each time, drawn alike there.
int presetArrows(const std::string& prefix) {
    lumo::instrument::ParamStore store;
    lumo::instrument::LiveEngine engine(store);
    engine.prepare(48000.0, 256);
    lumo::instrument::PresetSession session(lumo::instrument::buildPresetLibrary({}), store, engine.edits(), {});
    lumo::editor::EditorHooks hooks;
    hooks.performance = &engine;
    hooks.snapshot = &engine.snapshot();
    lumo::editor::EditorView view(store, session, engine.view(), nullptr, hooks);
    std::vector<Image> shots;
    std::vector<Box> buttons; // previous and next together
    std::vector<std::string> names;
    for (std::size_t preset : {0u, 1u, 2u}) {
        session.loadPreset(preset);
        names.push_back(session.currentName());
        Image shot;
        Box box{};
        const std::string path = prefix + "arrows_" + std::to_string(preset + 1) + ".png";
        if (const int failed = shoot(view, 1200, 860, path, shot, {}, {}, [&](UiContext&, const Image&) {
                // The plate's two stepping buttons: 24 px wide, 4 apart, left of the save button.
                const lumo::ui::Rect r = view.topBar().presetArea();
                const float right = r.x + r.width - 28.0f;
                box = {static_cast<int>(right - 56.0f), static_cast<int>(r.y), static_cast<int>(right),
                       static_cast<int>(r.y + r.height)};
                std::printf("\"%s\": stepping buttons at x %d..%d\n", session.currentName().c_str(), box.x0, box.x1);
                return true;
            }))
            return failed;
        shots.push_back(std::move(shot));
        buttons.push_back(box);
    }
    if (names[0].size() == names[1].size() && names[1].size() == names[2].size()) {
        std::fputs("the three names have one length\n", stderr);
        return 1;
    }
    bool ok = true;
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        if (buttons[i].x0 != buttons[0].x0 || buttons[i].x1 != buttons[0].x1) ok = false;
        // The pixels of the buttons' place agree with the first picture's.
        double diff = 0.0;
        int n = 0;
        const Box& b = buttons[0];
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x, ++n) diff += channelDistance(pixelAt(shots[i], x, y), pixelAt(shots[0], x, y));
        const double mean = n > 0 ? diff / n : 0.0;
        std::printf("picture %zu: mean difference %.2f at the first picture's buttons\n", i + 1, mean);
        if (mean > 2.0) ok = false;
    }
    return ok ? 0 : 1;
}

// The arpeggiator with one ratchet, on the full page and with the keys and
// the sources shown below it: the disabled "Ratchet Fade" still reads at 3:1
// or more, and the row of captions stands 9 px tall or more (the knobs'
// captions at the UI's size at least).
int arpeggiatorRow(const std::string& prefix, bool strips) {
    using lumo::instrument::ParamRow;
    editortest::Instrument instrument;
    instrument.store.set(ParamRow::arp_enabled, 1.0f);
    instrument.store.set(ParamRow::arp_ratchet, 1.0f);
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr,
                                  hooksOf(instrument));
    view.context().page = lumo::editor::kPerformPage;
    view.performTab().subPage = lumo::editor::kPerformArpeggiator;
    view.setKeysShown(strips);
    view.setSourcesShown(strips);
    Image shot;
    const std::string path = prefix + (strips ? "arpeggiator_strips.png" : "arpeggiator.png");
    return shoot(view, 1200, 860, path, shot, {}, {}, [](UiContext& ui, const Image& img) {
        bool ok = true;
        const lumo::ui::test::DrawnWord fade = wordIn(ui, "Ratchet Fade").word;
        if (!fade.drawn) {
            std::fputs("\"Ratchet Fade\" was not drawn\n", stderr);
            return false;
        }
        const float contrast = inkContrast(img, boxOf(fade, img));
        std::printf("disabled \"Ratchet Fade\": contrast %.2f:1\n", contrast);
        if (contrast < 3.0f) ok = false;
        // The captions' row, from the highest glyph's top to the lowest one's
        // foot ("Cycle Fade" reaches below the line).
        float top = 1e9f, foot = -1e9f;
        for (const char* caption : {"Gate", "Chance", "Cycle Fade", "Ratchet", "Ratchet Fade"}) {
            const SizedWord w = wordIn(ui, caption);
            std::printf("caption \"%s\": font %.2f px, %.1f px tall\n", caption, w.size, w.word.max.y - w.word.min.y);
            if (!w.word.drawn) ok = false;
            top = std::min(top, w.word.min.y);
            foot = std::max(foot, w.word.max.y);
        }
        std::printf("the captions stand %.1f px tall\n", foot - top);
        if (!(foot - top >= 9.0f)) ok = false;
        return ok;
    });
}

// A top-row knob of a two-row effect card hovered until its tooltip shows:
// the tooltip keeps clear of the caption of the knob below, which shows.
int cardTooltip(const std::string& path, std::int32_t kind, const char* hovered, const char* below) {
    editortest::Instrument instrument;
    lumo::editor::EditorView view(instrument.store, instrument.session, instrument.synthView, nullptr,
                                  hooksOf(instrument));
    std::map<std::string, lumo::ui::Rect, std::less<>> areas;
    view.context().page = lumo::editor::kEffectsPage;
    view.context().areas = &areas;
    view.effects().selectedEffect = kind;
    const std::string knobArea = std::string("knob/") + hovered;
    const auto tooltip = [] { return ImGui::FindWindowByName("##Tooltip_00"); };
    UiContext* ui = nullptr;
    Image shot;
    return shoot(
        view, 1200, 860, path, shot,
        [&](HWND child, UiContext& context) {
            ui = &context;
            const auto at = areas.find(knobArea);
            if (at == areas.end()) return;
            // Over the dial, below the caption.
            POINT p{static_cast<LONG>(at->second.x + at->second.width / 2.0f),
                    static_cast<LONG>(at->second.y + at->second.height / 2.0f)};
            POINT screen = p;
            ClientToScreen(child, &screen);
            SetCursorPos(screen.x, screen.y);
            PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        },
        [&] {
            lumo::ui::UiContext* c = ui;
            if (c == nullptr) return false;
            ContextGuard guard(*c);
            const ImGuiWindow* w = tooltip();
            return w != nullptr && w->Active && w->Size.x > 0.0f;
        },
        [&](UiContext& context, const Image& img) {
            const ImGuiWindow* w = tooltip();
            const lumo::ui::test::DrawnWord caption = wordIn(context, below).word;
            if (w == nullptr || !caption.drawn) {
                std::fprintf(stderr, "tooltip %s, caption \"%s\" %s\n", w != nullptr ? "shown" : "missing", below,
                             caption.drawn ? "drawn" : "not drawn");
                return false;
            }
            const ImRect t = w->Rect();
            const bool clear = t.Max.x <= caption.min.x || t.Min.x >= caption.max.x || t.Max.y <= caption.min.y ||
                               t.Min.y >= caption.max.y;
            std::printf("tooltip of %s at (%.0f, %.0f)-(%.0f, %.0f), caption \"%s\" at (%.0f, %.0f)-(%.0f, %.0f): %s\n",
                        hovered, t.Min.x, t.Min.y, t.Max.x, t.Max.y, below, caption.min.x, caption.min.y,
                        caption.max.x, caption.max.y, clear ? "clear" : "covered");
            return clear && lumo::ui::test::wordsShow({caption}, img.rgb.data(), img.width, img.height, 3, path.c_str());
        });
}

int run(const char* prefix) {
    const std::string p(prefix);
    int result = 0;
    const auto take = [&](int r) { result = std::max(result, r); };
    take(noiseCaptions(p));
    take(presetArrows(p));
    take(arpeggiatorRow(p, false));
    take(arpeggiatorRow(p, true));
    take(cardTooltip(p + "reverb_tooltip.png", 6, "reverb_size", "Shimmer"));
    take(cardTooltip(p + "stutter_tooltip.png", 13, "stutter_grid", "Decay"));
    return result;
}

} // namespace corners

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--header") return headerBar(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--settings") return settings(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--gallery") return gallery(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--code-editor") return codeEditor(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--editor") return editorView(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--movement-editor") return movementEditor(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--oscillators") return oscillatorsPage(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--editor-top-bar") return editorTopBar(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--filter-amp") return filterAmpPage(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--modulation") return modulationPage(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--part-loaders") return partLoaders(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--editor-perform-pages") return editorPerformPages(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--simple") return simpleMode(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--script-page") return scriptPage(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--effects-page") return effectsPage(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--editor-strips") return editorStrips(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--pages-with-strips") return pagesWithStrips(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--code-editor-states") return codeEditorStates(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--script-page-scaled") return scriptPageScaled(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--corners") return corners::run(argv[2]);
    if (argc != 2) {
        std::fputs("usage: orvanta_ui_screenshot <output.png>\n", stderr);
        return 2;
    }
    HWND host = makeHost();
    if (host == nullptr) {
        std::fputs("no host window\n", stderr);
        return 2;
    }
    TestView view;
    lumo::ui::win32::Screenshot shot;
    {
        lumo::ui::win32::EmbeddedWindow window(&view, ViewOptions{});
        window.setScale(1.0f); // tiles one texel per pixel, whatever the system's DPI
        if (!window.attach(host)) {
            std::fputs("the embedded window did not attach\n", stderr);
            return 2;
        }
        // A few frames on the window's own timer.
        if (!lumo::ui::test::pumpFrames(window.handle(), 3)) {
            std::fputs("the window drew no frames\n", stderr);
            return 2;
        }
        if (!window.renderer().capture(view, false, shot)) {
            std::fputs("the frame could not be captured\n", stderr);
            return 2;
        }
    }
    DestroyWindow(host);
    if (!lumo::ui::win32::writePng(argv[1], shot)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 2;
    }

    Image picture, skin;
    if (!decode(readFile(argv[1]), picture)) {
        std::fprintf(stderr, "could not read back %s\n", argv[1]);
        return 2;
    }
    using namespace lumo::ui::embedded;
    if (!decode(std::vector<unsigned char>(skinPng, skinPng + skinPngSize), skin) || skin.width != kSkinTile) {
        std::fputs("could not decode the skin\n", stderr);
        return 2;
    }
    if (picture.width != kWidth || picture.height != kHeight) {
        std::fprintf(stderr, "picture is %d x %d, not %d x %d\n", picture.width, picture.height, kWidth, kHeight);
        return 1;
    }
    const bool tiles = checkTiles(picture, skin);
    const bool text = checkText(picture) && checkFamilies(picture);
    std::printf("%s: %d x %d, tiles %s, text %s\n", argv[1], picture.width, picture.height, tiles ? "ok" : "WRONG",
                text ? "ok" : "WRONG");
    return tiles && text ? 0 : 1;
}
