#pragma once
// Runs programs as separate processes started together, for tests of what two
// instances (two hosts, two runs of a tool) do to one folder at the same
// moment. Every program is started first with its standard input a pipe that
// stays open; closing it releases them all at once. A program that wants to
// start its work together with the others calls waitForRelease when it is
// ready: it says so with the line "ready" and reads its input to the end;
// others ignore their input. Then each is waited for. Works natively and,
// with Windows programs, under wine.
#include <filesystem>
#include <string>
#include <vector>

namespace orvanta::test {

struct ChildRun {
    int code = -1;    // the exit code; -1 when the program did not start or did not end normally
    std::string out;  // what it wrote to its standard output
    std::string err;  // and to its standard error
};

// Runs each command (the program's path, then its arguments, as UTF-8) in a
// process of its own; output is caught in files in `scratch`. With
// `untilReady`, the release waits until every program has said "ready" (or
// has ended), and that line is not part of its output. The results are in
// the order of the commands.
std::vector<ChildRun> runTogether(const std::vector<std::vector<std::string>>& commands,
                                  const std::filesystem::path& scratch, bool untilReady = false);

// A helper program's start gate: prints the line "ready" and reads the
// standard input to its end.
void waitForRelease();

} // namespace orvanta::test
