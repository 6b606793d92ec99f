#pragma once
// The card layer's settings: values the layer needs but must not carry built in. Each holds the
// project's default until its caller (the deliverable's start, from its configuration) gives
// another; none of them is ever traced.
//
// - The fixed key of the first-generation card's key type 5: 4 bytes presented as key 1 on a
//   mask-14 chip, 8 bytes presented as key 3 on the other masks.
// - The anchors of the offline authentication of the second-generation card: for each of the five
//   authorities, its 8-byte reference and its 2048-bit RSA modulus (public exponent 01 00 01).
//   The project knows no authority's key: by default no anchor is set and a certificate naming
//   any authority is refused.
// - The test mode: the test authorities (the first generation's test and "valid" authorities,
//   the second generation's test authority) are trusted only while it is on. It is off by default.
//
// Text form of the anchors (ChargerAncres), one anchor a line, "#" starting a comment:
//   <role> <reference: 16 hexadecimal digits> <modulus: 512 hexadecimal digits>
// with <role> one of CarteValid, CarteReelle, CarteTest, CarteAESReelle, CarteAESTest.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "statuts_carte.h"

namespace carte {

inline constexpr std::size_t TAILLE_REFERENCE_AC = 8;
inline constexpr std::size_t TAILLE_MODULE_ANCRE = 256;
inline constexpr std::size_t TAILLE_CLE_FIXE_MASQUE_14 = 4;
inline constexpr std::size_t TAILLE_CLE_FIXE = 8;

enum class RoleAncre : uint8_t {
  carte_valid,       // first generation, test (accepted for every card while in test mode)
  carte_reelle,      // first generation, real
  carte_test,        // first generation, test
  carte_aes_reelle,  // second generation, real
  carte_aes_test,    // second generation, test
};
inline constexpr std::size_t NOMBRE_ANCRES = 5;

struct Ancre {
  bool definie = false;
  uint8_t reference[TAILLE_REFERENCE_AC] = {};
  uint8_t module[TAILLE_MODULE_ANCRE] = {};
};

constexpr bool est_ancre_essai(RoleAncre r) {
  return r == RoleAncre::carte_valid || r == RoleAncre::carte_test || r == RoleAncre::carte_aes_test;
}

const Ancre& ancre(RoleAncre role);
void definir_ancre(RoleAncre role, std::span<const uint8_t, TAILLE_REFERENCE_AC> reference,
                   std::span<const uint8_t, TAILLE_MODULE_ANCRE> module);
void oublier_ancres();
// The anchors of the text form; every anchor of the text or none (false, the anchors unchanged).
bool ChargerAncres(std::string_view texte);

bool mode_essai_authentification();
void definir_mode_essai_authentification(bool actif);

// The fixed key of key type 5 for a mask version (4 bytes for mask 14, else 8).
std::span<const uint8_t> cle_fixe_v1(uint16_t usVersionMasque);
// false, the key unchanged, when the value has not the size of its mask's key.
bool definir_cle_fixe_v1(bool masque_14, std::span<const uint8_t> valeur);
// The same from its hexadecimal digits (8 for mask 14, else 16), as a configuration gives it.
bool definir_cle_fixe_v1_hexa(bool masque_14, std::string_view chiffres);

// Every setting back to the project's default.
void retablir_reglages_carte();

}  // namespace carte
