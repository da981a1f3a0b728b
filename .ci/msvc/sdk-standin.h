// A stand-in for the Windows SDK and Visual C++ headers, which Debian lacks,
// for .ci/msvc-check only: forced in before every source that clang-cl
// compiles there, it makes mingw-w64's headers and libstdc++ usable in MSVC
// mode. It is never part of a build of movra.
//
// The SDK's windows.h says which x86 it targets in _X86_; mingw-w64's headers
// read it too (alloca markers, setjmp).
#if defined(_M_IX86) && !defined(_X86_)
#define _X86_ 1
#endif

// mingw-w64's own setjmp takes two arguments and clashes with the one that
// clang's intrin.h declares.
#define USE_NO_MINGW_SETJMP_TWO_ARGS 1

// mingw-w64's vadefs.h has argument lists for Visual C++ on x86 only; on
// ARM64 clang's builtins serve.
#if defined(_M_ARM64)
#define _INC_VADEFS
#define _VA_LIST_DEFINED
typedef __builtin_va_list va_list;
#define _crt_va_start(v, l) __builtin_va_start(v, l)
#define _crt_va_arg(v, l) __builtin_va_arg(v, l)
#define _crt_va_end(v) __builtin_va_end(v)
#define _crt_va_copy(d, s) __builtin_va_copy(d, s)
#endif

#include <_mingw.h>

// Without __GNUC__, _mingw.h defines __attribute__ away, which clang's own
// intrinsic headers need, and spells the attributes it puts after a
// declarator as __declspec, which Visual C++ accepts only before one.
#undef __attribute__
#undef __MINGW_NOTHROW
#define __MINGW_NOTHROW __attribute__((__nothrow__))
#undef __MINGW_ATTRIB_DEPRECATED
#define __MINGW_ATTRIB_DEPRECATED __attribute__((__deprecated__))
#undef __MINGW_ATTRIB_NORETURN
#define __MINGW_ATTRIB_NORETURN __attribute__((__noreturn__))
