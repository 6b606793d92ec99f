#pragma once
// The CPS card's PKCS#11 module, "/usr/local/lib/libcps3_pkcs11_osx.dylib" under the system root,
// as the card management starts and stops it: loading, initialisation, the slots, the versions
// and the closing. Reached only through the function table of its C_GetFunctionList.
#include <cstddef>
#include <cstdint>

namespace carte {

inline constexpr const char* CHEMIN_CRYPTOLIB = "/usr/local/lib/libcps3_pkcs11_osx.dylib";
inline constexpr uint16_t MGC_ERR_CRYPTOLIB = 0xA013;  // module absent or unusable

// 0 or 0xA013 (the module cannot be opened).
uint16_t CRYPTO_RechercheLib();
// Loads when needed, binds and initialises the module once: 0, 0xA013, 0xA00E.
uint16_t CRYPTO_InitLib();
// Counts the slots with a token: 0, 0xA00E when the module is not initialised, 0xA013.
uint16_t CRYPTO_MemorisationSlot();
// The interface and module versions as "%d.%d": 0, 0xA00E when not initialised, 0xA013.
uint16_t CRYPTO_LireConfig(char* pcVersionInterface, char* pcVersionModule, std::size_t szTaille);
// Finalises and unloads the module: 0.
uint16_t CRYPTO_FermerSessions();

}  // namespace carte
