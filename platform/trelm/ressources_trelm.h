#pragma once
// The reader table of our reader-access manager, read from trelm.ini (under the system root,
// "/Library/Preferences/trelm.ini"):
//
//   [TRELM]
//   Version=0400            manager version given by LireVersion (1 to 4 characters, written
//                           space-padded to 4; default "0400")
//   VersionInformation=0400 the information library's version given by Tin_LireVersion (the same
//                           form and default)
//   Protocoles=0:0300,100:0101   the reader protocols LireVersion lists, in order: each a decimal
//                           type (32 bits), ":" and its version (1 to 4 characters); the list
//                           ends at the first entry that does not read (none by default)
//   [Ressource1]            one section per resource, numbered from 1 without a gap
//   Alias=SESAM1            NomAlias, at most 8 characters
//   Nom=LECT1               NomRessource, at most 8 characters
//   LAD=1                   logical address, 0..255
//   PAD=0                   access point, 0..255
//   Coupleur=2              the coupler of the reader terminal the resource's card sits on,
//                           0..255 (a terminal's CPS card on coupler 1, its patient card on 2)
//   Canal=1                 channel index, 0..255: the terminal's channel, shared by the
//                           resources of one terminal (default: the coupler)
//   Type=1                  channel type, 0..255 (1 a reader of the manager, 3 a PC/SC reader)
//
// A reader terminal is the resources of one channel type, channel index and PAD: a message that
// the card layer sends through any of them reaches the card of the terminal's coupler that the
// message's coupler byte names, which is the card of the terminal's resource on that coupler.
//
// A resource whose name is missing or too long, or whose numbers are not decimal 0..255, ends the
// table there (the resources before it stay). A missing file is an empty table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelm {

struct Ressource {
  std::string alias;
  std::string nom;
  uint8_t lad = 0;
  uint8_t pad = 0;
  uint8_t coupleur = 0;
  uint8_t type = 0;
  uint8_t canal = 0;
};

struct Protocole {
  uint32_t type = 0;
  std::string version;  // 4 characters
};

struct TableTrelm {
  std::string version = "0400";
  std::string version_information = "0400";
  std::vector<Protocole> protocoles;
  std::vector<Ressource> ressources;
};

// The table of an ini text.
TableTrelm lire_table(std::string_view texte);
// The table of trelm.ini under the system root (empty when the file cannot be read).
TableTrelm table_installee();
// A version of 1 to 4 characters space-padded to 4; nothing for another length.
std::optional<std::string> version_sur_4(std::string_view texte);
// The resource of the terminal of `ressource` whose card sits on `coupleur`; none when the
// terminal has no such coupler.
const Ressource* ressource_du_coupleur(const TableTrelm& table, const Ressource& ressource, uint8_t coupleur);
// The 26-byte record of a resource (trelm_api.h).
void ecrire_enregistrement(const Ressource& ressource, uint8_t* pucEnregistrement);

}  // namespace trelm
