/*
 * Runs the flat tree of a compiled script by walking it statement by statement, with expressions
 * evaluated on two explicit stacks instead of by recursion. start() installs a program, clears the
 * variables, seeds the random streams and runs the global initializers; after that each event,
 * controller change or delayed block is one run, opened by beginRun() and closed by finish().
 * Effects leave through the ScriptHost passed in for that run. The first fault sets faulted_,
 * which the loops and evaluators test to unwind, and finish() logs it. Work is counted per run and
 * also across runs until resetBlockWork() is called.
 */
#include "script/interpreter.h"

#include "engine/dsp/common/random.h"
#include "script/builtins.h"
#include "script/lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace lumoscript {
namespace {

// An expression that uses each node once cannot hold more open frames or waiting values than the
// tree has nodes, so this size covers the deepest one.
constexpr std::size_t kStackCapacity = static_cast<std::size_t>(kMaxNodes);
constexpr double kRepeatLimit = 256.0;  // iterations of one repeat execution
constexpr double kToIntLimit = 1000000.0;

ScriptValue number(double v) { return {v, ValueKind::Number}; }
ScriptValue boolean(bool b) { return {b ? 1.0 : 0.0, ValueKind::Boolean}; }
bool truth(ScriptValue v) { return v.value != 0.0; }  // NaN is true
// Turns NaN and infinities into 0 before a value is handed to the host.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Appends up to the buffer's last byte (kept for the NUL).
struct LineWriter {
    char* data;
    std::size_t capacity;  // bytes of text, NUL excluded
    std::size_t length = 0;

    void append(const char* text, std::size_t n) {
        // length never exceeds capacity, so the subtraction cannot wrap; text that does not fit is
        // cut off and later appends add nothing.
        const std::size_t take = std::min(n, capacity - length);
        std::memcpy(data + length, text, take);
        length += take;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    // "%g": six significant digits, as the C library prints it, but without a locale.
    void appendNumber(double v) {
        // Six significant digits need far less than 32 characters, even with sign and exponent as
        // in "-1.23457e-308", so the conversion cannot run out of room.
        char digits[32];
        const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6);
        append(digits, static_cast<std::size_t>(r.ptr - digits));
    }
    void appendInt(std::int32_t v) {
        char digits[16];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        append(digits, static_cast<std::size_t>(r.ptr - digits));
    }
    void terminate() { data[length] = '\0'; }
};

} // namespace

Interpreter::Interpreter(Stacks stacks) {
    if (stacks == Stacks::Now) reserveStacks();
}

void Interpreter::reserveStacks() {
    // Calling this again is harmless: stacks that exist are kept, and with them the references the
    // evaluator holds into them.
    if (frames_) return;
    frames_ = std::make_unique<Frame[]>(kStackCapacity);
    values_ = std::make_unique<ScriptValue[]>(kStackCapacity);
    stackCapacity_ = kStackCapacity;
}

Interpreter::~Interpreter() = default;

// Rounds halves away from zero, so 60.5 gives 61 and -60.5 gives -61. NaN and infinities give 0,
// and the limits are applied before the cast, because casting a double outside the integer's range
// is undefined: 2000000 gives 1000000.
std::int32_t Interpreter::toInt(double x) {
    if (!std::isfinite(x)) return 0;
    if (x > kToIntLimit) return static_cast<std::int32_t>(kToIntLimit);
    if (x < -kToIntLimit) return static_cast<std::int32_t>(-kToIntLimit);
    return static_cast<std::int32_t>(std::round(x));
}

// A slot outside the table reads as 0 instead of failing, as does a bad voice or slot in
// voiceVariable().
double Interpreter::global(int slot) const {
    return slot >= 0 && slot < kMaxGlobals ? globals_[static_cast<std::size_t>(slot)] : 0.0;
}

double Interpreter::voiceVariable(int voice, int slot) const {
    if (voice < 0 || voice >= kScriptVoices || slot < 0 || slot >= kMaxVoiceVariables) return 0.0;
    return voiceVariables_[static_cast<std::size_t>(voice)][static_cast<std::size_t>(slot)];
}

// ---- seeds and random numbers ---------------------------------------------------

// The base seed all streams derive from: a fixed seed is mixed with the
// engine's seed so two instances with different engine seeds still differ.
void Interpreter::deriveSeeds(std::uint64_t liveSeed, std::uint64_t engineSeed) {
    const SeedMode mode = program_ != nullptr ? program_->seedMode : SeedMode::None;
    switch (mode) {
    // The arithmetic is unsigned and wraps on overflow, so any pair of seeds is valid here.
    case SeedMode::Fixed: baseSeed_ = lumo::dsp::mix64(program_->seed * lumo::dsp::kGolden + engineSeed); break;
    case SeedMode::Live: baseSeed_ = liveSeed != 0 ? liveSeed : engineSeed; break;
    case SeedMode::None: baseSeed_ = engineSeed; break;
    }
    // Only the shared stream restarts here. The voices' streams are set by start() and by each
    // note.
    globalStream_ = baseSeed_ != 0 ? baseSeed_ : lumo::dsp::kGolden;
}

// One SplitMix64 step of the run's stream, as a double in [0, 1).
double Interpreter::random01() {
    // A run tied to a voice draws from that voice's stream; any other run, such as the global
    // initializers with voice -1, draws from the shared one.
    std::uint64_t& stream = voice_ >= 0 && voice_ < kScriptVoices ? voiceStreams_[static_cast<std::size_t>(voice_)]
                                                                  : globalStream_;
    stream += lumo::dsp::kGolden;
    // The shift keeps the top 53 bits, which a double holds exactly. The largest result is (2^53 -
    // 1) / 2^53, so 1.0 is never returned.
    return static_cast<double>(lumo::dsp::mix64(stream) >> 11) * 0x1.0p-53;
}

// An integer from floor(a) to floor(b) inclusive (either order), computed in
// double throughout so no bound of any size is cast to an integer type.
double Interpreter::randomInt(double a, double b) {
    double lo = std::floor(a);
    double hi = std::floor(b);
    // A bound that is NaN or infinite gives 0 before anything is drawn, so the stream does not
    // advance.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return 0.0;
    if (lo > hi) std::swap(lo, hi);
    // Both ends count. Bounds 3.7 and 1.2 become 3 and 1, are swapped to 1 and 3, and give n = 3;
    // a draw of 0.5 then yields 1 + floor(1.5) = 2.
    const double n = hi - lo + 1.0;
    const double u = random01();
    double r = 0.0;
    if (std::isfinite(n)) {
        r = lo + std::min(std::floor(u * n), n - 1.0);
    } else {
        // The span itself overflows (bounds near the double range): a convex
        // combination of the bounds stays finite.
        r = std::floor(lo * (1.0 - u) + hi * u);
    }
    // Beyond 2^53 the sum can round past a bound.
    return std::clamp(r, lo, hi);
}

// ---- runs -------------------------------------------------------------------------

void Interpreter::start(const Program* program, ScriptHost* host, std::uint64_t liveSeed, std::uint64_t engineSeed) {
    // Must be set before deriveSeeds(), which reads the seed mode and seed from program_.
    program_ = program;
    host_ = host;
    for (double& g : globals_) g = 0.0;
    for (auto& voice : voiceVariables_)
        for (double& v : voice) v = 0.0;
    faulted_ = false;
    faultLine_ = 0;
    faultMessage_[0] = '\0';
    deriveSeeds(liveSeed, engineSeed);
    // Gives every voice a defined starting state; a note run later replaces its own voice's stream
    // with one derived from the note's seed.
    for (std::uint64_t& s : voiceStreams_) s = baseSeed_ != 0 ? baseSeed_ : lumo::dsp::kGolden;
    // The variables are already cleared at this point, and the run functions return 0 for such a
    // program, so nothing executes until a good one is started.
    if (program_ == nullptr || !program_->ok) {
        host_ = nullptr;
        return;
    }

    // Initializers are expressions: they use work but no statement steps.
    EventContext init;
    init.kind = static_cast<std::int32_t>(EventKind::Init);
    // No voice exists yet: voice variables read as 0 and random numbers come from the shared
    // stream.
    init.voice = -1;
    init.bpm = 120.0;
    // init is a local, and context_ points at it until finish() clears the pointer, so no path may
    // return between the two calls.
    beginRun(init, host);
    for (const VarInit& v : program_->globalInits) {
        const ScriptValue r = evaluate(v.node);
        // The failing variable and those after it keep the 0 set above.
        if (faulted_) break;
        // Stored one at a time, so a later initializer can read the globals set before it.
        if (v.slot >= 0 && v.slot < kMaxGlobals) globals_[static_cast<std::size_t>(v.slot)] = r.value;
    }
    finish();
}

// Voice streams are left alone, so sounding voices continue their sequences and the new base seed
// reaches a voice with its next note.
void Interpreter::reseed(std::uint64_t liveSeed, std::uint64_t engineSeed) {
    if (program_ != nullptr) deriveSeeds(liveSeed, engineSeed);
}

void Interpreter::clearVoice(std::int32_t voice) {
    if (voice < 0 || voice >= kScriptVoices) return;
    for (double& v : voiceVariables_[static_cast<std::size_t>(voice)]) v = 0.0;
}

void Interpreter::setBlockWorkBudget(std::int64_t units) {
    // The caller can lower the budget but not raise it above kBlockWorkBudget. The floor of 1
    // turns zero and negative requests into the smallest budget.
    blockBudget_ = units < 1 ? 1 : (units > kBlockWorkBudget ? kBlockWorkBudget : units);
}

// These counters are not touched by beginRun(), so they add up over all runs since the last call
// here. Without regular calls the block budget would run out and every later run would fault.
void Interpreter::resetBlockWork() {
    blockWork_ = 0;
    voiceStarts_ = 0;
    logLines_ = 0;
}

void Interpreter::beginRun(EventContext& context, ScriptHost* host) {
    // The caller's context is used in place, not copied: it must outlive the run, and assignments
    // to pitch or velocity show up in it afterwards.
    context_ = &context;
    host_ = host;
    voice_ = context.voice;
    steps_ = 0;
    faulted_ = false;
    faultLine_ = 0;
    faultMessage_[0] = '\0';
    runWork_ = 0;
    blockDepth_ = 0;
    // Emptying the stacks only moves the tops; old entries are overwritten by later pushes.
    frameTop_ = 0;
    valueTop_ = 0;
}

std::int32_t Interpreter::finish() {
    // The fault line goes out before host_ is cleared below. faulted_ itself stays set until the
    // next beginRun() or start(), so the state can still be inspected after the run.
    if (faulted_ && host_ != nullptr) {
        // One byte is held back for the NUL that terminate() writes.
        LineWriter w{faultLineBuffer_.data(), faultLineBuffer_.size() - 1};
        w.append("script fault (line ");
        w.appendInt(faultLine_);
        w.append("): ");
        w.append(faultMessage_.data());
        w.terminate();
        host_->log(faultLineBuffer_.data());
    }
    context_ = nullptr;
    host_ = nullptr;
    return steps_;
}

std::int32_t Interpreter::runEvent(EventContext& context, ScriptHost* host) {
    if (program_ == nullptr || !program_->ok) return 0;
    // The kind is used as an index into handlers on the next lines, so it has to be in range
    // first.
    if (context.kind < 0 || context.kind >= kEventKindCount) return 0;
    const bool note = context.kind == static_cast<std::int32_t>(EventKind::Note);
    const std::int32_t handler = program_->handlers[static_cast<std::size_t>(context.kind)];
    // An event without a handler runs no statement (a note still sets its
    // voice's variables): nothing to start.
    if (handler == -1 && !note) return 0;
    beginRun(context, host);
    if (note && voice_ >= 0 && voice_ < kScriptVoices) {
        // A note's random sequence depends only on the base seed and the note's
        // own seed, not on what other voices drew before it.
        const auto v = static_cast<std::size_t>(voice_);
        const std::uint64_t s = lumo::dsp::mix64(context.noteSeed * lumo::dsp::kGolden + baseSeed_);
        // The stream must be set before the initializers run, because they may draw random numbers
        // from it.
        voiceStreams_[v] = s != 0 ? s : lumo::dsp::kGolden;
        // Voice variables are set in order before the handler body, which therefore sees the new
        // note's values and not those left by the voice's previous note.
        for (const VarInit& init : program_->voiceInits) {
            const ScriptValue r = evaluate(init.node);
            if (faulted_) break;
            if (init.slot >= 0 && init.slot < kMaxVoiceVariables)
                voiceVariables_[v][static_cast<std::size_t>(init.slot)] = r.value;
        }
    }
    // A fault in an initializer skips the handler. A note without a handler ends here with zero
    // steps.
    if (handler != -1 && !faulted_) executeBlock(handler);
    return finish();
}

std::int32_t Interpreter::runControlChange(std::int32_t number, EventContext& context, ScriptHost* host) {
    if (program_ == nullptr || !program_->ok) return 0;
    std::int32_t body = -1;
    // The first entry with the number wins. With no entry the function returns before beginRun(),
    // so no work is charged and the previous run's fault state stays as it was.
    for (const CcHandler& h : program_->ccHandlers) {
        if (h.cc == number) {
            body = h.node;
            break;
        }
    }
    if (body == -1) return 0;
    beginRun(context, host);
    executeBlock(body);
    return finish();
}

std::int32_t Interpreter::runAfter(std::int32_t node, std::int32_t voice, const SavedContext& saved, double time,
                                   double bpm, bool playing, ScriptHost* host) {
    if (program_ == nullptr || !program_->ok) return 0;
    // The handler that scheduled this block has ended, so its event is rebuilt: the note and event
    // fields come from the saved copy, the clock fields from now. A block delayed from a note with
    // pitch 60 still reads 60, but sees the current time and tempo.
    EventContext context;
    context.kind = static_cast<std::int32_t>(EventKind::Tick);
    context.voice = voice;
    context.pitch = saved.pitch;
    context.velocity = saved.velocity;
    context.channel = saved.channel;
    context.value = saved.value;
    context.phase = saved.phase;
    context.index = saved.index;
    context.length = saved.length;
    context.time = time;
    context.bpm = bpm;
    context.playing = playing;
    // The seed is not needed: only runEvent() for a note seeds a stream, so a delayed block
    // continues its voice's sequence.
    context.noteSeed = 0;
    beginRun(context, host);
    if (node != -1) executeBlock(node);
    return finish();
}

// ---- faults and budgets ---------------------------------------------------------

void Interpreter::fault(std::uint32_t line, const char* message) {
    // The first fault is kept, since later ones may only follow from it while the calls unwind.
    if (faulted_) return;
    faulted_ = true;
    faultLine_ = static_cast<std::int32_t>(line);
    // A long message is shortened to leave room for the NUL.
    const std::size_t n = std::min(std::strlen(message), faultMessage_.size() - 1);
    std::memcpy(faultMessage_.data(), message, n);
    faultMessage_[n] = '\0';
}

// Charges both budgets and returns false once either is passed, with the fault already recorded,
// so callers just return. Reaching a limit exactly is allowed: with a block budget of 1 the first
// unit passes and the second faults.
bool Interpreter::chargeWork(std::uint32_t line, std::int64_t units) {
    runWork_ += units;
    blockWork_ += units;
    if (runWork_ > kRunWorkBudget || blockWork_ > blockBudget_) {
        fault(line, "statement budget exceeded");
        return false;
    }
    return true;
}

// Also rejects -1, which stands for "no node" in optional links such as a missing else.
bool Interpreter::validNode(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < program_->nodes.size();
}

// ---- statements -------------------------------------------------------------------

void Interpreter::executeBlock(std::int32_t index) {
    if (faulted_ || !validNode(index)) return;
    const AstNode& block = program_->nodes[static_cast<std::size_t>(index)];
    if (block.kind != AstKind::Block) {
        fault(block.line, "internal error: not a statement");
        return;
    }
    // A compiled program nests at most kMaxNesting blocks; the guard keeps a
    // malformed tree from recursing without end.
    if (blockDepth_ >= kMaxNesting) {
        fault(block.line, "internal error: blocks nest too deeply");
        return;
    }
    // A negative start is raised to 0 before the cast, because it would otherwise become a huge
    // unsigned offset; the next test then rejects it.
    const std::size_t first = static_cast<std::size_t>(std::max(block.a, 0));
    if (block.a < 0 || first + block.count > program_->children.size()) {
        fault(block.line, "internal error: not a statement");
        return;
    }
    ++blockDepth_;
    // The test of faulted_ in the condition stops the remaining statements as soon as one fails.
    for (std::size_t i = 0; i < block.count && !faulted_; ++i) execute(program_->children[first + i]);
    --blockDepth_;
}

void Interpreter::execute(std::int32_t index) {
    if (faulted_ || !validNode(index)) return;
    const AstNode& n = program_->nodes[static_cast<std::size_t>(index)];
    // Counts statements separately from work units. The statement that passes the limit is counted
    // but not run, so the returned step count can be one above kStatementBudget.
    if (++steps_ > kStatementBudget) {
        fault(n.line, "statement budget exceeded");
        return;
    }
    if (!chargeWork(n.line)) return;
    switch (n.kind) {
    case AstKind::Assign: {
        const ScriptValue v = evaluate(n.b);
        // On a fault the target keeps its old value.
        if (faulted_) return;
        switch (n.scope) {
        case VarScope::Global:
            if (n.a >= 0 && n.a < kMaxGlobals) globals_[static_cast<std::size_t>(n.a)] = v.value;
            break;
        case VarScope::Voice:
            // In a run without a voice the value is computed and then dropped.
            if (voice_ >= 0 && voice_ < kScriptVoices && n.a >= 0 && n.a < kMaxVoiceVariables)
                voiceVariables_[static_cast<std::size_t>(voice_)][static_cast<std::size_t>(n.a)] = v.value;
            break;
        case VarScope::Event:
            // Slots 0 and 1 are kFieldPitch and kFieldVelocity, the two fields in
            // kKeyAssignableMask. The write goes to the caller's context, which is how a key
            // handler changes the key.
            if (context_ != nullptr && n.a == 0) context_->pitch = v.value;
            if (context_ != nullptr && n.a == 1) context_->velocity = v.value;
            break;
        }
        return;
    }
    // evaluate() has already taken the result off the stack, so it can simply be ignored.
    case AstKind::CallStatement: evaluate(n.a); return;
    case AstKind::If: executeIf(index); return;
    case AstKind::Repeat: {
        const ScriptValue count = evaluate(n.a);
        // NaN, infinity, zero and negative counts all run the body zero times.
        if (faulted_ || !std::isfinite(count.value) || !(count.value > 0.0)) return;
        // The cap comes before the cast so the count fits an int: 2.9 gives 2, 0.5 gives 0 and
        // 1000 gives 256.
        const auto k = static_cast<int>(std::floor(std::min(count.value, kRepeatLimit)));
        for (int i = 0; i < k; ++i) {
            // Each pass costs a unit of its own, so a repeat with an empty body still uses up the
            // budget.
            if (!chargeWork(n.line)) return;
            executeBlock(n.b);
            if (faulted_) return;
        }
        return;
    }
    // The body does not run here. Its node index goes to the host with the delay, and runAfter()
    // takes such an index to execute it; a negative or non-finite delay becomes 0.
    case AstKind::After: {
        const ScriptValue delay = evaluate(n.a);
        if (faulted_) return;
        const double ms = std::isfinite(delay.value) && delay.value >= 0.0 ? delay.value : 0.0;
        // The event fields are copied by value, because the context belongs to the current run and
        // may be gone when the delay ends.
        SavedContext saved;
        if (context_ != nullptr) {
            saved = {context_->pitch, context_->velocity, context_->channel, context_->value,
                     context_->phase, context_->index,    context_->length};
        }
        if (host_ != nullptr) host_->scheduleAfter(voice_, static_cast<std::uint32_t>(n.b), ms, saved);
        return;
    }
    case AstKind::Block: executeBlock(index); return;
    default: fault(n.line, "internal error: not a statement"); return;
    }
}

// An if and its elifs: one statement step for the whole chain; each further
// condition costs work like any other evaluation.
void Interpreter::executeIf(std::int32_t index) {
    std::int32_t current = index;
    // A loop instead of recursion keeps a long elif chain from using call stack.
    while (true) {
        const AstNode& branch = program_->nodes[static_cast<std::size_t>(current)];
        const ScriptValue condition = evaluate(branch.a);
        if (faulted_) return;
        if (truth(condition)) {
            executeBlock(branch.b);
            return;
        }
        // The link holds -1 for no else, a Block for else, or another If for elif.
        const std::int32_t elsePart = branch.c;
        if (elsePart == -1 || !validNode(elsePart)) return;
        const AstNode& next = program_->nodes[static_cast<std::size_t>(elsePart)];
        if (next.kind == AstKind::Block) {
            executeBlock(elsePart);
            return;
        }
        if (next.kind != AstKind::If) {
            fault(next.line, "internal error: not a statement");
            return;
        }
        // The charge also ends a malformed chain that links back to itself, since every pass uses
        // budget.
        if (!chargeWork(next.line)) return;
        current = elsePart;
    }
}

// ---- expressions ------------------------------------------------------------------

bool Interpreter::pushFrame(std::int32_t node) {
    if (frameTop_ >= stackCapacity_) {
        fault(0, "internal error: expression too deep");
        return false;
    }
    frames_[frameTop_++] = {node, 0};
    return true;
}

bool Interpreter::pushValue(ScriptValue v) {
    if (valueTop_ >= stackCapacity_) {
        fault(0, "internal error: expression too deep");
        return false;
    }
    values_[valueTop_++] = v;
    return true;
}

ScriptValue Interpreter::readVariable(const AstNode& n) const {
    // Variables are stored as bare doubles, so a boolean kept in one reads back as the number 1 or
    // 0 and may then be used in arithmetic.
    switch (n.scope) {
    case VarScope::Global: return number(global(n.a));
    case VarScope::Voice: return number(voiceVariable(voice_, n.a));
    case VarScope::Event:
        if (context_ == nullptr) return number(0.0);
        // The case numbers are the kField indices and must change with them. Playing is the one
        // field that reads as a boolean.
        switch (n.a) {
        case 0: return number(context_->pitch);
        case 1: return number(context_->velocity);
        case 2: return number(context_->channel);
        case 3: return number(context_->value);
        case 4: return number(context_->phase);
        case 5: return number(context_->index);
        case 6: return number(context_->time);
        case 7: return number(context_->bpm);
        case 8: return boolean(context_->playing);
        case 9: return number(context_->length);
        default: return number(0.0);
        }
    }
    return number(0.0);
}

ScriptValue Interpreter::binaryResult(const AstNode& n, ScriptValue left, ScriptValue right) {
    const auto op = static_cast<TokenKind>(n.op);
    const double a = left.value;
    const double b = right.value;
    switch (op) {
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent:
        // Checked before any arithmetic, so true + 1 faults. Comparisons further down look at the
        // values alone, which makes true == 1 true.
        if (left.kind == ValueKind::Boolean || right.kind == ValueKind::Boolean) {
            fault(n.line, "cannot use a boolean in arithmetic");
            return number(0.0);
        }
        switch (op) {
        case TokenKind::Plus: return number(a + b);
        case TokenKind::Minus: return number(a - b);
        case TokenKind::Star: return number(a * b);
        case TokenKind::Slash: return number(b == 0.0 ? 0.0 : a / b);  // a NaN divisor divides
        // fmod keeps the sign of the left operand: -7 % 3 is -1. A zero divisor gives 0, as with
        // division.
        default: return number(b == 0.0 ? 0.0 : std::fmod(a, b));
        }
    case TokenKind::Equal: return boolean(a == b);
    case TokenKind::NotEqual: return boolean(a != b);
    case TokenKind::Less: return boolean(a < b);
    case TokenKind::Greater: return boolean(a > b);
    case TokenKind::LessEqual: return boolean(a <= b);
    case TokenKind::GreaterEqual: return boolean(a >= b);
    default: fault(n.line, "internal error: bad binary operator"); return number(0.0);
    }
}

// Post-order walk with explicit frame and value stacks. A frame's stage counts
// the children already evaluated; "and"/"or" decide after the first whether
// the second is evaluated at all. Calls evaluate their arguments the same way
// and dispatch once all are on the value stack.
ScriptValue Interpreter::evaluate(std::int32_t root) {
    if (faulted_) return number(0.0);
    // Both tops are remembered so that the loop works on its own part of the stacks and a fault
    // can drop exactly what was added.
    const std::size_t frameBase = frameTop_;
    const std::size_t valueBase = valueTop_;
    pushFrame(root);
    while (frameTop_ > frameBase && !faulted_) {
        // The reference survives pushes because the frame array has a fixed size and is not
        // reallocated.
        Frame& f = frames_[frameTop_ - 1];
        if (!validNode(f.node)) {  // an index outside the tree reads as 0
            completeFrame(number(0.0));
            continue;
        }
        const AstNode& n = program_->nodes[static_cast<std::size_t>(f.node)];
        // A frame comes back here after each child, so the charge is tied to stage 0 to bill a
        // node once.
        if (f.stage == 0 && !chargeWork(n.line)) break;
        switch (n.kind) {
        case AstKind::Number: completeFrame(number(n.value)); break;
        case AstKind::Bool: completeFrame(boolean(n.value != 0.0)); break;
        case AstKind::Variable: completeFrame(readVariable(n)); break;
        case AstKind::Unary: stepUnary(f, n); break;
        case AstKind::Binary: stepBinary(f, n); break;
        case AstKind::Call: stepCall(f, n); break;
        case AstKind::String: fault(n.line, "internal error: string used as a value"); break;
        default: fault(n.line, "internal error: not an expression"); break;
        }
    }
    if (faulted_) {
        frameTop_ = frameBase;
        valueTop_ = valueBase;
        return number(0.0);
    }
    // Each finished frame leaves exactly one value, so the root's result is the one left above
    // valueBase.
    return values_[--valueTop_];
}

// The frame on top is done: its value replaces it.
void Interpreter::completeFrame(ScriptValue v) {
    // The slot just freed can be reused by the next push, so callers do not touch their frame
    // after this.
    --frameTop_;
    pushValue(v);
}

void Interpreter::stepUnary(Frame& f, const AstNode& n) {
    if (f.stage == 0) {
        // The stage moves on before the operand is pushed, so the next visit finds the operand's
        // value on the stack instead of pushing it again.
        f.stage = 1;
        pushFrame(n.a);
        return;
    }
    const ScriptValue v = values_[--valueTop_];
    if (n.op == static_cast<std::uint8_t>(TokenKind::Not)) {
        // Accepts numbers as well as booleans: not 0 is true, not 5 is false, and not NaN is
        // false.
        completeFrame(boolean(v.value == 0.0));
    } else if (n.op == static_cast<std::uint8_t>(TokenKind::Minus)) {
        if (v.kind == ValueKind::Boolean) {
            // The frame is left in place; evaluate() resets both stacks when it sees the fault.
            fault(n.line, "cannot negate a boolean");
        } else {
            completeFrame(number(-v.value));
        }
    } else {
        fault(n.line, "internal error: bad unary operator");
    }
}

// "and" and "or" decide after the left operand whether the right one is
// evaluated at all.
void Interpreter::stepBinary(Frame& f, const AstNode& n) {
    const bool isAnd = n.op == static_cast<std::uint8_t>(TokenKind::And);
    const bool isOr = n.op == static_cast<std::uint8_t>(TokenKind::Or);
    if (f.stage == 0) {
        f.stage = 1;
        pushFrame(n.a);
    } else if (f.stage == 1) {
        if (isAnd || isOr) {
            const bool left = truth(values_[--valueTop_]);
            if (isAnd ? !left : left) {
                // The result is a boolean whatever the operand was, so 5 or x gives true without
                // evaluating x, and 0 and x gives false.
                completeFrame(boolean(left));
                return;
            }
        }
        // For arithmetic and comparisons the left value stays on the stack while the right one is
        // evaluated; for and/or it was already popped above.
        f.stage = 2;
        pushFrame(n.b);
    } else if (isAnd || isOr) {
        // Reached when the left operand did not decide, so the truth of the right one is the
        // answer.
        completeFrame(boolean(truth(values_[--valueTop_])));
    } else {
        // The right operand was pushed last, so it comes off first; swapping the two pops would
        // reverse minus, division and ordering.
        const ScriptValue right = values_[--valueTop_];
        const ScriptValue left = values_[--valueTop_];
        const ScriptValue r = binaryResult(n, left, right);
        if (!faulted_) completeFrame(r);
    }
}

// The arguments one by one, then the built-in over all of them.
void Interpreter::stepCall(Frame& f, const AstNode& n) {
    if (n.op >= kBuiltinCount) {
        fault(n.line, "internal error: bad built-in");
        return;
    }
    // callBuiltin() copies the arguments into an array of kMaxCallArguments entries, so the count
    // must not exceed that.
    const int count = std::min<int>(n.count, kMaxCallArguments);
    if (n.a < 0 || static_cast<std::size_t>(n.a) + static_cast<std::size_t>(count) > program_->children.size()) {
        fault(n.line, "internal error: bad built-in");
        return;
    }
    if (f.stage < count) {
        const std::int32_t arg = program_->children[static_cast<std::size_t>(n.a + f.stage)];
        // Advanced before the push, so the next visit continues with the following argument; once
        // stage equals count, all values are ready.
        ++f.stage;
        // log's string arguments are read from the tree when the line
        // is built; a placeholder keeps the argument positions.
        if (n.op == static_cast<std::uint8_t>(Builtin::Log) && validNode(arg) &&
            program_->nodes[static_cast<std::size_t>(arg)].kind == AstKind::String) {
            pushValue(number(0.0));
        } else {
            pushFrame(arg);
        }
        return;
    }
    // The arguments lie next to each other in call order, the first one deepest. The pointer stays
    // good during the call because the built-in pushes nothing.
    const ScriptValue* args = values_.get() + (valueTop_ - static_cast<std::size_t>(count));
    const ScriptValue r = callBuiltin(n, args, count);
    valueTop_ -= static_cast<std::size_t>(count);
    if (!faulted_) completeFrame(r);
}

// ---- built-ins --------------------------------------------------------------------

namespace {

// Full price of a call in work units, including the one unit evaluate() has already charged for
// its node.
std::int64_t builtinWork(Builtin builtin) {
    switch (builtin) {
    case Builtin::Play:
    case Builtin::Hold: return kVoiceStartWork;
    case Builtin::Log: return kLogLineWork;
    case Builtin::Stop:
    case Builtin::Release: return kNoteEndWork;
    case Builtin::Sin:
    case Builtin::Cos:
    case Builtin::Pow:
    case Builtin::Sqrt: return kMathWork;
    default: return 1;
    }
}

} // namespace

ScriptValue Interpreter::callBuiltin(const AstNode& call, const ScriptValue* args, int count) {
    double arg[kMaxCallArguments] = {};  // arguments not written read as 0
    for (int i = 0; i < count; ++i) arg[i] = args[i].value;
    const double a = arg[0];
    const double b = arg[1];
    const double c = arg[2];
    // Index of the parameter row that modulate, ramp, set and get pass to the host.
    const std::int32_t row = call.c;
    ScriptHost* host = host_;
    const auto builtin = static_cast<Builtin>(call.op);
    // The call's node was charged one unit; the costly ones pay the rest.
    if (const std::int64_t extra = builtinWork(builtin) - 1; extra > 0 && !chargeWork(call.line, extra)) {
        return number(0.0);
    }
    switch (builtin) {
    case Builtin::Sin: return number(std::sin(a));
    case Builtin::Cos: return number(std::cos(a));
    case Builtin::Abs: return number(std::fabs(a));
    // With NaN the comparison is false and the first argument is returned: min(NaN, 1) is NaN but
    // min(1, NaN) is 1. Max behaves the same way.
    case Builtin::Min: return number(b < a ? b : a);
    case Builtin::Max: return number(a < b ? b : a);
    case Builtin::Floor: return number(std::floor(a));
    case Builtin::Ceil: return number(std::ceil(a));
    case Builtin::Round: return number(std::round(a));
    case Builtin::Clamp: {
        double lo = b;
        double hi = c;
        // Bounds may come in either order: clamp(12, 10, 0) uses 0 to 10 and gives 10. A NaN first
        // argument passes through, as both comparisons fail.
        if (lo > hi) std::swap(lo, hi);
        return number(lo > a ? lo : (hi < a ? hi : a));
    }
    case Builtin::Pow: return number(std::pow(a, b));
    // A negative argument gives 0 instead of NaN.
    case Builtin::Sqrt: return number(a < 0.0 ? 0.0 : std::sqrt(a));
    case Builtin::Random: return number(random01());
    case Builtin::Modulate:
        if (host != nullptr) host->setModulation(voice_, row, finiteOrZero(a));
        return number(0.0);
    case Builtin::Ramp:
        // A ramp time that is negative, NaN or infinite is passed as 0.
        if (host != nullptr) host->rampModulation(voice_, row, finiteOrZero(a), std::isfinite(b) && b > 0.0 ? b : 0.0);
        return number(0.0);
    case Builtin::Set:
        if (host != nullptr) host->setParameter(voice_, row, finiteOrZero(a));
        return number(0.0);
    case Builtin::Get: return number(host != nullptr ? host->getParameter(row) : 0.0);
    case Builtin::Play:
        // Play and hold share this count, which lasts until resetBlockWork(). Calls over the limit
        // are ignored without a fault, though their work has been charged.
        if (host != nullptr && voiceStarts_ < kMaxVoiceStartsPerCall) {
            ++voiceStarts_;
            host->playNote(a, b, c);
        }
        return number(0.0);
    case Builtin::Stop:
        if (host != nullptr) host->stopNote(a);
        return number(0.0);
    case Builtin::Log:
        // Lines over the limit are dropped silently and the script goes on.
        if (logLines_ < kMaxLogLinesPerCall) {
            ++logLines_;
            logLine(call, args, count);
        }
        return number(0.0);
    case Builtin::Hold:
        if (host != nullptr && voiceStarts_ < kMaxVoiceStartsPerCall) {
            ++voiceStarts_;
            host->holdNote(a, b, c);
        }
        return number(0.0);
    case Builtin::Release:
        if (host != nullptr) host->releaseNote(a);
        return number(0.0);
    case Builtin::HeldCount: return number(host != nullptr ? host->heldCount() : 0);
    // Without a host the queries answer with fixed values: -1 for a pitch or chord tone, 0 for
    // counts and positions, and the rounded input for scaleQuantize.
    case Builtin::HeldPitch: return number(host != nullptr ? host->heldPitch(toInt(a)) : -1);
    case Builtin::ScaleQuantize: return number(host != nullptr ? host->scaleQuantize(toInt(a)) : toInt(a));
    case Builtin::InScale: return boolean(host != nullptr && host->inScale(toInt(a)));
    case Builtin::Degree: return number(host != nullptr ? host->degree(toInt(a)) : 0);
    case Builtin::ChordSize: return number(host != nullptr ? host->chordSize() : 0);
    case Builtin::ChordTone: return number(host != nullptr ? host->chordTone(toInt(a)) : -1);
    case Builtin::Bar: return number(host != nullptr ? host->bar() : 0);
    case Builtin::BeatInBar: return number(host != nullptr ? host->beatInBar() : 0.0);
    case Builtin::RandomInt: return number(randomInt(a, b));
    case Builtin::Skip:
        if (host != nullptr) host->skip();
        return number(0.0);
    }
    fault(call.line, "internal error: bad built-in");
    return number(0.0);
}

// One line of at most 255 bytes: arguments separated by one blank, strings as
// written, booleans as true/false, numbers as "%g".
void Interpreter::logLine(const AstNode& call, const ScriptValue* args, int count) {
    LineWriter w{logBuffer_.data(), logBuffer_.size() - 1};
    for (int i = 0; i < count; ++i) {
        if (i > 0) w.append(" ", 1);
        // The tree is consulted again because a string argument left only a placeholder 0 in args;
        // the node's kind tells it apart from a real number.
        const std::int32_t node = program_->children[static_cast<std::size_t>(call.a + i)];
        const AstNode* arg = validNode(node) ? &program_->nodes[static_cast<std::size_t>(node)] : nullptr;
        if (arg != nullptr && arg->kind == AstKind::String) {
            // A string index outside the table adds no text, but the blank before it remains.
            if (arg->a >= 0 && static_cast<std::size_t>(arg->a) < program_->strings.size()) {
                const std::string& text = program_->strings[static_cast<std::size_t>(arg->a)];
                w.append(text.data(), text.size());
            }
        } else if (args[i].kind == ValueKind::Boolean) {
            w.append(args[i].value != 0.0 ? "true" : "false");
        } else {
            // log("v", 0.5, true) writes "v 0.5 true", and 1000000 appears as "1e+06" because six
            // digits are kept.
            w.appendNumber(args[i].value);
        }
    }
    w.terminate();
    // The buffer is a member that the next log line overwrites, so the text holds only until then.
    if (host_ != nullptr) host_->log(logBuffer_.data());
}

} // namespace lumoscript
