/*
 * Starts each command as a child process whose standard input is one shared pipe, catches its
 * output in files in the scratch folder and returns exit codes and texts. Closing the pipe in the
 * parent gives the children end-of-file together, and waitForRelease is the child's half of that
 * handshake. Files rather than pipes take the output, so the parent can poll them for the ready
 * line and no child stalls on a full pipe. The Windows and POSIX branches follow the same order:
 * start, optionally poll, release, wait, then read.
 */
#include "tests/support/child_processes.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#if defined(_WIN32)
#  include "presets/platform/windows_headers.h"
#else
#  include <fcntl.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace orvanta::test {
namespace {

namespace fs = std::filesystem;

// The line feed belongs to the match, so a half-written line does not count as ready.
constexpr std::string_view kReady = "ready\n";

// A file that cannot be opened gives an empty string, which the poll takes as a child that has not
// spoken yet.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
#if defined(_WIN32)
    std::erase(out, '\r');  // text streams end lines with CR LF there
#endif
    return out;
}

// The program's output so far begins with its "ready" line.
bool saidReady(const fs::path& out) { return readAll(out).starts_with(kReady); }

#if defined(_WIN32)
std::wstring wide(const std::string& text) {
    // MultiByteToWideChar fails on a zero length, so empty text is answered before the measuring
    // call.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// One argument quoted by the rule the C runtime splits command lines with.
std::wstring quoted(const std::string& argument) {
    const std::wstring text = wide(argument);
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows whether they stand before a quote,
    // where they need doubling.
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3: two for the backslash itself and one
        // that escapes the quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled, or a trailing backslash, as in a folder path, would escape the closing quote.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}
#endif

} // namespace

std::vector<ChildRun> runTogether(const std::vector<std::vector<std::string>>& commands, const fs::path& scratch,
                                  bool untilReady) {
    std::vector<ChildRun> runs(commands.size());
    const auto outFile = [&](std::size_t k, const char* stream) {
        return scratch / ("child" + std::to_string(k) + "." + stream);
    };
#if defined(_WIN32)
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE gateRead = nullptr;
    HANDLE gateWrite = nullptr;
    if (!CreatePipe(&gateRead, &gateWrite, &inherit, 0)) return runs;
    SetHandleInformation(gateWrite, HANDLE_FLAG_INHERIT, 0);  // only the parent holds the gate open
    std::vector<HANDLE> processes(commands.size(), nullptr);
    for (std::size_t k = 0; k < commands.size(); ++k) {
        std::wstring line;
        for (const std::string& argument : commands[k]) line += (line.empty() ? L"" : L" ") + quoted(argument);
        // Read sharing lets the parent poll the file while the child still has it open for
        // writing.
        HANDLE out = CreateFileW(outFile(k, "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                 nullptr);
        HANDLE err = CreateFileW(outFile(k, "err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                 nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = gateRead;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line, hence the mutable buffer. A failed start
        // leaves a null handle, which the later loops skip, so that run keeps code -1.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            processes[k] = process.hProcess;
        }
        CloseHandle(out);
        CloseHandle(err);
    }
    if (untilReady) {
        for (std::size_t k = 0; k < commands.size(); ++k)
            while (processes[k] && !saidReady(outFile(k, "out")) &&
                   WaitForSingleObject(processes[k], 0) == WAIT_TIMEOUT)
                Sleep(1);
    }
    CloseHandle(gateRead);
    CloseHandle(gateWrite);  // the release: every child's input ends now
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (!processes[k]) continue;
        WaitForSingleObject(processes[k], INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(processes[k], &code)) runs[k].code = static_cast<int>(code);
        CloseHandle(processes[k]);
    }
#else
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return runs;
    std::vector<pid_t> children(commands.size(), -1);
    for (std::size_t k = 0; k < commands.size(); ++k) {
        // The paths and argument pointers are built before the fork, so the child has only system
        // calls to make before exec.
        const std::string out = outFile(k, "out").string();
        const std::string err = outFile(k, "err").string();
        std::vector<char*> argv;
        for (const std::string& argument : commands[k]) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // The pipe's write end closes with exec (O_CLOEXEC): only the
            // parent holds the gate open.
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(gate[0], 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        children[k] = child;
    }
    std::vector<int> statuses(commands.size(), 0);
    // A child reaped during the poll cannot be waited for again, so its status is kept and the
    // final wait passes over it.
    std::vector<bool> ended(commands.size(), false);
    if (untilReady) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            while (children[k] >= 0 && !saidReady(outFile(k, "out"))) {
                if (::waitpid(children[k], &statuses[k], WNOHANG) == children[k]) {
                    ended[k] = true;
                    break;
                }
                ::usleep(1000);
            }
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);  // the release
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (children[k] < 0) continue;
        if (!ended[k]) ::waitpid(children[k], &statuses[k], 0);
        // A child ended by a signal has no exit code and reports -1.
        runs[k].code = WIFEXITED(statuses[k]) ? WEXITSTATUS(statuses[k]) : -1;
    }
#endif
    // Read only after the waits above, when the children have finished writing.
    for (std::size_t k = 0; k < commands.size(); ++k) {
        runs[k].out = readAll(outFile(k, "out"));
        runs[k].err = readAll(outFile(k, "err"));
        if (untilReady && runs[k].out.starts_with(kReady)) runs[k].out.erase(0, kReady.size());
    }
    return runs;
}

void waitForRelease() {
    std::fputs(kReady.data(), stdout);
    // Standard output to a file is buffered in full; without the flush the parent would not see
    // the line while this process waits.
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
}

} // namespace orvanta::test
