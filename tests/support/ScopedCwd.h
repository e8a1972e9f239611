#pragma once
// The working folder of the test process, and so of the programs it starts, for one scope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zv::test {

class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : FOld(::getcwd(nullptr, 0)) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
    ~ScopedCwd() {
        if (FOld && ::chdir(FOld) != 0) ADD_FAILURE() << "chdir back";
        ::free(FOld);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    char* FOld;
};

}  // namespace zv::test
