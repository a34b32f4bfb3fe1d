#ifndef TOVRA_SYNTAX_LOAD_SYMBOL_H
#define TOVRA_SYNTAX_LOAD_SYMBOL_H
/* Looks a symbol up in a library opened with dlopen. */
#ifdef __cplusplus
extern "C" {
#endif

/* The address of `name` in the library `handle`, or NULL when it has none. */
void* load_symbol(void* handle, const char* name);

#ifdef __cplusplus
}
#endif
#endif
