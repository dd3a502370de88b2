/* Binds the glibc functions that mimalloc calls to their oldest symbol
   versions, so that the prebuilt modules load on glibc releases older than
   the one they are built on: glibc 2.34 gave pthread_key_create and
   pthread_setspecific new default versions when libpthread moved into libc,
   and 2.17 clock_gettime when it moved from librt. Each old version is
   still served by every later glibc. Force-included into mimalloc's
   source by CMakeLists.txt (MULTIFIND_MIMALLOC_SOURCE); the consumer test
   (scripts/consumer-test.js) checks the versions the prebuilds need. */
#if defined(__x86_64__)
#define MULTIFIND_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define MULTIFIND_GLIBC_BASE "GLIBC_2.17"
#endif
#ifdef MULTIFIND_GLIBC_BASE
__asm__(".symver pthread_key_create,pthread_key_create@" MULTIFIND_GLIBC_BASE);
__asm__(".symver pthread_setspecific,pthread_setspecific@" MULTIFIND_GLIBC_BASE);
__asm__(".symver clock_gettime,clock_gettime@" MULTIFIND_GLIBC_BASE);
#endif
