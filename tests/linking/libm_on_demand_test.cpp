// Lua's math functions as the program links them (src/linking): each is the
// program's own, and gives what libm's function gives, bit for bit.
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The handle is opened on the first call and never closed, so the addresses dlsym takes from it
// stay valid for the whole run.
void* libm() {
  static void* library = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
  return library;
}

// Where the function at `address` was linked from.
std::string objectOf(const void* address) {
  // dladdr returns 0 on failure, unlike many C library calls, and may succeed without a file name;
  // both cases give an empty string.
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

template <class Function>
Function libmOwn(const char* name) {
  return reinterpret_cast<Function>(dlsym(libm(), name));
}

// Two separate checks on the address the program linked: the object holding it has no "libm" in
// its path, and looking the name up in the library itself gives another address.
void expectOursAndLibms(const char* name, const void* ours) {
  EXPECT_EQ(objectOf(ours).find("libm"), std::string::npos) << name << " is " << objectOf(ours);
  EXPECT_NE(dlsym(libm(), name), ours) << name;
}

// Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(LibmOnDemand, EachFunctionIsTheProgramsAndGivesLibmsResult) {
  using Unary = double (*)(double);
  using Binary = double (*)(double, double);
  // In glibc a null handle means RTLD_DEFAULT, so dlsym would search the program's global scope
  // instead of the library; the test has to stop here.
  ASSERT_NE(libm(), nullptr);
  const struct {
    const char* name;
    Unary function;
    double x;
  } unary[] = {
      {"acos", ::acos, 0.3},   {"asin", ::asin, 0.3}, {"atan", ::atan, 7.5},    {"cos", ::cos, 1e6},
      {"cosh", ::cosh, 2.5},   {"exp", ::exp, 1.0},   {"floor", ::floor, -1.5}, {"log", ::log, 10.0},
      {"log10", ::log10, 7.0}, {"sin", ::sin, 1e6},   {"sinh", ::sinh, -2.5},   {"sqrt", ::sqrt, 2.0},
      {"tan", ::tan, 1.5},     {"tanh", ::tanh, 0.5},
  };
  for (const auto& c : unary) {
    expectOursAndLibms(c.name, reinterpret_cast<const void*>(c.function));
    volatile double x = c.x;  // computed at run time, not by the compiler
    EXPECT_EQ(bits(c.function(x)), bits(libmOwn<Unary>(c.name)(x))) << c.name;
  }
  const struct {
    const char* name;
    Binary function;
    double x, y;
  } binary[] = {{"atan2", ::atan2, 1.0, -2.0}, {"fmod", ::fmod, 7.5, 2.0}, {"pow", ::pow, 2.0, 0.5}};
  for (const auto& c : binary) {
    expectOursAndLibms(c.name, reinterpret_cast<const void*>(c.function));
    volatile double x = c.x, y = c.y;
    EXPECT_EQ(bits(c.function(x, y)), bits(libmOwn<Binary>(c.name)(x, y))) << c.name;
  }

  // These take or fill an extra int or pointer, so they fit neither table and are checked against
  // exact known results.
  expectOursAndLibms("frexp", reinterpret_cast<const void*>(::frexp));
  expectOursAndLibms("ldexp", reinterpret_cast<const void*>(::ldexp));
  expectOursAndLibms("modf", reinterpret_cast<const void*>(::modf));
  volatile double eight = 8.0;
  int exponent = 0;
  // frexp's fraction lies in [0.5, 1), so 8 is 0.5 * 2^4; ldexp then gives 8 * 2^-3 = 1, and modf
  // splits 8.25 into 0.25 and 8.
  EXPECT_EQ(::frexp(eight, &exponent), 0.5);
  EXPECT_EQ(exponent, 4);
  EXPECT_EQ(::ldexp(eight, -3), 1.0);
  double whole = 0;
  EXPECT_EQ(::modf(eight + 0.25, &whole), 0.25);
  EXPECT_EQ(whole, 8.0);
}

}  // namespace
