// The replacements that let the shipped binaries load on older glibc
// (packaging/linux/glibc_compat.c), linked into this program exactly as into the shipped ones,
// except that the unwinder never asks the system's _dl_find_object: every exception thrown here
// finds its tables through the replacement's own search, as on glibc before 2.35. Where a
// comparison needs this glibc's newer symbol, it is skipped on a glibc without it, so the same
// program also runs on the old glibc it is meant for.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Compares functions linked into this program with the running glibc's own, which are looked up by
// symbol version with dlvsym. Math results, unwind-table records and stat buffers are computed
// both ways and must match, and a comparison ends in a skip where the newer symbol is missing.
// Exceptions, constructors and random numbers have no such counterpart here, so they are checked
// by their effects. The tests don't depend on each other's order.
extern "C" int skarnvel_find_object_by_search(void* address, struct dl_find_object* result);

namespace {

// Zero is a constant initialiser, in place before any start-up code runs, so it cannot overwrite a
// count already made.
int constructor_runs = 0;
[[gnu::constructor]] void count_constructor_run() { ++constructor_runs; }
const std::string initialised_global = "set before main";

// Null when the library has no such name at exactly that version, which callers use to decide on a
// skip. The cast is unchecked: T must match the symbol's real signature.
template <typename T>
T versioned(void* library, const char* name, const char* version) {
    return reinterpret_cast<T>(dlvsym(library, name, version));
}

// Bit patterns over the whole range, the values the engine and the editor compute with, and
// the edges: zeros, infinities, NaN, subnormals, negatives.
std::vector<double> inputs() {
    // 4.9e-324 is the smallest subnormal. For exp, 709 still gives a finite double, 710 overflows
    // to infinity, and -745 lands among the last subnormals before zero.
    std::vector<double> values = {0.0,   -0.0,     1.0,       -1.0, 0.5, 2.0,   10.0,  1e-300, 4.9e-324,
                                  1e300, INFINITY, -INFINITY, NAN,  0.1, 709.0, 710.0, -745.0, 1.0000001};
    // Fixed seeds give the same inputs on every run, so a count of differences can be reproduced.
    std::mt19937_64 bits(31);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t b = bits();
        double d;
        // Copies the bits without converting the number, so NaNs, infinities and subnormals of
        // either sign can turn up.
        std::memcpy(&d, &b, sizeof d);
        values.push_back(d);
    }
    std::mt19937 draw(7);
    std::uniform_real_distribution<double> audio(-60.0, 60.0);
    for (int i = 0; i < 100000; ++i) values.push_back(audio(draw));
    return values;
}

// Comparing bytes tells 0.0 from -0.0, which == would not. Two NaNs count as equal whatever their
// sign and payload.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(GlibcCompat, OldMathSymbolsGiveTheNewOnesBits) {
    void* libm = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(libm, nullptr);
    using unary = double (*)(double);
    using binary = double (*)(double, double);
    struct Unary {
        const char* name;
        unary through_wrapper;
    };
    // Calls through pointers, so the compiler cannot fold them: each goes to the wrapper.
    volatile unary log_fn = &::log, exp_fn = &::exp, log2_fn = &::log2, exp2_fn = &::exp2;
    const Unary unaries[] = {{"log", log_fn}, {"exp", exp_fn}, {"log2", log2_fn}, {"exp2", exp2_fn}};
    const auto values = inputs();
    for (const Unary& f : unaries) {
        const auto current = versioned<unary>(libm, f.name, "GLIBC_2.29");
        if (current == nullptr) GTEST_SKIP() << "this glibc has no " << f.name << "@GLIBC_2.29";
        int differing = 0;
        for (double x : values) differing += same_bits(f.through_wrapper(x), current(x)) ? 0 : 1;
        EXPECT_EQ(differing, 0) << f.name;
    }
    // glibc gave pow its new version in the same release as the four functions above, so once the
    // loop has passed, a null here is a failure and not a reason to skip.
    const auto current_pow = versioned<binary>(libm, "pow", "GLIBC_2.29");
    ASSERT_NE(current_pow, nullptr);
    volatile binary pow_fn = &::pow;
    int differing = 0;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        // Neighbouring values form the pairs. A base of 1e6 or more in magnitude, or a NaN,
        // becomes 10, and the exponent is divided by 16: the pair 1e300, 48 is tried as pow(10,
        // 3).
        const double x = std::fabs(values[i]) < 1e6 ? values[i] : 10.0, y = values[i + 1] / 16.0;
        differing += same_bits(pow_fn(x, y), current_pow(x, y)) ? 0 : 1;
        // A negative base with a fractional exponent gives NaN, and NaNs match each other, so the
        // same pair is tried again with a positive base.
        differing += same_bits(pow_fn(std::fabs(x), y), current_pow(std::fabs(x), y)) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0) << "pow";

    using hypot_fn = float (*)(float, float);
    const auto current_hypotf = versioned<hypot_fn>(libm, "hypotf", "GLIBC_2.35");
    // This version is newer than the others: a glibc from 2.29 to 2.34 has checked everything
    // above before it skips here.
    if (current_hypotf == nullptr) GTEST_SKIP() << "this glibc has no hypotf@GLIBC_2.35";
    volatile hypot_fn wrapped_hypotf = &::hypotf;
    differing = 0;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const float x = static_cast<float>(values[i]), y = static_cast<float>(values[i + 1]);
        const float a = wrapped_hypotf(x, y), b = current_hypotf(x, y);
        differing += (std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0) << "hypotf";
    dlclose(libm);
}

// Each level above the bottom owns a vector that must be destroyed during unwinding, and adds to
// the result after the call, so it cannot become a tail call. thrower(20) leaves 21 frames to
// unwind, 20 of them with a vector.
int thrower(int depth) {
    if (depth == 0) throw std::runtime_error("from the bottom");
    std::vector<std::string> keeps_the_frame_busy(2, "x");
    return thrower(depth - 1) + static_cast<int>(keeps_the_frame_busy.size());
}

TEST(GlibcCompat, ExceptionsUnwindThroughTheSearchForTheirTables) {
    EXPECT_THROW(thrower(20), std::runtime_error);
    // Thrown inside the C++ runtime linked into this program.
    EXPECT_THROW((void)std::vector<int>(3).at(7), std::out_of_range);
    EXPECT_THROW((void)std::stoi("not a number"), std::invalid_argument);
    try {
        thrower(5);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "from the bottom");
    }
}

TEST(GlibcCompat, TheSearchFindsWhatTheSystemFinds) {
    using find_fn = int (*)(void*, struct dl_find_object*);
    const auto system = versioned<find_fn>(RTLD_DEFAULT, "_dl_find_object", "GLIBC_2.35");
    if (system == nullptr) GTEST_SKIP() << "this glibc has no _dl_find_object";
    // Loaded at run time, so the search must also find an object that was not there at program
    // start. RTLD_LOCAL keeps its symbols out of the global scope, hence the lookup of clap_entry
    // through the handle.
    void* module = dlopen(SKARNVEL_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    void* const addresses[] = {reinterpret_cast<void*>(&thrower), dlsym(module, "clap_entry"),
                               reinterpret_cast<void*>(&::write), reinterpret_cast<void*>(&::sin)};
    for (void* address : addresses) {
        ASSERT_NE(address, nullptr);
        struct dl_find_object expected {};
        struct dl_find_object found {};
        ASSERT_EQ(system(address, &expected), 0);
        ASSERT_EQ(skarnvel_find_object_by_search(address, &found), 0);
        EXPECT_EQ(found.dlfo_map_start, expected.dlfo_map_start);
        EXPECT_EQ(found.dlfo_map_end, expected.dlfo_map_end);
        EXPECT_EQ(found.dlfo_eh_frame, expected.dlfo_eh_frame);
        EXPECT_EQ(found.dlfo_link_map, expected.dlfo_link_map);
    }
    struct dl_find_object nowhere {};
    // Address 16 lies in the lowest page, where no object is mapped, so the search has to report
    // failure.
    EXPECT_EQ(skarnvel_find_object_by_search(reinterpret_cast<void*>(16), &nowhere), -1);
    dlclose(module);
}

TEST(GlibcCompat, ProgramConstructorsRunOnceBeforeMain) {
    // 0 would mean the start-up code skipped the program's constructors, 2 that it ran them twice.
    EXPECT_EQ(constructor_runs, 1);
    EXPECT_EQ(initialised_global, "set before main");
}

TEST(GlibcCompat, StatThroughTheOldEntryPoints) {
    using stat_fn = int (*)(const char*, struct stat*);
    const auto current_stat = versioned<stat_fn>(RTLD_DEFAULT, "stat", "GLIBC_2.33");
    const auto current_lstat = versioned<stat_fn>(RTLD_DEFAULT, "lstat", "GLIBC_2.33");
    if (current_stat == nullptr || current_lstat == nullptr) GTEST_SKIP() << "this glibc has no stat@GLIBC_2.33";
    for (const char* path : {"/", "/proc/self/exe", "/dev/null"}) {
        // Both buffers start zeroed, so bytes that neither call writes still compare equal in the
        // memcmp.
        struct stat expected {};
        struct stat got {};
        ASSERT_EQ(current_stat(path, &expected), 0);
        ASSERT_EQ(::stat(path, &got), 0);
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << path;
        // /proc/self/exe is a symbolic link: stat describes the program it leads to, lstat the
        // link itself.
        ASSERT_EQ(current_lstat(path, &expected), 0);
        ASSERT_EQ(::lstat(path, &got), 0);
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << path;
    }
    struct stat missing {};
    // Cleared first, so that ENOENT below can only come from this call.
    errno = 0;
    EXPECT_EQ(::stat("/nonexistent/skarnvel", &missing), -1);
    EXPECT_EQ(errno, ENOENT);
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat by_fd {};
    struct stat by_path {};
    EXPECT_EQ(::fstat(fd, &by_fd), 0);
    EXPECT_EQ(::stat("/proc/self/exe", &by_path), 0);
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
    EXPECT_EQ(by_fd.st_size, by_path.st_size);
    close(fd);
}

TEST(GlibcCompat, RandomDeviceReadsTheKernelsGenerator) {
    std::random_device device;
    std::vector<unsigned> a, b;
    for (int i = 0; i < 8; ++i) a.push_back(device());
    for (int i = 0; i < 8; ++i) b.push_back(device());
    // Two runs of eight draws match by chance about once in 2^256, so equality means a repeating
    // source.
    EXPECT_NE(a, b);
    // What glibc 2.36's own callers take, straight.
    unsigned char first[32] = {}, second[32] = {};
    arc4random_buf(first, sizeof first);
    arc4random_buf(second, sizeof second);
    // Both arrays start as zeros, so a call that wrote nothing would leave them equal and fail
    // here.
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    // A single draw may rightly be 0; the OR is 0 only if all three are.
    EXPECT_NE(arc4random() | arc4random() | arc4random(), 0u);
}

}  // namespace
