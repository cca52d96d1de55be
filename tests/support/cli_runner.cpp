/*
 * Forks a child, points its three standard streams at /dev/null and files, replaces it with the
 * program and waits for it to end. The public runners differ only in what they hand to Run: a
 * user, a setup function or an output file. Because output goes to files and not pipes, the child
 * cannot block on a full pipe while the parent waits. Lines and PathLines cut such text up for
 * checks.
 */
#include "support/cli_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace itdb::test {

namespace {

ProgramResult Run(const std::string *outFile, const std::string &program, const std::vector<std::string> &args,
                  std::optional<uid_t> user, ChildSetup setup = nullptr, const void *context = nullptr) {
    TempDir io;
    const std::string outPath = outFile ? *outFile : io.File("stdout");
    const std::string errPath = io.File("stderr");
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer into words, which must not grow after this. The array is built before
    // fork, since allocating is not async-signal-safe.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ProgramResult result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        const int in = open("/dev/null", O_RDONLY);
        // A caller's file must already exist: it is opened without O_CREAT and is not truncated.
        const int out =
            outFile ? open(outPath.c_str(), O_WRONLY) : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        // No group of the caller's is kept: the modes are the user's own.
        if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
        // Comes after the redirection, so limits it sets cannot hinder opening the files above.
        if (setup && !setup(context)) _exit(77);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A child killed by a signal leaves status at -1, as a failed fork does.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (!outFile) result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args, std::optional<uid_t> user) {
    return Run(nullptr, program, args, user);
}

ProgramResult RunProgramSetUp(const std::string &program, const std::vector<std::string> &args, ChildSetup setup,
                              const void *context) {
    return Run(nullptr, program, args, std::nullopt, setup, context);
}

ProgramResult RunProgramInto(const std::string &outPath, const std::string &program,
                             const std::vector<std::string> &args) {
    return Run(&outPath, program, args, std::nullopt);
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // Without a final line feed end is npos, and the huge count makes substr take the rest. An
        // empty line between two line feeds is kept.
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> PathLines(const std::string &m3u) {
    std::vector<std::string> paths;
    for (const std::string &line : Lines(m3u))
        if (!line.empty() && line[0] != '#') paths.push_back(line);
    return paths;
}

}  // namespace itdb::test
