// Child processes for the tests: a built program run to its exit, and a case body run in a
// re-executed copy of the test program where process-wide state starts afresh.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace support {

// Runs args[0] with the rest as its arguments, standard error to stderr_path when given;
// returns the exit status, -1 when it did not exit normally.
inline int run_program(const std::vector<std::string>& args, const char* stderr_path = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        if (stderr_path) {
            int fd = open(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Suites whose cases use IN_FRESH_PROCESS: the child is a fresh run of the program, not a fork
// of one that may hold threads.
class FreshProcessTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace support

#define IN_FRESH_PROCESS(body)                                                        \
    EXPECT_EXIT(                                                                      \
        {                                                                             \
            body;                                                                     \
            exit(testing::Test::HasFailure() ? 1 : 0);                                \
        },                                                                            \
        testing::ExitedWithCode(0), "")
