# 32-bit Linux programs on a 64-bit Debian (Debian: g++-multilib; clang brings its i386
# sanitizer and fuzzer runtimes). The presets that use it put -m32 into the compile and link
# flags; this file makes CMake look for libraries (GoogleTest) among the i386 ones.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
