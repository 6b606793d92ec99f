#pragma once
// The integrity key of the invoices: the key of the HMAC-SHA-256 that seals field 2 of every
// invoice group and every batch. One value for the whole system: the project's default, unless
// the setting CleIntegriteFactures of section kob of korum.ini (64 hexadecimal digits) gives
// another, read at each initialisation. The key is never traced.
#include <cstddef>
#include <cstdint>

namespace kob {

inline constexpr std::size_t LG_CLE_INTEGRITE = 32;
inline constexpr const char* SECTION_CLE_INTEGRITE = "kob";
inline constexpr const char* NOM_CLE_INTEGRITE = "CleIntegriteFactures";

// The key in use (32 bytes).
const uint8_t* cle_integrite();
// Puts the key of 64 hexadecimal digits in place; false, the key unchanged, for any other text.
bool definir_cle_integrite_hexa(const char* pcHexa);
// Puts the project's default back.
void retablir_cle_integrite();

}  // namespace kob
