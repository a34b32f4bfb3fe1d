#include "syntax/load_symbol.h"

#include <dlfcn.h>
#include <stddef.h>

void* load_symbol(void* handle, const char* name) {
  /* Clear any earlier loader error so that a stale one is not mistaken for ours. */
  dlerror();
  void* address = dlsym(handle, name);
  if (dlerror() != NULL) return NULL;
  return address;
}
