#pragma once
// Runs a compiled patch script on the audio thread. The script runtime owns
// one interpreter, binds each newly installed program with start() and hands
// it one event record per handler run. The interpreter keeps the script's
// variables and random streams, reaches the synth only through ScriptHost,
// and reports the statements each run executed so the runtime can hold its
// per-call budget. A run that goes wrong ends with a fault, logged through
// the host as "script fault (line N): message"; only that run stops.
//
// Every operation but the constructor runs on the audio thread: nothing is
// allocated, locked or waited for. Expressions are evaluated with an explicit
// stack sized at construction, so the deepest tree the node limit allows
// (a chain of some 4,000 binary operators) costs no native stack.
#include "script/program.h"
#include "script/script_host.h"

#include <array>
#include <cstdint>
#include <memory>

namespace lumoscript {

enum class ValueKind : std::uint8_t { Number = 0, Boolean = 1 };

// Only expressions make booleans; variables, event fields (except playing)
// and host results (except in_scale) are numbers. A boolean's value is 1 or 0.
struct ScriptValue {
    double value = 0.0;
    ValueKind kind = ValueKind::Number;
};

// The record of one handler run, built by the runtime (or by the interpreter
// for initializers and after blocks). Fields pitch..length are the event
// names a handler reads; the runtime reads pitch and velocity back after an
// 'on key' run, which may assign them.
struct EventContext {
    std::int32_t kind = 0;     // EventKind; cc and after runs carry Tick
    std::int32_t voice = -1;   // 0..31, or -1 for none
    double pitch = 0.0;
    double velocity = 0.0;     // 0..127 scale
    double channel = 0.0;
    double value = 0.0;
    double phase = 0.0;
    double index = 0.0;
    double time = 0.0;
    double bpm = 0.0;
    bool playing = false;
    std::uint64_t noteSeed = 0;  // seeds the voice's random stream in note runs
    double length = 0.0;
};

// At most this many statements in one run; the next one faults.
inline constexpr std::int32_t kStatementBudget = 10000;
// Work is one unit per statement, per expression node evaluated and per loop
// iteration. The statement budget alone does not bound a run: one statement
// may evaluate thousands of nodes, inside nested repeats. Measured (release
// build, one 2.1 GHz core): about 8 ns a unit, and 6.6 units for an ordinary
// statement, so an ordinary tick handler of a few hundred statements uses some
// 2,000 units. A run may spend 250,000 units (10,000 statements of about 20
// nodes each; some 2 ms), a render call 500,000 (about 4 ms, comparable to
// the 50,000 statements the runtime allows a call at ordinary size). Beyond
// either the run faults with the statement-budget message.
inline constexpr std::int64_t kRunWorkBudget = 250000;
inline constexpr std::int64_t kBlockWorkBudget = 500000;
// Built-ins whose cost is far above a node's are charged what they cost, in
// the same units (measured in the interpreter benchmark): a voice start
// (hold, play) some 2 us, a log line's formatting some 0.5 us, a note end
// (stop, release: a search of the voices and the release hooks' bookkeeping)
// and the transcendental functions a few nodes' worth.
inline constexpr std::int64_t kVoiceStartWork = 256;
inline constexpr std::int64_t kLogLineWork = 64;
inline constexpr std::int64_t kNoteEndWork = 16;
inline constexpr std::int64_t kMathWork = 4;
// At most this many voice starts and log lines in one render call; further
// ones are dropped (32 voices cannot sound more notes, and the log ring holds
// 64 lines), so that neither grows with a script's loops.
inline constexpr std::int32_t kMaxVoiceStartsPerCall = 64;
inline constexpr std::int32_t kMaxLogLinesPerCall = 64;
// Most voices the runtime renders; voice variables and streams exist for each.
inline constexpr int kScriptVoices = 32;
// Lengths, including the terminating NUL, of a log line and a fault text.
inline constexpr std::size_t kLogLineBytes = 256;
inline constexpr std::size_t kFaultMessageBytes = 96;
inline constexpr std::size_t kFaultLineBytes = 160;

class Interpreter {
public:
    // When the evaluation stacks are allocated: at construction, or by
    // reserveStacks, which the script runtime calls before it hands over its
    // first program (an engine without a script never holds them).
    enum class Stacks { Now, Later };
    // Main thread.
    explicit Interpreter(Stacks stacks = Stacks::Now);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // [main-thread] Allocates the evaluation stacks unless it has them. An
    // interpreter without them faults on the first expression it evaluates.
    void reserveStacks();

    // Binds program and host, clears every variable and the fault state,
    // derives the random streams and, when the program compiled, evaluates the
    // global initializers. The init handler is run afterwards through runEvent.
    void start(const Program* program, ScriptHost* host, std::uint64_t liveSeed, std::uint64_t engineSeed);
    // Derives the base seed and the global stream again (voice streams are
    // re-derived per note).
    void reseed(std::uint64_t liveSeed, std::uint64_t engineSeed);

    // Each run returns the statements it executed (the one over budget
    // included); 0 when no compiled program is bound.
    std::int32_t runEvent(EventContext& context, ScriptHost* host);
    // Whether runEvent would execute a handler for an event of this kind other
    // than a note (a note also sets its voice's variables without one).
    bool runsHandler(EventKind kind) const {
        const auto k = static_cast<std::int32_t>(kind);
        return program_ != nullptr && program_->ok && k >= 0 && k < kEventKindCount &&
               program_->handlers[static_cast<std::size_t>(k)] != -1;
    }
    std::int32_t runControlChange(std::int32_t number, EventContext& context, ScriptHost* host);
    // A pending after block: node is the after body, voice 0..31 or -1.
    std::int32_t runAfter(std::int32_t node, std::int32_t voice, const SavedContext& saved, double time, double bpm,
                          bool playing, ScriptHost* host);

    // Sets the 16 variables of voice 0..31 to 0 (other values are ignored).
    void clearVoice(std::int32_t voice);
    // Starts a new render call's work budget and its counts of voice starts
    // and log lines; the runtime calls it once per render call, where it
    // clears its own per-call statement count.
    void resetBlockWork();
    // The work units one render call may spend, 1..kBlockWorkBudget (the
    // default); the runtime sets it from the real time a call has.
    void setBlockWorkBudget(std::int64_t units);
    bool blockWorkSpent() const { return blockWork_ >= blockBudget_; }

    // Conversion of built-in arguments to integers: 0 for NaN and infinities,
    // limited to +-1,000,000, else rounded with halves away from zero.
    static std::int32_t toInt(double x);

    const Program* program() const { return program_; }
    double global(int slot) const;
    double voiceVariable(int voice, int slot) const;
    std::uint64_t baseSeed() const { return baseSeed_; }
    // The fault state of the latest run (kept until the next run starts).
    bool faulted() const { return faulted_; }
    std::int32_t faultLine() const { return faultLine_; }
    // Work units spent by the latest run and in the current render call.
    std::int64_t runWork() const { return runWork_; }
    std::int64_t blockWork() const { return blockWork_; }

private:
    struct Frame {
        std::int32_t node;
        std::uint16_t stage;  // how far the node's evaluation has come
    };

    void beginRun(EventContext& context, ScriptHost* host);
    std::int32_t finish();
    void deriveSeeds(std::uint64_t liveSeed, std::uint64_t engineSeed);
    void fault(std::uint32_t line, const char* message);
    bool chargeWork(std::uint32_t line, std::int64_t units = 1);
    bool validNode(std::int32_t index) const;

    void execute(std::int32_t index);
    void executeBlock(std::int32_t index);
    void executeIf(std::int32_t index);
    ScriptValue evaluate(std::int32_t root);
    // One step of evaluate's walk for the frame on top: push a child, or
    // take the children's values and complete the frame.
    void stepUnary(Frame& f, const AstNode& n);
    void stepBinary(Frame& f, const AstNode& n);
    void stepCall(Frame& f, const AstNode& n);
    void completeFrame(ScriptValue v);
    ScriptValue readVariable(const AstNode& node) const;
    ScriptValue binaryResult(const AstNode& node, ScriptValue left, ScriptValue right);
    ScriptValue callBuiltin(const AstNode& call, const ScriptValue* args, int count);
    void logLine(const AstNode& call, const ScriptValue* args, int count);
    double random01();
    double randomInt(double a, double b);

    bool pushFrame(std::int32_t node);
    bool pushValue(ScriptValue v);

    const Program* program_ = nullptr;
    std::array<double, kMaxGlobals> globals_{};
    std::array<std::array<double, kMaxVoiceVariables>, kScriptVoices> voiceVariables_{};
    std::uint64_t globalStream_ = 0;
    std::array<std::uint64_t, kScriptVoices> voiceStreams_{};
    std::uint64_t baseSeed_ = 0;
    EventContext* context_ = nullptr;
    ScriptHost* host_ = nullptr;
    std::int32_t voice_ = -1;
    std::int32_t steps_ = 0;
    bool faulted_ = false;
    std::int32_t faultLine_ = 0;
    std::array<char, kFaultMessageBytes> faultMessage_{};

    std::int64_t runWork_ = 0;
    std::int64_t blockWork_ = 0;
    std::int64_t blockBudget_ = kBlockWorkBudget;
    std::int32_t voiceStarts_ = 0;  // this render call's
    std::int32_t logLines_ = 0;
    int blockDepth_ = 0;

    // Evaluation stacks: a compiled tree holds at most kMaxNodes nodes, and
    // pending frames (ancestors) and pending values (finished children) are
    // distinct nodes, so kMaxNodes entries each always suffice.
    std::unique_ptr<Frame[]> frames_;
    std::unique_ptr<ScriptValue[]> values_;
    std::size_t stackCapacity_ = 0;  // kMaxNodes once the stacks are allocated
    std::size_t frameTop_ = 0;
    std::size_t valueTop_ = 0;

    std::array<char, kLogLineBytes> logBuffer_{};
    std::array<char, kFaultLineBytes> faultLineBuffer_{};
};

} // namespace lumoscript
