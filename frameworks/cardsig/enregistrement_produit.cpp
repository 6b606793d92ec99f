// The product registration file "159.adm" (layout and locations in the header).
#include "enregistrement_produit.h"

#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "fichier_atomique.h"
#include "lecteur_config.h"
#include "racine_systeme.h"
#include "utilitaires_carte.h"

namespace pelv {

namespace {

constexpr std::size_t CHIFFRES_MIN = 6;
// The shortest text readNumber accepts: "1.40.9" has six characters, while "1.2.3" has five and is
// refused.
constexpr std::size_t VERSION_MIN = 6;
constexpr const char* SECTION_COMMUN = "COMMUN";
constexpr const char* CLE_TRAVAIL = "RepertoireTravail";
// The installations that register the library: 1.40.n with n above 8.
constexpr uint32_t MAJEUR_INSTALLATION = 1, MINEUR_INSTALLATION = 40, CORRECTIF_APRES = 8;

bool trop_long(const char* t) { return std::strlen(t) > TAILLE_CHEMIN_MAX; }

// The folder with a final "/" and its environment variables expanded, as the card layer expands
// them; a system folder then goes under the system root.
std::string dossier_developpe(const char* dossier) {
  // Two characters more than the longest accepted folder: one for the added "/" and one for the
  // NUL. The zero fill supplies that NUL, as strncpy writes none when the source fills its limit.
  std::vector<char> t(TAILLE_CHEMIN_MAX + 2, '\0');
  std::strncpy(t.data(), dossier, TAILLE_CHEMIN_MAX);
  const std::size_t n = std::strlen(t.data());
  if (n == 0 || t[n - 1] != '/') t[n] = '/';
  UC_retrieveEnvironnementVariable(t.data(), static_cast<uint16_t>(t.size()));
  return thelvane::plateforme::chemin_systeme(t.data());
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool est_dossier(const std::string& chemin) {
  struct stat st {};
  return ::stat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Major and minor must match exactly and only the last part is open-ended: "1.40.9" and "1.40.12"
// pass, "1.40.8" and "1.41.0" do not.
bool installation_a_enregistrer(const char* nom) {
  uint32_t majeur = 0, mineur = 0, correctif = 0;
  return readNumber(nom, &majeur, &mineur, &correctif) == 0 && majeur == MAJEUR_INSTALLATION &&
         mineur == MINEUR_INSTALLATION && correctif > CORRECTIF_APRES;
}

}  // namespace

// Only dots are dropped, and zeros are added in front up to six characters: "3.03.04" gives
// "30304", then "030304". A longer result is kept whole.
std::string chiffres_version(std::string_view version) {
  std::string chiffres;
  for (char c : version)
    if (c != '.') chiffres += c;
  if (chiffres.size() < CHIFFRES_MIN) chiffres.insert(0, CHIFFRES_MIN - chiffres.size(), '0');
  return chiffres;
}

// The content is the version's digits, followed by a line with the product when one is given:
// "030304", a newline, "PELV". A null product leaves the digits alone. Bad arguments and a failed
// write both answer 1.
int creationFichierADM(const char* pcDossier, const char* pcNom, const char* pcVersion, const char* pcProduit) {
  if (pcDossier == nullptr || pcNom == nullptr || pcVersion == nullptr || trop_long(pcDossier) ||
      pcVersion[0] == '\0')
    return 1;
  const std::string chemin = dossier_developpe(pcDossier) + pcNom;
  std::string contenu = chiffres_version(pcVersion);
  if (pcProduit != nullptr) contenu += std::string("\n") + pcProduit;
  using thelvane::plateforme::EchecRemplacement;
  return thelvane::plateforme::remplacer_fichier(chemin, contenu, thelvane::plateforme::mode_sous_masque(0644)) ==
                 EchecRemplacement::aucun
             ? 0
             : 1;
}

// Callers depend on the two failures being distinct: 1 when the arguments are bad or no
// configuration file could be selected, 2 when one was selected but gives no working directory.
int recuperationRepertoireTravail(const char* pcDossier, const char* pcIni, char* pcRepertoire) {
  if (pcDossier == nullptr || pcIni == nullptr || pcRepertoire == nullptr || trop_long(pcDossier)) return 1;
  pcRepertoire[0] = '\0';
  char chemin[CFG_TAILLE_NOM] = {};
  // The read that follows names no file and uses the one selected here, so the two calls must stay
  // together and in this order.
  if (CFG_MacSetFileName(dossier_developpe(pcDossier).c_str(), pcIni, chemin) != 0) return 1;
  if (CFG_MacReadParam(SECTION_COMMUN, CLE_TRAVAIL, "", TAILLE_CHEMIN_MAX, pcRepertoire) != 0) return 2;
  // The reader gives the empty default for a key it does not find: no working directory either.
  return pcRepertoire[0] == '\0' ? 2 : 0;
}

// Returns how many matching installations could not be registered. A root folder that cannot be
// opened counts as no installation and gives 0, whereas bad arguments give 1.
int creationDansSousRepertoireTravail(const char* pcRacine, const char* pcIni, const char* pcNom,
                                      const char* pcVersion) {
  if (pcRacine == nullptr || pcIni == nullptr || pcNom == nullptr || pcVersion == nullptr || trop_long(pcRacine) ||
      trop_long(pcIni) || trop_long(pcNom) || pcVersion[0] == '\0')
    return 1;
  std::string racine = dossier_developpe(pcRacine);
  racine.pop_back();  // without its final "/"
  // The pointer closes the folder on every way out of the function, exceptions included, and does
  // not call closedir for a null handle.
  const std::unique_ptr<DIR, int (*)(DIR*)> dossier(::opendir(racine.c_str()), &::closedir);
  if (!dossier) return 0;
  int non_ecrits = 0;
  while (const dirent* e = ::readdir(dossier.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string chemin = racine + "/" + e->d_name;
    // The version is read from the entry's own name, such as "1.40.12". Plain files and folders
    // with other names are passed over without being counted.
    if (UC_isdir(chemin.c_str()) != 0 || !installation_a_enregistrer(UC_extract_basename(chemin.c_str()))) continue;
    char travail[TAILLE_CHEMIN_MAX + 1] = {};
    const int r = recuperationRepertoireTravail((chemin + "/conf/").c_str(), pcIni, travail);
    // A result of 1, no configuration file, is not counted as a failure. A configuration without a
    // working directory is, and so is a file that could not be written.
    if (r == 2 || (r == 0 && creationFichierADM(travail, pcNom, pcVersion, nullptr) != 0)) ++non_ecrits;
  }
  return non_ecrits;
}

// Adds up the failures of three places: the products folder, the working directory named in the
// preferences, and the one of each matching installation. Only the first file carries the
// product's name. One failure does not stop the next attempts.
int installeFichierADMsousMac(const char* pcNom, const char* pcVersion, const char* pcProduit) {
  int non_ecrits = creationFichierADM(DOSSIER_PRODUITS, pcNom, pcVersion, pcProduit) != 0 ? 1 : 0;
  char travail[TAILLE_CHEMIN_MAX + 1] = {};
  const int r = recuperationRepertoireTravail(DOSSIER_PREFERENCES, FICHIER_KORUM, travail);
  if (r == 0 && creationFichierADM(travail, pcNom, pcVersion, nullptr) != 0) ++non_ecrits;
  if (r == 2) ++non_ecrits;
  return non_ecrits + creationDansSousRepertoireTravail(DOSSIER_INSTALLATIONS, FICHIER_KORUM, pcNom, pcVersion);
}

// The outputs are filled as the parts are read, so a refused text can leave some of them changed:
// "1.40.x" stores 1 and 40 before it fails. Use them only when the result is 0.
uint16_t readNumber(const char* pcTexte, uint32_t* pulMajeur, uint32_t* pulMineur, uint32_t* pulCorrectif) {
  if (pcTexte == nullptr || pulMajeur == nullptr || pulMineur == nullptr || pulCorrectif == nullptr)
    return NUMERO_INVALIDE;
  const std::string_view t(pcTexte);
  if (t.size() < VERSION_MIN || t.size() > TAILLE_CHEMIN_MAX) return NUMERO_INVALIDE;
  uint32_t* sorties[3] = {pulMajeur, pulMineur, pulCorrectif};
  const char* p = t.data();
  const char* const fin = t.data() + t.size();
  for (int i = 0; i < 3; ++i) {
    // Each part a non-empty run of digits, the first two each ended by a dot.
    if (p == fin || *p < '0' || *p > '9') return NUMERO_INVALIDE;
    // Reads the whole run of digits and reports an error when the value exceeds 32 bits, so
    // 4294967296 is refused rather than wrapped.
    const auto [suite, erreur] = std::from_chars(p, fin, *sorties[i]);
    if (erreur != std::errc()) return NUMERO_INVALIDE;
    p = suite;
    if (i < 2) {
      if (p == fin || *p != '.') return NUMERO_INVALIDE;
      ++p;
    }
  }
  return p == fin ? 0 : NUMERO_INVALIDE;
}

// 0 means yes and -1 means no, null included, so the result must be compared with 0 and not used
// as a boolean.
int UC_isdir(const char* pcChemin) { return pcChemin != nullptr && est_dossier(pcChemin) ? 0 : -1; }

// The result points into the given text and lives only as long as it does. A path ending in "/"
// gives an empty name.
const char* UC_extract_basename(const char* pcChemin) {
  if (pcChemin == nullptr) return nullptr;
  const char* barre = std::strrchr(pcChemin, '/');
  return barre != nullptr ? barre + 1 : pcChemin;
}

}  // namespace pelv
