#pragma once
// The configuration of the CPS card's PKCS#11 module stand-in, p11proxy.conf beside the module:
// "key = value" lines, '#' starts a comment line, blank lines are ignored. Read at C_Initialize;
// the module takes its `lecteur` lines again whenever the file changes (readers plugged or
// unplugged), its other settings staying those of C_Initialize.
//   softhsm = <path>          SoftHSM2's module (default /usr/lib/softhsm/libsofthsm2.so)
//   softhsm_conf = <path>     SoftHSM2's configuration file (SOFTHSM2_CONF), when given
//   jeton = <label>           the SoftHSM2 token that stands for the CPS card (default "CPS")
//   lecteurs = pcsc           the readers are pcsc-lite's; a card is in while PC/SC sees one
//   lecteur = <name> | <file> [| <label>]
//                             a reader of its own: its card is in while <file> exists (the
//                             file's identity tells one insertion from the next), optionally
//                             with a token of its own
//   atr = <hex>               with pcsc: only a card whose ATR begins with these bytes is a CPS
//   prefixe_vrm = 1           slot descriptions read "VRM Reader on <reader>"
//   code_lecteur = <code>     the code the holder types on the reader when none is given
//   essais = <1..15>          tries of the holder code before it locks (default 3)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace p11proxy {

struct LecteurFixe {
  std::string nom;
  std::string fichier_presence;
  std::string jeton;  // empty: the configuration's token
};

struct Configuration {
  std::string softhsm = "/usr/lib/softhsm/libsofthsm2.so";
  std::string softhsm_conf;
  std::string jeton = "CPS";
  bool pcsc = false;
  std::vector<LecteurFixe> lecteurs;
  std::vector<uint8_t> atr;
  bool prefixe_vrm = false;
  std::optional<std::string> code_lecteur;
  int essais = 3;
};

// The configuration of `texte`, or nothing with the line and the reason in `erreur`.
std::optional<Configuration> lire_configuration(std::string_view texte, std::string* erreur);

}  // namespace p11proxy
