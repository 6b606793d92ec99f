/*
 * Holds the process-wide terminal state and the helpers the terminal operations build on:
 * replaceable services, profile reading, practitioner identity, host answers, invoice files and
 * memory zones. Calls to the card reader and the invoice builder pass through one table of
 * function pointers, read with tla_services(), whose fallbacks stand in until an owner installs
 * its own. Profile helpers use the main profile unless given another file, which is how the
 * invoice indexes are read with the same code. A zone is allocated once, filled group by group,
 * then either handed over with ceder() or released by its destructor.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur.h"
#include "conversions_carte.h"
#include "journal.h"
#include "lecteurs_pcsc.h"
#include "organismes_destinataires.h"
#include "relecture_cps.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "retour.h"
#include "services_installables.h"
#include "tables_tab.h"
#include "tla_interne.h"
#include "traces.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

EtatTLA TLA_Etat;
int32_t TLA_CasIdentification = 0;
int32_t TLA_CasOperations = 0;
char TLA_CodePorteurCPS[13] = {};

namespace {

// The card side reads the reader resources and re-reads the CPS card itself; tests may put
// their own in place.
void ressource_ps(char* tampon, std::size_t taille, const char* profil) {
  LireRessourcePS(tampon, taille, profil);
}
void ressource_lecteur(char* tampon, std::size_t taille, const char* profil) {
  LireRessourceLecteur(tampon, taille, profil);
}
// The practitioner number: field 9 of group 2, 9 characters.
int32_t relire(int64_t, const char* code, char* numero) {
  // The size passed is 10, nine characters and a terminator, so `numero` must have room for 10
  // bytes.
  return RelireCartePS(code, numero, 10);
}
int32_t logiciel_repli(int32_t, int64_t, char*, uint8_t**, uint64_t*) {
  Service_NonDisponible("TLA.preparer_logiciel");
  // Non-zero means failure for this service, whereas 0 from forcer_repli below means cancelled;
  // both make the caller stop.
  return 1;
}
int32_t forcer_repli(int64_t, uint8_t*, uint64_t) {
  Service_NonDisponible("TLA.forcer_version_logiciel");
  return 0;
}
void patients_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("TLA.enregistrer_patients");
}

int32_t organisme_repli(const char*, const char*, const char*, char* code) {
  Service_NonDisponible("TLA.chercher_organisme");
  // Emptied so that a caller reading `code` despite the 0 answer finds a terminated string.
  code[0] = '\0';
  return 0;
}

// The invoice workspaces belong to the invoice builder.
void espace_repli(int64_t, const char*, const char*) {
  Service_NonDisponible("TLA.preparer_espace_secondaire");
}
int32_t ecrire_espace_repli(const char*) {
  Service_NonDisponible("TLA.ecrire_espace_secondaire");
  return 0;
}

// Initialised by position, so the order must follow the members of ServicesTLA. The first two have
// the same signature: swapping them would compile and silently exchange the two readers.
const ServicesTLA kReplis{ressource_ps,  ressource_lecteur, relire,   logiciel_repli,
                          forcer_repli,    patients_repli,  organisme_repli, espace_repli,
                          ecrire_espace_repli};

using thelvane::runtime::Service;

// A function-local static is built at the first call, so another file's start-up code can install
// services without depending on the order in which globals are initialised.
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "TLA",
      kReplis,
      Service{"lire_ressource_ps", &ServicesTLA::lire_ressource_ps},
      Service{"lire_ressource_lecteur", &ServicesTLA::lire_ressource_lecteur},
      Service{"relire_carte_ps", &ServicesTLA::relire_carte_ps},
      Service{"preparer_logiciel", &ServicesTLA::preparer_logiciel},
      Service{"forcer_version_logiciel", &ServicesTLA::forcer_version_logiciel},
      Service{"enregistrer_patients", &ServicesTLA::enregistrer_patients},
      Service{"chercher_organisme", &ServicesTLA::chercher_organisme},
      Service{"preparer_espace_secondaire", &ServicesTLA::preparer_espace_secondaire},
      Service{"ecrire_espace_secondaire", &ServicesTLA::ecrire_espace_secondaire}};
  return f;
}
// Calls famille() during static initialisation, so the family exists even if no service is ever
// installed or used.
[[maybe_unused]] const bool inscrite = (famille(), true);

// Ceiling on the size a zone may grow to, 64 MiB; it is tested in agrandir(), not at the first
// allocation.
constexpr uint64_t kTailleZoneMax = 64ull * 1024 * 1024;

}  // namespace

ServicesTLA TLA_DefinirServices(const ServicesTLA& services) {
  return famille().installer(services);
}

// Callers use the members without a null test, because a service that was not installed is
// replaced by its entry in kReplis.
const ServicesTLA& tla_services() { return famille().en_place(); }

namespace tla {

// The card side and the destination bodies in place at start-up, named as installed in the
// start-up report.
void installer_carte() {
  // Starts from what is already installed and fills only the null members, so a service put in
  // place earlier, by a test for example, is kept.
  ServicesTLA s = famille().installes();
  if (s.lire_ressource_ps == nullptr)
    s.lire_ressource_ps = [](char* t, std::size_t n, const char* p) { LireRessourcePS(t, n, p); };
  if (s.lire_ressource_lecteur == nullptr)
    s.lire_ressource_lecteur = [](char* t, std::size_t n, const char* p) {
      LireRessourceLecteur(t, n, p);
    };
  if (s.relire_carte_ps == nullptr)
    s.relire_carte_ps = [](int64_t, const char* code, char* numero) {
      return RelireCartePS(code, numero, 10);
    };
  // The destination body of an unloaded invoice's organism: its destination caisse from table
  // An3_421 (3 characters, terminated in the 4 bytes of `code`).
  if (s.chercher_organisme == nullptr)
    s.chercher_organisme = [](const char* regime, const char* caisse, const char* centre,
                              char* code) {
      // The search is told of 3 characters only, so the terminator is put in the fourth byte
      // beforehand. The strnlen limits of 2, 3 and 4 let the scheme, fund and centre come from
      // fixed-width fields without a terminator.
      code[3] = '\0';
      const int32_t trouve = ChercherOrganismeDestinataire(
          regime, static_cast<int32_t>(strnlen(regime, 2)), caisse,
          static_cast<int32_t>(strnlen(caisse, 3)), centre, static_cast<int32_t>(strnlen(centre, 4)),
          code, 3, nullptr, 0, nullptr, 0);
      if (trouve == 0) code[0] = '\0';
      return trouve;
    };
  famille().installer(s);
}

}  // namespace tla

std::size_t TLA_DossierFactures(char* tampon, std::size_t taille) {
  Chemin_RepertoireTravail("FSE", tampon, taille);
  return std::strlen(tampon);
}

void TLA_ReinitialiserPourTests() {
  // Resets the state, the simulation cases and the holder code; installed services stay in place.
  TLA_Etat = EtatTLA{};
  TLA_CasIdentification = 0;
  TLA_CasOperations = 0;
  std::memset(TLA_CodePorteurCPS, 0, sizeof TLA_CodePorteurCPS);
}

namespace tla {

const char* profil() { return Chemin_ProfilPrincipal(); }

// `taille` counts the terminator: a size of 9 answers at most 8 characters. A null `fichier` means
// the main profile.
std::string lire(const char* section, const char* cle, const char* defaut, std::size_t taille,
                 const char* fichier) {
  std::string tampon(taille, '\0');
  GetPrivateProfileString(section, cle, defaut, tampon.data(), static_cast<uint32_t>(taille),
                          fichier != nullptr ? fichier : profil());
  // Cuts the string at the terminator; without this it would keep its full size, padded with zero
  // bytes, and comparisons would fail.
  tampon.resize(std::strlen(tampon.c_str()));
  return tampon;
}

void ecrire(const char* section, const char* cle, const char* valeur, const char* fichier) {
  WritePrivateProfileString(section, cle, valeur, fichier != nullptr ? fichier : profil());
}

void ligne_etat(int64_t fenetre, const std::string& texte) {
  AfficherChampPanneau(fenetre, kChampMessage, texte.c_str());
}
void ligne_erreur(int64_t fenetre, const std::string& texte) {
  AfficherChampPanneau(fenetre, kChampErreur, texte.c_str());
}
void erreur(int64_t fenetre, const std::string& message, const std::string& titre) {
  KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
}
void avertissement(int64_t fenetre, const std::string& message, const std::string& titre) {
  BoiteMessage(fenetre, message.c_str(), titre.c_str(), kDrapeauAvertissement);
}

// Formats twice, first to measure and then to write, so a long line is not cut. The second pass
// needs its own copy of the arguments because the first uses them up. An empty result or a format
// error traces nothing.
void tracer(const char* format, ...) {
  va_list a;
  va_start(a, format);
  va_list b;
  va_copy(b, a);
  const int n = std::vsnprintf(nullptr, 0, format, a);
  va_end(a);
  if (n > 0) {
    std::string texte(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(texte.data(), texte.size(), format, b);
    texte.pop_back();
    Fen_AjouterChaine(Fen_Trace(), texte.c_str());
  }
  va_end(b);
}

void tracer_texte(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

void tracer_zone(const uint8_t* zone, uint64_t longueur) {
  KOB_Trace_zone(Fen_Trace(), zone, longueur);
}

// Tells a missing field (nullopt) from one that is present but empty. The bytes are copied by
// length, so the result outlives the zone and may contain zero bytes.
std::optional<std::string> champ(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t o,
                                 int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, longueur, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// Counts from occurrence 1 and stops at the first one missing; a null zone counts 0.
int32_t occurrences(const uint8_t* zone, uint64_t longueur, int32_t g) {
  int32_t n = 0;
  while (zone != nullptr && KOB_Struct_exists(g, n + 1, zone, longueur) != 0) ++n;
  return n;
}

// Numéro_RP, when filled in, takes precedence over Identifiant; either way at most 8 characters
// come back, without the key.
std::string identite_ps() {
  std::string id = lire("PS", "Identifiant", "", 9);
  if (Ini_CleRenseignee("PS", "Numéro_RP"_w1252.c_str(), profil()) != 0)
    id = lire("PS", "Numéro_RP"_w1252.c_str(), "", 9);
  return id.substr(0, 8);
}

// Same precedence as identite_ps(), but with the key: an 8-character number followed by key "7"
// gives 9 characters. A missing key counts as "0", and anything past the ninth character is
// dropped.
std::string numero_facturation() {
  std::string n;
  if (Ini_CleRenseignee("PS", "Numéro_RP"_w1252.c_str(), profil()) != 0)
    n = lire("PS", "Numéro_RP"_w1252.c_str(), "", 16) +
        lire("PS", "Clé_RP"_w1252.c_str(), "0", 8);
  else
    n = lire("PS", "Identifiant", "", 16);
  return n.substr(0, 9);
}

int32_t specialite() {
  return static_cast<int32_t>(
      GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 0, profil()));
}

namespace {

// Column 1 of the code's line of table "Specialx" (its first two characters): the class the
// installation gives the speciality; empty when the table, the line or the column is missing.
std::string classe_table(int32_t c) {
  // Any answer other than 1 gives an empty class, which matches neither "PR" nor "AM", so a
  // missing table leaves the fixed lists alone to decide.
  char classe[64] = {};
  if (c < 0 || Table_LireCode(c, 1, "Specialx", classe, sizeof classe) != 1) return {};
  return std::string(classe).substr(0, 2);
}

}  // namespace

// The table can add codes to a class, never remove one: the fixed lists always apply.
bool specialite_pr(int32_t c) {
  // The table is read only when no fixed range matches. Code 30, for instance, is in neither this
  // list nor the "AM" one, so the table alone decides its class.
  return (c >= 1 && c <= 23) || (c >= 31 && c <= 38) || (c >= 41 && c <= 49) ||
         (c >= 53 && c <= 54) || (c >= 69 && c <= 85) || classe_table(c) == "PR";
}
bool specialite_am(int32_t c) {
  return (c >= 24 && c <= 29) || c == 86 || classe_table(c) == "AM";
}
// Each of these codes also lies in the fixed ranges of specialite_pr(), so a caller that treats
// the two differently must test this one first.
bool specialite_dentaire(int32_t c) {
  for (int32_t d : {18, 19, 36, 44, 45, 53, 54, 69})
    if (c == d) return true;
  return false;
}
bool specialite_radiologue(int32_t c) { return c == 6 || c == 74 || c == 76; }

bool prescripteur_hors_21() {
  const int32_t s = specialite();
  return specialite_pr(s) && s != 21;
}

// `tampon` must hold kTailleRessource bytes. It is emptied before the call and terminated after
// it, so a service that writes nothing, or fills the buffer completely, still leaves a valid
// string.
void lire_ressource_ps(char* tampon) {
  tampon[0] = '\0';
  tla_services().lire_ressource_ps(tampon, kTailleRessource, profil());
  tampon[kTailleRessource - 1] = '\0';
}
void lire_ressource_lecteur(char* tampon) {
  tampon[0] = '\0';
  tla_services().lire_ressource_lecteur(tampon, kTailleRessource, profil());
  tampon[kTailleRessource - 1] = '\0';
}

bool garde_carte(int64_t fenetre, const std::string& titre) {
  return Garde_CartePS_B(fenetre, titre.c_str()) != 0;
}

// With `verifier`, a code that is not exactly four digits is dropped: "12a4" becomes empty. An
// empty code then turns into "L" if Code_au_lecteur is set, and otherwise the user is asked for
// it. "L", whether set here or typed, leaves as an empty code, so callers must accept an empty
// result.
void preparer_code_porteur(int64_t fenetre, char* code, bool verifier) {
  if (verifier && code[0] != '\0') {
    bool valide = std::strlen(code) == 4;
    for (int i = 0; valide && i < 4; ++i) valide = code[i] >= '0' && code[i] <= '9';
    if (!valide) code[0] = '\0';
  }
  if (code[0] == '\0' &&
      Ini_LireOuiNon(Ini_SectionParametres(), "Code_au_lecteur", 0, profil()) == 1)
    std::strcpy(code, "L");
  if (code[0] == '\0') SaisirCodePorteurCPS(fenetre, code);
  if (code[0] == 'L' || code[0] == 'l') code[0] = '\0';
}

void effacer_code(char* code, std::size_t taille) {
  // Writing through a volatile pointer keeps the compiler from dropping the erasure of a buffer
  // that is not read again.
  volatile char* p = code;
  for (std::size_t i = 0; i < taille; ++i) p[i] = '\0';
}

void journal(int64_t fenetre, const std::string& texte) {
  Journal_EcrireDate(fenetre, texte.c_str(), "", "");
}

bool commande_hote() { return (Mode_KOB & kModeCommandeHote) != 0; }

bool demande_terminal_hote() { return commande_hote() && (Mode_KOB & kBitTerminal) != 0; }

void repondre_terminal(int64_t fenetre) {
  if (!demande_terminal_hote()) return;
  // The bit is cleared before answering, so a second call for the same request sends nothing.
  Mode_KOB &= ~kBitTerminal;
  KOB_Retour(fenetre, 'B', "", profil());
}

void fin_hote(int64_t fenetre, char lettre, const char* texte) {
  if (!commande_hote()) return;
  KOB_Retour(fenetre, lettre, texte, profil());
  // Clearing the whole mode ends the host command: later calls to fin_hote() or
  // repondre_terminal() return at once.
  Mode_KOB = 0;
}

std::string dossier_factures() {
  char d[1024];
  TLA_DossierFactures(d, sizeof d);
  return d;
}

bool existe(const std::string& chemin) {
  struct stat s;
  return ::stat(chemin.c_str(), &s) == 0;
}

// Answers at most `maximum` paths, largest file first; files of equal size keep the folder's
// order. The extension must end the name, so ".fse" leaves out "File12.fse.img".
std::vector<std::string> lister(const std::string& dossier, const char* extension,
                                std::size_t maximum) {
  std::vector<std::pair<uintmax_t, std::string>> trouves;
  std::error_code e;
  const std::string ext = extension;
  // With the error code given, a folder that is missing or cannot be opened yields an empty list
  // instead of an exception.
  for (const auto& f : std::filesystem::directory_iterator(dossier, e)) {
    const std::string nom = f.path().filename().string();
    if (nom.size() <= ext.size() || nom.compare(nom.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    std::error_code e2;
    if (!f.is_regular_file(e2)) continue;
    trouves.emplace_back(f.file_size(e2), f.path().string());
  }
  std::stable_sort(trouves.begin(), trouves.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> chemins;
  for (const auto& t : trouves) {
    if (chemins.size() >= maximum) break;
    chemins.push_back(t.second);
  }
  return chemins;
}

std::optional<std::string> lire_fichier(const std::string& chemin) {
  std::FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string octets;
  char morceau[128];
  std::size_t n;
  while ((n = std::fread(morceau, 1, sizeof morceau, f)) > 0) octets.append(morceau, n);
  // Tested before closing, since a read error ends the loop just as the end of the file does;
  // partial content is thus never returned. An empty file gives an empty string, not nullopt.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) return std::nullopt;
  return octets;
}

bool ecrire_fichier_sur(const std::string& chemin, const std::string& octets) {
  namespace p = thelvane::plateforme;
  // An invoice names its patient: for its owner only, as the workstation's own invoices are.
  return p::remplacer_fichier(chemin, octets, p::mode_sous_masque(0600), true) ==
         p::EchecRemplacement::aucun;
}

// Replaces what follows the last dot, ignoring a dot that belongs to a folder name. Pass the
// invoice and not its image: "File12.fse" gives "File12.hif", but "File12.fse.img" would give
// "File12.fse.hif".
std::string chemin_index(const std::string& facture) {
  const auto point = facture.rfind('.');
  const auto barre = facture.rfind('/');
  if (point == std::string::npos || (barre != std::string::npos && point < barre))
    return facture + ".hif";
  return facture.substr(0, point) + ".hif";
}

// Stops at the first dot, so an invoice and its image give the same id: "File12.fse.img" gives
// "12".
std::string id_facture(const std::string& chemin) {
  const auto barre = chemin.rfind('/');
  std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
  if (nom.rfind("File", 0) == 0) nom.erase(0, 4);
  return nom.substr(0, nom.find('.'));
}

bool id_valide(const std::string& id) {
  if (id.empty() || id.size() > 9) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

// Pads on the left, "123" becoming "000000123", and keeps the first nine characters of a longer
// id. It does not check for digits; id_valide() does.
std::string id9(const std::string& id) {
  std::string s = id.substr(0, 9);
  if (s.size() < 9) s.insert(0, 9 - s.size(), '0');
  return s;
}

// Each invoice has its section in the index, named by its nine-digit id; a missing section or key
// reads as empty.
std::string cle_index(const std::string& index, const std::string& id, const char* cle) {
  return lire(id9(id).c_str(), cle, "", 128, index.c_str());
}

bool vider_index(const std::string& index) {
  // A call with no section, key or value is the profile API's request to write out cached changes;
  // it does not empty the index.
  return WritePrivateProfileString(nullptr, nullptr, nullptr, index.c_str()) != 0;
}

ZoneExtensible::~ZoneExtensible() {
  if (donnees_ != nullptr) Appel_KOB_LibererZoneMem(donnees_);
}

// Call it once per object, as a zone already held is not released here. The capacity must not be
// zero, because agrandir() grows by doubling it.
bool ZoneExtensible::allouer(uint64_t capacite) {
  void* z = nullptr;
  if (Appel_KOB_AllouerZoneMem(&z, capacite) != 0 || z == nullptr) return false;
  donnees_ = static_cast<uint8_t*>(z);
  capacite_ = capacite;
  utilise_ = 0;
  return true;
}

// Doubles until the need fits: from 4096 bytes, a need of 9000 gives 16384. On failure the old
// zone and its content stay as they were; on success the zone has moved, so earlier pointers into
// it are no longer valid.
bool ZoneExtensible::agrandir(uint64_t besoin) {
  if (besoin <= capacite_) return true;
  uint64_t nouvelle = capacite_;
  while (nouvelle < besoin) nouvelle *= 2;
  if (nouvelle > kTailleZoneMax) return false;
  void* z = nullptr;
  if (Appel_KOB_AllouerZoneMem(&z, nouvelle) != 0 || z == nullptr) return false;
  std::memcpy(z, donnees_, utilise_);
  Appel_KOB_LibererZoneMem(donnees_);
  donnees_ = static_cast<uint8_t*>(z);
  capacite_ = nouvelle;
  return true;
}

// Appends one group: its id on two bytes, high byte first, the content length, then each field
// preceded by its own length. With one-byte lengths, the fields "AB" and "" make 4 bytes of
// content and a group of 7.
bool ZoneExtensible::ajouter(int32_t id, const std::vector<std::string>& champs) {
  uint64_t contenu = 0;
  // Given a null destination, KOB_Put_length only answers how many bytes the length takes, so the
  // full size is known before anything is written.
  for (const auto& c : champs) contenu += KOB_Put_length(c.size(), nullptr) + c.size();
  const uint64_t tete = KOB_Put_length(contenu, nullptr);
  if (tete == 0) return false;
  const uint64_t taille = 2 + tete + contenu;
  if (donnees_ == nullptr || !agrandir(utilise_ + taille)) return false;
  // Taken only after agrandir(), which may have moved the zone.
  uint8_t* p = donnees_ + utilise_;
  *p++ = static_cast<uint8_t>(id >> 8);
  *p++ = static_cast<uint8_t>(id & 0xFF);
  p += KOB_Put_length(contenu, p);
  for (const auto& c : champs) {
    p += KOB_Put_length(c.size(), p);
    if (!c.empty()) std::memcpy(p, c.data(), c.size());
    p += c.size();
  }
  // Advanced last, so a group refused above leaves the zone's used content unchanged.
  utilise_ += taille;
  return true;
}

// The caller becomes the owner and must release the zone with Appel_KOB_LibererZoneMem. The
// destructor then has nothing to free, and ajouter() refuses until a new allocation.
uint8_t* ZoneExtensible::ceder() {
  uint8_t* z = donnees_;
  donnees_ = nullptr;
  capacite_ = utilise_ = 0;
  return z;
}

}  // namespace tla
