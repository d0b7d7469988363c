/* Export and linkage macros shared by every public header of libsectab. */
#ifndef SECTAB_API_H
#define SECTAB_API_H

#if defined(SECTAB_BUILDING) && defined(__GNUC__)
#define SECTAB_API __attribute__((visibility("default")))
#else
#define SECTAB_API
#endif

/* Nothing in the library throws: C++ clients see every function as noexcept. */
#ifdef __cplusplus
#define SECTAB_NOEXCEPT noexcept
#else
#define SECTAB_NOEXCEPT
#endif

#ifdef __cplusplus
#define SECTAB_BEGIN_DECLS extern "C" {
#define SECTAB_END_DECLS }
#else
#define SECTAB_BEGIN_DECLS
#define SECTAB_END_DECLS
#endif

#endif /* SECTAB_API_H */
