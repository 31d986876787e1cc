// ScriptRuntime: construction, life cycle, loading and the program hand-over,
// the log ring, the parameter-path resolver and the factory the engine uses.
// The render-call work is in script_runtime_block.cpp, the ScriptHost
// operations in script_runtime_host.cpp.
#include "script/script_runtime.h"

#include "engine/dsp/common/random.h"
#include "engine/dsp/common/random_streams.h"
#include "engine/param_address.h"
#include "script/compiler.h"
#include "script/script_param_resolver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using lumo::instrument::ParamRow;
using lumoscript::Program;

// Compiles text against the runtime's resolver. The program comes back
// whether or not it compiled; errors holds its compile errors.
std::unique_ptr<Program> compileText(std::string_view text, const lumoscript::ParamResolver& resolver) {
    auto program = std::make_unique<Program>();
    lumoscript::compile(text, resolver, *program);
    return program;
}

} // namespace

ScriptRuntime::ScriptRuntime() : seed_(lumo::dsp::kDefaultRandomSeed) {
    // Differs between instances (address) and sessions (clock); drawn once, so
    // every start of one runtime gives a "seed live" script the same numbers.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    liveSeed_ = (address * lumo::dsp::kGolden) ^ now;
    prepare(sampleRate_, 512);
}

ScriptRuntime::~ScriptRuntime() = default;

std::int64_t ScriptRuntime::callWorkBudget(double sampleRate) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return lumoscript::kBlockWorkBudget;
    const double units = kWorkUnitsPerSecond * kBudgetFrames / sampleRate;
    return units >= static_cast<double>(lumoscript::kBlockWorkBudget) ? lumoscript::kBlockWorkBudget
                                                                        : static_cast<std::int64_t>(units);
}

// ---- life cycle ----

void ScriptRuntime::prepare(double sampleRate, std::uint32_t) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) sampleRate_ = sampleRate;
    interpreter_.setBlockWorkBudget(callWorkBudget(sampleRate_));
    smoothingSamples_ = std::max(1.0, 0.003 * sampleRate_);
    smoothingFrames_ = ~0u;  // the step follows the new rate at the next call
}

ScriptRuntime::RunStorage::RunStorage() {
    // Every append checks its limit first, so the audio thread never needs more.
    ramps.reserve(kMaxRamps);
    afters.reserve(kMaxAfters);
    noteTimers.reserve(kMaxNoteTimers);
    fired.reserve(kMaxAfters);
}

void ScriptRuntime::holdRunStorage() {
    if (ownedRunStorage_ != nullptr) return;
    ownedRunStorage_ = std::make_unique<RunStorage>();
    runStorage_.store(ownedRunStorage_.get(), std::memory_order_release);
}

void ScriptRuntime::bindEngine(const lumo::dsp::ScriptEngineQueries* engine, lumo::dsp::ScriptNotes* notes,
                               ParamSlot* params) {
    engine_ = engine;
    notes_ = notes;
    params_ = params;
}

void ScriptRuntime::reset() {
    clearRunState();
    if (adopted_ != nullptr && adopted_->ok) startProgram();
}

void ScriptRuntime::clearRunState() {
    clearOverrides();
    if (RunStorage* storage = runStorage()) {
        storage->ramps.clear();
        storage->afters.clear();  // their nodes may belong to a replaced program
        storage->noteTimers.clear();
    }
    time_ = 0.0;
    blockIndex_ = 0;
    beat_ = 0.0;
    previousBeat_ = 0.0;
    lastBeatIndex_ = 0;
    stepsThisBlock_ = 0;
    interpreter_.resetBlockWork();
}

void ScriptRuntime::reseed(std::uint64_t seed) {
    seed_ = seed;
    if (running()) interpreter_.reseed(liveSeed_, seed_);
}

void ScriptRuntime::startProgram() {
    interpreter_.start(adopted_, this, liveSeed_, seed_);
    using lumoscript::EventKind;
    blockHandlers_ = interpreter_.runsHandler(EventKind::Init) || interpreter_.runsHandler(EventKind::Tick) ||
                     interpreter_.runsHandler(EventKind::Beat) || interpreter_.runsHandler(EventKind::Transport);
    running_.store(true, std::memory_order_relaxed);
    initPending_ = true;
}

// ---- loading and the hand-over ----

void ScriptRuntime::load(std::string_view text) {
    source_.assign(text);
    auto program = compileText(text, *this);
    errors_ = program->errors;
    if (!program->ok) return;  // the running program keeps running
    usesLiveSeed_ = program->seedMode == lumoscript::SeedMode::Live;
    publish(std::move(program));
}

void ScriptRuntime::loadPatch(std::string_view text) {
    source_.assign(text);
    auto program = compileText(text, *this);
    errors_ = program->errors;
    if (!program->ok) {
        // The patch's own script cannot run here; the previous patch's must not.
        usesLiveSeed_ = false;
        publish(nullptr);
        return;
    }
    usesLiveSeed_ = program->seedMode == lumoscript::SeedMode::Live;
    publish(std::move(program));
}

void ScriptRuntime::readyToRun(const Program& program) {
    // The stacks and the run storage exist before the audio thread can
    // adopt a program that evaluates anything (an empty script runs nothing).
    const auto& h = program.handlers;
    if (std::any_of(h.begin(), h.end(), [](std::int32_t n) { return n >= 0; }) || !program.ccHandlers.empty() ||
        !program.globalInits.empty() || !program.voiceInits.empty()) {
        interpreter_.reserveStacks();
        holdRunStorage();
    }
}

std::unique_ptr<lumo::dsp::ScriptRuntimeInterface::PreparedScript> ScriptRuntime::prepareScript(std::string_view text,
                                                                                                bool wholePatch) {
    source_.assign(text);
    auto program = compileText(text, *this);
    errors_ = program->errors;
    auto prepared = std::make_unique<Prepared>();
    if (!program->ok) {
        // An edit that does not compile keeps the running program; a patch's
        // script that does not compile stops it.
        if (!wholePatch) return nullptr;
        usesLiveSeed_ = false;
        return prepared;
    }
    usesLiveSeed_ = program->seedMode == lumoscript::SeedMode::Live;
    readyToRun(*program);
    prepared->program = std::move(program);
    return prepared;
}

void ScriptRuntime::installScript(PreparedScript& base) {
    auto& prepared = static_cast<Prepared&>(base);
    // The replaced program goes back with the change; nothing here runs it
    // after the swap (adopt unbinds it).
    installed_.swap(prepared.program);
    adopted_ = installed_.get();
    adopt();
}

void ScriptRuntime::publish(std::unique_ptr<Program> program) {
    const Program* next = program.get();
    if (program) {
        readyToRun(*program);
        programs_.push_back({std::move(program), false, 0});
    }
    // Publish first, then read the counter. A render call increments the
    // counter before it reads the pointer, so every call numbered above the
    // value read here sees this program (or a newer one): only calls up to it
    // can still run a program replaced now. Once the counter is two further
    // on, the call after those has started, so they have ended. (Reading the
    // counter first would let calls started meanwhile keep the old program
    // past the point where it is freed.) Sequentially consistent on both
    // sides, as each thread stores one variable and then reads the other.
    published_.store(next, std::memory_order_seq_cst);
    const std::uint64_t counter = blockCounter_.load(std::memory_order_seq_cst);
    for (ProgramEntry& e : programs_) {
        if (!e.retired && e.program.get() != next) {
            e.retired = true;
            e.freeAt = counter + 2;
        }
    }
    std::erase_if(programs_, [counter](const ProgramEntry& e) { return e.retired && counter >= e.freeAt; });
}

// ---- the log ring ----

std::uint32_t ScriptRuntime::log(const char* text) {
    char line[kLogLineBytes] = {};
    std::size_t length = 0;
    if (text != nullptr)
        while (length < kLogLineBytes - 1 && text[length] != '\0') ++length;
    if (length > 0) std::memcpy(line, text, length);

    // Only one thread writes at a time (the audio thread, or the main thread
    // under the engine lock during reset), so the counts need no RMW.
    const std::uint32_t n = logCount_.load(std::memory_order_relaxed);
    // Announce the overwrite before touching the entry, so a reader that saw
    // any of the new bytes also sees this and drops its copy.
    logWriting_.store(n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    LogEntry& entry = logRing_[n % kLogLines];
    for (std::size_t w = 0; w < entry.words.size(); ++w) {
        std::uint64_t word = 0;
        std::memcpy(&word, line + w * 8, 8);
        entry.words[w].store(word, std::memory_order_relaxed);
    }
    logCount_.store(n + 1, std::memory_order_release);
    return n + 1;
}

std::string ScriptRuntime::logMessage(std::uint32_t n) const {
    const std::uint32_t count = logCount_.load(std::memory_order_acquire);
    const std::uint32_t age = count - n;  // modular: also right once the count wraps
    if (age == 0 || age > kLogLines) return {};
    char line[kLogLineBytes];
    const LogEntry& entry = logRing_[n % kLogLines];
    for (std::size_t w = 0; w < entry.words.size(); ++w) {
        const std::uint64_t word = entry.words[w].load(std::memory_order_relaxed);
        std::memcpy(line + w * 8, &word, 8);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // Line n + 64 reuses the entry; once its writing has begun the copy may mix two lines.
    if (logWriting_.load(std::memory_order_relaxed) - n > kLogLines) return {};
    line[kLogLineBytes - 1] = '\0';
    return std::string(line);
}

// ---- parameter paths ----

bool ScriptRuntime::resolve(std::string_view path, std::uint32_t& row, bool& stepped) const {
    return lumoscript::resolveScriptParamPath(path, row, stepped);
}

bool ScriptRuntime::isParameter(std::string_view path) const { return lumoscript::isParameterId(path); }

// ---- installation ----

ScriptRuntime* scriptRuntimeOf(lumo::dsp::ScriptRuntimeInterface* runtime) {
    return dynamic_cast<ScriptRuntime*>(runtime);
}

std::unique_ptr<lumo::dsp::ScriptRuntimeInterface> makeScriptRuntime() { return std::make_unique<ScriptRuntime>(); }
