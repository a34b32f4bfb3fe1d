/* The C math library's functions that Lua calls, with the library loaded at
 * the first call instead of at every start. Linked to libm, the program
 * pays for its loading (opening, mapping, relocating: about a tenth of the
 * start-up before the first frame) although only a script's arithmetic ever
 * calls it, and a start without a user's script runs none before the first
 * frame. Linked ahead of libm, these definitions take Lua's references; each
 * calls libm's own function, so the results are libm's, bit for bit.
 * frexp, ldexp and modf are here too: the C library has them as well, but
 * the link would take them from libm, which comes before it. */
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TOVRA_UNARY(X) \
  X(acos) X(asin) X(atan) X(cos) X(cosh) X(exp) X(floor) X(log) X(log10) X(sin) X(sinh) X(sqrt) X(tan) X(tanh)
#define TOVRA_BINARY(X) X(atan2) X(fmod) X(pow)
#define TOVRA_OTHER(X) X(frexp) X(ldexp) X(modf)

#define TOVRA_UNARY_FIELD(name) double (*name)(double);
#define TOVRA_BINARY_FIELD(name) double (*name)(double, double);
static struct {
  TOVRA_UNARY(TOVRA_UNARY_FIELD)
  TOVRA_BINARY(TOVRA_BINARY_FIELD)
  double (*frexp)(double, int*);
  double (*ldexp)(double, int);
  double (*modf)(double, double*);
} libm;

static atomic_bool loaded;
static pthread_once_t loading = PTHREAD_ONCE_INIT;

/* The library ships with the C library: a system without it cannot run
 * any script, and the editor ends by the fatal-signal path, which gives the
 * terminal back. */
static void* lookUp(void* library, const char* name) {
  void* function = library ? dlsym(library, name) : NULL;
  if (!function) {
    const char* why = dlerror();
    fprintf(stderr, "[tovra-error] cannot load %s from %s: %s\n", name, LIBM_SO, why ? why : "not found");
    abort();
  }
  return function;
}

#define TOVRA_LOAD(name)                            \
  {                                                 \
    void* function = lookUp(library, #name);        \
    memcpy(&libm.name, &function, sizeof function); \
  }
static void load(void) {
  void* library = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
  TOVRA_UNARY(TOVRA_LOAD)
  TOVRA_BINARY(TOVRA_LOAD)
  TOVRA_OTHER(TOVRA_LOAD)
  atomic_store_explicit(&loaded, 1, memory_order_release);
}

static inline void ensureLoaded(void) {
  if (!atomic_load_explicit(&loaded, memory_order_acquire)) pthread_once(&loading, load);
}

#define TOVRA_UNARY_DEFINITION(name) \
  double name(double x) {            \
    ensureLoaded();                  \
    return libm.name(x);             \
  }
#define TOVRA_BINARY_DEFINITION(name) \
  double name(double x, double y) {   \
    ensureLoaded();                   \
    return libm.name(x, y);           \
  }
TOVRA_UNARY(TOVRA_UNARY_DEFINITION)
TOVRA_BINARY(TOVRA_BINARY_DEFINITION)

double frexp(double x, int* exponent) {
  ensureLoaded();
  return libm.frexp(x, exponent);
}
double ldexp(double x, int exponent) {
  ensureLoaded();
  return libm.ldexp(x, exponent);
}
double modf(double x, double* whole) {
  ensureLoaded();
  return libm.modf(x, whole);
}
