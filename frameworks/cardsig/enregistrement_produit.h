#pragma once
// libpelv's product registration: the version file "159.adm" that registers the library as an
// installed product of the card system, written where the fleet tracking of the billing services
// reads component version files:
//
//   1. the shared product folder "/Library/Application Support/calvenor/commun/adm/produits",
//      with a second line naming the product;
//   2. the working directory ("RepertoireTravail" of section "COMMUN") of the korum.ini of
//      "/Library/Preferences";
//   3. the working directory of the "conf/korum.ini" of every installation folder
//      "/Library/Preferences/calvenor/fkw/<1.40.n>" with n above 8.
//
// The file: the version without its dots, padded on the left with "0" to six characters (a longer
// run stays whole), e.g. "3.03.04" -> 030304; then "\n" and the product name in the shared
// folder only; no final line break. Files are replaced whole (temporary file, then rename), mode
// 0644 under the process's mask. Installations are found with stat and opendir on absolute paths:
// the process's current folder is neither used nor changed.
#include <cstdint>
#include <string>
#include <string_view>

namespace pelv {

inline constexpr const char* DOSSIER_PRODUITS = "/Library/Application Support/calvenor/commun/adm/produits";
inline constexpr const char* DOSSIER_PREFERENCES = "/Library/Preferences";
inline constexpr const char* DOSSIER_INSTALLATIONS = "/Library/Preferences/calvenor/fkw";
inline constexpr const char* FICHIER_KORUM = "korum.ini";
inline constexpr std::size_t TAILLE_CHEMIN_MAX = 1024;
inline constexpr uint16_t NUMERO_INVALIDE = 0xFFFF;

// The file's first line for a version text.
std::string chiffres_version(std::string_view version);

// Writes the file into every location; the number of locations that could not be written
// (a configuration without its working-directory key counts, an unreadable one does not).
int installeFichierADMsousMac(const char* pcNom, const char* pcVersion, const char* pcProduit);
// One file in a folder (environment variables expanded); the product line when one is given.
// 0 written, 1 not.
int creationFichierADM(const char* pcDossier, const char* pcNom, const char* pcVersion, const char* pcProduit);
// "RepertoireTravail" of section "COMMUN" in the configuration file of the folder, into
// pcRepertoire (TAILLE_CHEMIN_MAX characters): 0 found, 1 configuration file not usable, 2 key
// missing or empty. The card layer's configuration reader stays on that file.
int recuperationRepertoireTravail(const char* pcDossier, const char* pcIni, char* pcRepertoire);
// The file in the working directory of every installation folder of the root whose name reads as
// 1.40.n with n above 8: the number of those whose key was missing or whose file was not written;
// 1 for a bad argument; 0 when the root cannot be listed.
int creationDansSousRepertoireTravail(const char* pcRacine, const char* pcIni, const char* pcNom,
                                      const char* pcVersion);
// "major.minor.patch": three runs of decimal digits joined by two dots, 6 to 1024 characters.
// 0, or NUMERO_INVALIDE.
uint16_t readNumber(const char* pcTexte, uint32_t* pulMajeur, uint32_t* pulMineur, uint32_t* pulCorrectif);
// 0 when the path is a folder, -1 otherwise.
int UC_isdir(const char* pcChemin);
// The part after the last "/" (the whole path when it has none).
const char* UC_extract_basename(const char* pcChemin);

}  // namespace pelv
