// Included before every source of the WebAssembly build. libc++ 16, the one
// Debian ships for wasm32, lays std::expected out with [[no_unique_address]]
// on the union of its value and error, which lets the flag that says which
// one it holds sit in their tail padding, where constructing the value or
// the error can overwrite it (fixed in later libc++ releases). The attribute
// is switched off here, so that every Result keeps its flag apart.
#pragma once

#include <__config>

#undef _LIBCPP_NO_UNIQUE_ADDRESS
#define _LIBCPP_NO_UNIQUE_ADDRESS
