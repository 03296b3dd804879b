// Times dir_size, and the walk of get_cache_size (dir_sizes of the data and cache directories with helpers
// on a task pool of 4), against `du -sb`, and clear_http_cache_in against `rm -rf`, in the same run, on
// trees in /dev/shm (tmpfs, so the kernel's own work is all there is): 100,000 files in 1,000 directories,
// and a chain 2,000 levels deep. Prints the medians of wall and processor time and their ratios.

#include "app/cache/dir_size.hpp"
#include "app/cache/http_cache.hpp"
#include "platform/core/task_pool.hpp"
#include "platform/core/unique_fd.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

// Runs a command with its output discarded; true when it exits with status 0.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return failed == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall time, and processor time (user + system, of this process and of the children it waited for), which
// a busy machine disturbs less.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double cpu_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage {};
        ::getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    }
    return total;
}

Timing timed(const std::function<void()>& work) {
    auto start = Clock::now();
    double cpu_start = cpu_seconds();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu_start};
}

// Runs `a` then `b`, or `b` then `a`, so neither side always has the warmer caches.
void in_turn(bool a_first, const std::function<void()>& a, const std::function<void()>& b) {
    (a_first ? a : b)();
    (a_first ? b : a)();
}

Timing median(const std::vector<Timing>& timings) {
    std::vector<double> wall, cpu;
    for (const auto& t : timings) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void make_file(int dir, const std::string& name, off_t size) {
    zs::UniqueFd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    check(file && ::ftruncate(file.get(), size) == 0, "cannot create " + name);
}

// 1,000 directories (10 of 100) holding 100 files each, of random lengths up to 64 KiB (sparse).
void make_wide_tree(const fs::path& root) {
    std::mt19937 random(42);
    for (int top = 0; top < 10; ++top) {
        for (int sub = 0; sub < 100; ++sub) {
            fs::path dir = root / ("top" + std::to_string(top)) / ("dir" + std::to_string(sub));
            fs::create_directories(dir);
            zs::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int f = 0; f < 100; ++f)
                make_file(fd.get(), "file" + std::to_string(f), static_cast<off_t>(random() % 65536));
        }
    }
}

// A chain of 2,000 directories, each holding one file: longer than a path may be, so built by handles.
void make_chain(const fs::path& root) {
    fs::create_directories(root);
    zs::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < 2000; ++level) {
        check(::mkdirat(dir.get(), "d", 0755) == 0, "mkdirat");
        zs::UniqueFd sub(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        make_file(sub.get(), "f", 10);
        dir = std::move(sub);
    }
}

struct Comparison {
    const char* what;
    Timing ours;
    Timing theirs;
};

Comparison compare_measuring(const char* what, const fs::path& tree, int repetitions) {
    std::vector<Timing> ours, du;
    std::uint64_t size = 0;
    for (int i = 0; i < repetitions; ++i) {
        auto measure = [&] { ours.push_back(timed([&] { size = app::cache::dir_size(tree); })); };
        auto du_sb = [&] {
            du.push_back(timed([&] { check(run({"du", "-sb", tree.string()}), "du failed"); }));
        };
        in_turn(i % 2 == 0, measure, du_sb);
    }
    std::printf("  %s: dir_size = %llu bytes\n", what, static_cast<unsigned long long>(size));
    return {what, median(ours), median(du)};
}

// As get_cache_size walks: the data directory and the cache directory `tree` at once, from a worker of a
// pool of 4 (the program's), with its other 3 workers as helpers; against `du -sb` of both.
Comparison compare_cache_size(const char* what, const fs::path& data, const fs::path& tree, int repetitions) {
    zs::TaskPool pool(4);
    const fs::path dirs[] = {data, tree};
    std::vector<Timing> ours, du;
    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < repetitions; ++i) {
        auto measure = [&] {
            ours.push_back(timed([&] {
                std::mutex mutex;
                std::condition_variable done;
                bool answered = false;
                pool.spawn([&] {
                    auto found = app::cache::dir_sizes(
                        dirs, [&](std::function<void()> task) { pool.spawn(std::move(task)); }, 3);
                    std::lock_guard lock(mutex);
                    sizes = std::move(found);
                    answered = true;
                    done.notify_one();
                });
                std::unique_lock lock(mutex);
                done.wait(lock, [&] { return answered; });
            }));
        };
        auto du_sb = [&] {
            du.push_back(timed([&] {
                check(run({"du", "-sb", data.string(), tree.string()}), "du failed");
            }));
        };
        in_turn(i % 2 == 0, measure, du_sb);
    }
    check(sizes.size() == 2 && sizes[0] == app::cache::dir_size(data) &&
              sizes[1] == app::cache::dir_size(tree),
          "the walks together disagree with dir_size");
    std::printf("  %s: %llu + %llu bytes\n", what, static_cast<unsigned long long>(sizes[0]),
                static_cast<unsigned long long>(sizes[1]));
    return {what, median(ours), median(du)};
}

// Each repetition clears one fresh copy of `tree` with clear_http_cache_in (the copy lying in
// <cache>/WebKit) and removes another with rm -rf; which copy is made and removed first alternates.
Comparison compare_clearing(const char* what, const fs::path& tree, const fs::path& scratch,
                            int repetitions) {
    std::vector<Timing> ours, rm;
    fs::path cache = scratch / "cache";
    fs::path copy = scratch / "copy";
    auto copy_for_us = [&] {
        fs::create_directories(cache);
        check(run({"cp", "-a", tree.string(), (cache / "WebKit").string()}), "cp failed");
    };
    auto copy_for_rm = [&] { check(run({"cp", "-a", tree.string(), copy.string()}), "cp failed"); };
    auto clear = [&] {
        ours.push_back(
            timed([&] { check(bool(app::cache::clear_http_cache_in(cache)), "clearing failed"); }));
    };
    auto remove = [&] {
        rm.push_back(timed([&] { check(run({"rm", "-rf", copy.string()}), "rm failed"); }));
    };
    for (int i = 0; i < repetitions; ++i) {
        in_turn(i % 2 == 0, copy_for_us, copy_for_rm);
        in_turn(i % 2 == 0, clear, remove);
        check(fs::is_empty(cache / "WebKit") && !fs::exists(copy), "not everything was removed");
        fs::remove(cache / "WebKit");
    }
    return {what, median(ours), median(rm)};
}

} // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string pattern = "/dev/shm/zs-cache-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path base = pattern;
    int status = 0;
    try {
        std::printf("generating trees in %s\n", base.c_str());
        make_wide_tree(base / "wide");
        make_chain(base / "chain");
        fs::create_directories(base / "data");
        zs::UniqueFd data(::open((base / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int f = 0; f < 100; ++f)
            make_file(data.get(), "store" + std::to_string(f) + ".json", 4096);
        std::vector<Comparison> results = {
            compare_measuring("measure 100,000 files / 1,000 dirs", base / "wide", repetitions),
            compare_cache_size("get_cache_size 100 + 100,000 files", base / "data", base / "wide",
                               repetitions),
            compare_cache_size("get_cache_size 100 files + chain", base / "data", base / "chain",
                               repetitions),
            compare_measuring("measure 2,000-level chain", base / "chain", repetitions),
            compare_clearing("clear 100,000 files / 1,000 dirs", base / "wide", base / "scratch",
                             repetitions),
            compare_clearing("clear 2,000-level chain", base / "chain", base / "scratch", repetitions),
        };
        std::printf("\nmedians of %d runs, in ms; ratio = ours / du -sb or rm -rf\n", repetitions);
        std::printf("%-38s %9s %9s %7s %9s %9s %7s\n", "case", "wall", "theirs", "ratio", "cpu", "theirs",
                    "ratio");
        for (const auto& r : results)
            std::printf("%-38s %9.1f %9.1f %6.2fx %9.1f %9.1f %6.2fx\n", r.what, r.ours.wall * 1e3,
                        r.theirs.wall * 1e3, r.ours.wall / r.theirs.wall, r.ours.cpu * 1e3,
                        r.theirs.cpu * 1e3, r.ours.cpu / r.theirs.cpu);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    }
    run({"rm", "-rf", base.string()});
    return status;
}
