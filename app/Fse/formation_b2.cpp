// B2 file formation (command 68's services): the preparation of the next file from the ".lot"
// files, its recording from the framework's head and tail, the formatting errors and the
// neutralisation of the lots that block the road. What a run leaves on the disk when it stops
// anywhere is stated in formation_b2.h.
#include "formation_b2.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "amc_determination.h"
#include "cache_historique.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "chiffrement_b2.h"
#include "cles_numeros.h"
#include "compteurs.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "index_lots.h"
#include "jour_de_travail.h"
#include "journal.h"
#include "profils.h"
#include "services_coquille.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "tris.h"
#include "appels_kob.h"
#include "zone_groupes.h"

namespace {

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;
namespace pf = thelvane::plateforme;
namespace coq = thelvane::coquille;

constexpr const char* kModule = "Fse/fichiers";
// Requete allocates this size once and does not grow it, so all the fields of a request must fit.
constexpr uint64_t kCapaciteRequete = 16384;
constexpr int32_t kMaxListe = 2048;
// Serves both as default and as upper bound for NBMAX_LOTS.
constexpr int32_t kNbMaxLotsDefaut = 999;
// Added to the three request groups of a DRE file: 10, 12 and 14 become 90, 92 and 94. The head
// and tail groups of the reply do not follow this offset and have their own constants.
constexpr int32_t kDecalageDRE = 80;
constexpr int32_t kGroupeRegroup = 10, kGroupeDestination = 12, kGroupeEmetteur = 14;
// Number of fields in the destination group. Fields 5 to 7 exist only for FSE files, so preparer
// fills them only when the selection is not DRE.
constexpr int32_t kChampsDestinationFSE = 7, kChampsDestinationDRE = 4;
constexpr int32_t kGroupeTeteFSE = 20, kGroupeQueueFSE = 21;
constexpr int32_t kGroupeTeteDRE = 25, kGroupeQueueDRE = 26;
constexpr int32_t kModeChiffrementFSE = 1, kModeChiffrementDRE = 2;
constexpr int32_t kTypeOCTBit2 = 2;
// The kTaille constants are buffer sizes that count the final NUL: 256 leaves 255 characters. The
// kLongueur constants further down count characters alone.
constexpr uint32_t kTailleCle = 256;
constexpr uint32_t kTailleRegroup = 65;   // 64 characters
constexpr uint32_t kTailleType = 32;      // 31 characters
constexpr uint32_t kTailleDans = 8;       // a lot's `Dans`: 7 characters
// The practitioner of a lot and of a B2 file: the billing number, the first 8 characters of [PS]
// `Identifiant` (the card read stores there the number followed by its key).
constexpr uint32_t kTaillePraticien = 9;
constexpr std::size_t kLongueurNumDest = 14;
constexpr std::size_t kLongueurNumEmet = 14;
constexpr std::size_t kLongueurMessage = 37;
constexpr std::size_t kLongueurAdresse = 63;
constexpr int32_t kIconeErreur = 0x08;
constexpr int32_t kFenetreCacheLots = 1;

const char* profil() { return Chemin_ProfilPrincipal(); }

// Reads the main profile. A result longer than taille - 1 characters is cut, and some callers use
// that on purpose to keep only the start of a value.
std::string lire(const char* section, const char* cle, const char* defaut = "",
                 uint32_t taille = kTailleCle) {
  return Ini_LireCle(section, cle, defaut, profil(), taille);
}

// Upper-cased with the accented vowels folded, as the framework's fields take them.
std::string majuscules_sans_accents(std::string s) {
  Chaine_MajusculesSansAccents(s.data(), s.size());
  return s;
}

std::string tronque(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// An empty string is not numeric, which lets callers hand an accepted text to std::stoi.
bool est_numerique(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool fichier_existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) == 1; }

std::string nom_de(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// Four upper-case digits with leading zeros: 0x2B gives "002B".
std::string hexa4(uint16_t statut) {
  char t[8];
  std::snprintf(t, sizeof t, "%4.4X", statut);
  return t;
}

void signaler(int64_t fenetre, const char* message, const std::string& nom, int ligne) {
  std::string journal = std::string(">>> ") + message;
  Journal_Ecrire(fenetre, journal.c_str(), nom.c_str(), "");
  Incident_Rapporter(fenetre, message, nom.c_str(), kModule, ligne);
}

void rapport(int64_t fenetre, const std::string& message, const std::string& titre) {
  KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kIconeErreur);
}

bool oct_bit2() { return (TypeOCT() & kTypeOCTBit2) != 0; }

// The B2 index a writer uses for a B2 name (`existant`: the global descriptor only when it
// exists, as a new section is written).
std::string index_b2(const std::string& dossier, const std::string& nom, bool existant) {
  // Returns an empty path when the name does not fit the descriptor buffer. The buffer has a fixed
  // size because the naming functions may rewrite the path in place.
  char chemin[kTailleCheminDescripteur] = {};
  const std::string brut = fse::chemin_dans(dossier, nom + ".hib");
  if (brut.size() >= sizeof chemin) return {};
  std::memcpy(chemin, brut.c_str(), brut.size() + 1);
  if (existant)
    NommerDescripteurGlobalExistant(chemin, sizeof chemin, ".hib");
  else
    NommerDescripteurGlobal(chemin, sizeof chemin, ".hib");
  return chemin;
}

// ----------------------------------------------------------------------------------------------
// The request zone.

struct Requete {
  // Owned by this object until rendre() hands it over; the early returns of preparer rely on the
  // destructor to free it.
  uint8_t* zone = nullptr;
  uint64_t capacite = kCapaciteRequete;
  uint64_t utilise = 0;
  // Goes to false at the first field that could not be written and stays there, so preparer can
  // fill everything and test once at the end.
  bool bon = true;

  Requete() = default;
  Requete(const Requete&) = delete;
  Requete& operator=(const Requete&) = delete;
  ~Requete() {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  }
  // On failure zone stays null and the destructor has nothing to free. The zone is cleared because
  // the framework builds its structures directly in it.
  bool allouer() {
    void* p = nullptr;
    if (Appel_KOB_AllouerZoneMem(&p, capacite) != 0 || p == nullptr) return false;
    zone = static_cast<uint8_t*>(p);
    std::memset(zone, 0, capacite);
    return true;
  }
  // An empty value leaves the field as the header preparation made it and is no error. Otherwise
  // the call returns the change in length of the data, added to utilise: 100 bytes used and a
  // change of 5 give 105. Zero counts as a failure.
  void champ(int32_t g, int32_t n, std::string_view valeur) {
    if (valeur.empty()) return;
    const int64_t d =
        KOB_Replace_field(g, 1, n, zone, capacite, utilise, valeur.data(), valeur.size());
    if (d == 0) bon = false;
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + d);
  }
  // Passes ownership to the caller: the pointer is forgotten here so that the destructor does not
  // free it.
  uint8_t* rendre() {
    uint8_t* z = zone;
    zone = nullptr;
    return z;
  }
};

// ----------------------------------------------------------------------------------------------
// The lots taken into the file.

struct LotLu {
  // The lot's three-character number, the path of its index, and its content as read by
  // contenu_clair.
  std::string numero, index, plain;
};

// Running totals of the file being composed. The first lot fixes dre and regroup; octets, factures
// and liste add up over the lots; the fields at the end are overwritten by each lot, so the header
// describes the last one.
struct Selection {
  bool dre = false;
  std::string regroup;
  int32_t nombre = 0;
  uint64_t octets = 0;
  int64_t factures = 0;
  std::string liste;
  // The last lot taken.
  std::string typ_emet = "TP", num_emet, num_dest, adresse, entete;
};

// Nothing means the file could not be read, which differs from an empty string for a file without
// content. The slot is closed on both the success and the failure path after loading.
std::optional<std::string> contenu_clair(const std::string& chemin) {
  const int32_t slot = MemFichier_ChargerConvertir(chemin.c_str());
  if (slot < 0) return std::nullopt;
  const int64_t taille = MemFichier_Taille(slot);
  std::string octets(static_cast<std::size_t>(taille > 0 ? taille : 0), '\0');
  const bool lu = taille <= 0 || (MemFichier_Positionner(slot, 0) == 0 &&
                                  MemFichier_Lire(slot, octets.data(), taille) == taille);
  MemFichier_Fermer(slot);
  if (!lu) return std::nullopt;
  return octets;
}

// An address for the complementary insurer's mail: the DRE service prefixes keep 7 characters,
// any other address its first 4 and "9999999999.", then `Adresse_AMC` when the whole fits 63.
std::string adresse_amc(const std::string& adresse, const std::string& amc) {
  static constexpr const char* kPrefixes[] = {"DRE.IP", "DRE.MA", "DRE.NR",
                                              "DRE.SA", "DRE.SP", "DRE.OR"};
  bool service = false;
  for (const char* p : kPrefixes) service = service || adresse.compare(0, 6, p) == 0;
  std::string r = service ? adresse.substr(0, 7) : adresse.substr(0, 4) + "9999999999.";
  // A whole address or none: the complement is never cut. A service prefix takes 7 characters and
  // leaves room for 56; any other address takes 4 + 11 = 15 and leaves 48.
  if (r.size() + amc.size() <= kLongueurAdresse) r += amc;
  return r;
}

// Adds one accepted lot to the totals. It must be called once per lot, in the order in which the
// contents are appended to the file in progress, so that liste matches the bytes.
void prendre_lot(Selection& s, const LotLu& l) {
  const auto cle = [&](const char* nom) {
    return fse::lire_cle_index(l.numero, nom, l.index, kTailleCle);
  };
  s.typ_emet = cle("TypEmet");
  if (s.typ_emet.empty()) s.typ_emet = "TP";
  s.num_emet = cle("NumEmet");
  s.num_dest = cle("NumDest");
  s.adresse = cle("Adresse");
  s.entete = cle("Entete");
  // Replaces the first two characters and keeps the rest; a header of two characters or fewer
  // becomes just "KW".
  if (oct_bit2()) s.entete = "KW" + (s.entete.size() > 2 ? s.entete.substr(2) : std::string());
  const std::string amc = lire("Fichiers", "Adresse_AMC");
  if (!s.adresse.empty() && !amc.empty()) s.adresse = adresse_amc(s.adresse, amc);
  // Reads the leading digits and stops at the first other character: "12 x" counts 12 and an empty
  // value counts 0.
  int64_t nb = 0;
  for (char c : cle("NbFact")) {
    if (c < '0' || c > '9') break;
    nb = nb * 10 + (c - '0');
  }
  s.factures += nb;
  s.octets += l.plain.size();
  if (!s.liste.empty()) s.liste += "+";
  // Numbers are joined with "+", for example "001+002"; fse::elements_de_liste takes the list
  // apart again when the lots are filed.
  s.liste += l.numero;
  ++s.nombre;
}

// Values outside 1 to 999 are replaced by 999, not brought to the nearest bound: 0 means 999 and
// not 1.
int32_t nb_max_lots() {
  const int64_t n = GetPrivateProfileInt("KORUM-Orbile", "NBMAX_LOTS", kNbMaxLotsDefaut, profil());
  return n < 1 || n > kNbMaxLotsDefaut ? kNbMaxLotsDefaut : static_cast<int32_t>(n);
}

// The destination type and whether field 12.6 carries it.
struct Destination {
  // The type is used for the prefix of the file name even when ecrit is false; ecrit governs only
  // the field of the request.
  std::string type;
  bool ecrit = false;
};

// The profile comes first and is always written to the request. Failing that, the table is read by
// regime: column 1 gives the type, and the field is written only when column 2 holds "0". Without
// either, "XX" serves for the name alone.
Destination destination(int32_t regime) {
  std::string profil_type = lire("Fichiers", "Type_destinataire", "", 8);
  if (!profil_type.empty()) return {majuscules_sans_accents(profil_type), true};
  char colonne[8] = {};
  if (Table_LireCode(regime, 1, "Typedest", colonne, sizeof colonne) == 1 && colonne[0] != '\0') {
    char sans_regime[8] = {};
    Table_LireCode(regime, 2, "Typedest", sans_regime, sizeof sans_regime);
    return {majuscules_sans_accents(colonne), std::strcmp(sans_regime, "0") == 0};
  }
  return {"XX", false};
}

// Takes the seventh and eighth characters: "12345601" gives 1. A number that is too short, or has
// something other than digits there, gives 0.
int32_t regime_de(const std::string& num_dest) {
  const std::string r = num_dest.size() >= 8 ? num_dest.substr(6, 2) : std::string();
  return est_numerique(r) ? std::stoi(r) : 0;
}

// ----------------------------------------------------------------------------------------------
// The end of a recorded file: its lots filed, the journal, the counter committed.

void classer_lots(int64_t fenetre, const std::string& nom, const std::string& liste) {
  // May run again on a list already partly filed: lots without a ".lot" file are passed over, so a
  // resumed run treats just those that remain.
  const std::string lots = fse::repertoire_lots();
  // Decided once, so that opening, replacing lines and closing the cache go together.
  const bool cache = Cache_Actif() == 1 && Cache_Existe(lots.c_str()) == 1;
  if (cache) Cache_Ouvrir(kFenetreCacheLots, lots.c_str());
  for (const std::string& lot : fse::elements_de_liste(liste)) {
    const std::string fichier = fse::nom_lot(lot, ".lot");
    if (fichier.empty() || !fichier_existe(fse::chemin_dans(lots, fichier))) continue;
    const std::string index = fse::index_lot(lot);
    // `Dans` first: a run stopped here finds the lot still ".lot" and the file to complete.
    fse::index_ecrire(lot, "Dans", nom.c_str(), index);
    fse::renommer_etat(lots, fichier, fse::nom_lot(lot, ".lo_"));
    if (cache) Cache_RemplacerLigne(kFenetreCacheLots, index.c_str(), lot.c_str());
  }
  if (cache) Cache_Fermer(kFenetreCacheLots, lots.c_str());
  Journal_Ecrire(fenetre, "formatage fichier", nom.c_str(), liste.c_str());
}

// The list is read back from the index rather than taken from memory, so that a later run can
// finish the file too. The counter comes last: until it is written, the number still looks unused
// and reprendre_fichier_nomme can recognise the file.
void terminer_fichier(int64_t fenetre, const std::string& nom, const std::string& index) {
  const std::string section = fse::section_b2(nom);
  classer_lots(fenetre, nom, fse::lire_cle_index(section, "Liste", index, kTailleListeB2));
  Compteur_B2_Ecrire(section.c_str());
}

// Computes the next number from the stored counter. It reserves nothing: calls give the same
// number until terminer_fichier writes the counter.
std::string numero_suivant_b2() {
  char n[8] = {};
  Compteur_B2_Lire(n, profil());
  Compteur_B2_Suivant(n, profil());
  return n;
}

// A file that took its name in a run stopped before its end: finished now.
void reprendre_fichier_nomme(int64_t fenetre, const std::string& b2) {
  // The name stored by the last preparation. It may be empty or unusable, and then there is
  // nothing to resume.
  const std::string nom = lire("KORUM-Orbile", "Fichier_B2", "", 16);
  if (!fse::element_de_nom_sur(nom)) return;
  const std::string chemin = fse::chemin_dans(b2, nom + ".b2");
  // If the file's number is still the next one, the counter was not advanced and the end of the
  // recording is missing. Any other number means that the file is already finished or is not the
  // latest.
  if (!fichier_existe(chemin) || fse::section_b2(nom) != numero_suivant_b2()) return;
  const std::string index = index_b2(b2, nom, false);
  // The digest was put in the index before the file took its name, so equality proves that the
  // file on disk is the one recorded. With no digest or a different one the file is left alone.
  const std::string attendu = fse::lire_cle_index(fse::section_b2(nom), "SHA256Fic", index, 65);
  if (attendu.empty() || attendu != SHA256_HexaFichier(chemin.c_str())) return;
  terminer_fichier(fenetre, nom, index);
}

// ----------------------------------------------------------------------------------------------
// Preparation.

const char* kRaisonDate =
    "Ce lot peut être neutralisé mais les factures qui le constituent demanderont à être "
    "rééditées par ailleurs."_w1252.c_str();

std::string texte_lot(const char* modele, const std::string& lot) {
  // The template's length plus the lot's plus one is always enough, because the two characters of
  // "%s" are replaced by the number.
  std::vector<char> t(std::strlen(modele) + lot.size() + 1);
  std::snprintf(t.data(), t.size(), modele, lot.c_str());
  return t.data();
}

// 0 the lot goes on to the selection; 1 skip it; 2 the preparation stops with an error.
enum class Controle { garder, passer, arreter };

// Checks one lot before it may be taken, in a fixed order: index present, date, not already in a
// file, digest, practitioner, grouping key. Faults that would spoil the file stop the whole
// preparation after offering to neutralise the lot; a lot that merely does not belong in this run
// is skipped without a message.
Controle controler_lot(int64_t fenetre, const LotLu& l, const std::string& date_reference) {
  const std::string lots = fse::repertoire_lots();
  const std::string fichier = fse::nom_lot(l.numero, ".lot");
  // Without its index nothing can be verified, so the file is renamed out of the ".lot" listing
  // and reported; later runs no longer meet it.
  if (!fichier_existe(l.index)) {
    fse::renommer_etat(lots, fichier, fse::nom_lot(l.numero, ".lo_"));
    signaler(fenetre, "fichier .lot parasite causant erreur de formatage", l.numero, __LINE__);
    return Controle::passer;
  }
  const std::string date = fse::lire_cle_index(l.numero, "Date", l.index, 13);
  // Twelve digits are demanded first, because text comparison puts digit strings in numeric order
  // only when their lengths are equal. An empty or malformed date is treated like one beyond the
  // reference.
  if (!(date.size() >= 12 && est_numerique(date.substr(0, 12)) &&
        date.substr(0, 12) <= date_reference)) {
    rapport(fenetre,
            texte_lot("Dates du lot %s et du fichier en cours incohérentes"_w1252.c_str(),
                      l.numero),
            "Erreur utilisateur");
    Lot_ProposerNeutralisation(fenetre, l.numero.c_str(), l.index.c_str(), kRaisonDate);
    return Controle::arreter;
  }
  // `Dans` names the file that already took the lot, so a ".lot" that is still there is a
  // left-over or a contradiction.
  if (!fse::lire_cle_index(l.numero, "Dans", l.index, kTailleDans).empty()) {
    const std::string lot = fse::chemin_dans(lots, fichier);
    const std::string en_cours = fse::chemin_dans(lots, fse::nom_lot(l.numero, ".lo_"));
    // When the filed copy holds the same content, the ".lot" is a duplicate and can be deleted
    // without loss. Otherwise both are kept and the user is asked.
    if (Fichiers_Identiques(lot.c_str(), en_cours.c_str()) == 1) {
      ::unlink(lot.c_str());
      signaler(fenetre, "fichier .lot parasite causant erreur de formatage", l.numero, __LINE__);
      return Controle::passer;
    }
    rapport(fenetre, texte_lot("Lot %s déjà en fichier"_w1252.c_str(), l.numero),
            "Erreur interne");
    Lot_ProposerNeutralisationEnFichier(fenetre, l.numero.c_str(), l.index.c_str());
    return Controle::arreter;
  }
  const std::string sha = fse::lire_cle_index(l.numero, "SHA256Lot", l.index, 65);
  // On unless the profile turns it off. A lot whose index holds no digest passes, since there is
  // nothing to compare with.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Verif_SHA256", 1, profil()) == 1 &&
      !sha.empty() && sha != SHA256_Hexa(l.plain.data(), l.plain.size())) {
    rapport(fenetre, texte_lot("Lot %s incohérent ou corrompu"_w1252.c_str(), l.numero),
            "Erreur interne");
    Lot_ProposerNeutralisationEnFichier(fenetre, l.numero.c_str(), l.index.c_str());
    return Controle::arreter;
  }
  // When the index has no NumPS, the practitioner's number is derived from the sender's number.
  std::string ps = fse::lire_cle_index(l.numero, "NumPS", l.index, kTailleCle);
  if (ps.empty()) ps = fse::numps_de_numemet(fse::lire_cle_index(l.numero, "NumEmet", l.index, kTailleCle));
  const std::string identifiant = lire("PS", "Identifiant", "", kTaillePraticien);
  // With no practitioner in the profile, lots of any practitioner are accepted; otherwise the
  // others wait for a run under their own number.
  if (!identifiant.empty() && identifiant != ps) return Controle::passer;
  if (fse::lire_cle_index(l.numero, "Regroup", l.index, kTailleRegroup).empty())
    return Controle::passer;
  return Controle::garder;
}

// The lot number of a listed path "…/File0<lot>.lot"; empty for any other name.
std::string numero_de_lot(const std::string& chemin) {
  // Twelve characters exactly: "File0", three for the number and ".lot". "File0A12.lot" gives
  // "A12", while a longer number or another extension gives nothing.
  const std::string nom = nom_de(chemin);
  if (nom.size() != 12 || nom.compare(0, 5, "File0") != 0 || nom.compare(8, 4, ".lot") != 0)
    return {};
  return nom.substr(5, 3);
}

// The selection over the listed lots; nothing when the preparation stops with an error.
std::optional<Selection> selectionner(int64_t fenetre, const std::string& b2,
                                      const std::string& date_reference, Requete& requete) {
  // On the heap because of its size, 2048 rows; the cast gives the listing function the plain
  // two-dimensional array it takes.
  std::vector<std::array<char, kTailleLigneListe>> lignes(kMaxListe);
  auto* tableau = reinterpret_cast<char(*)[kTailleLigneListe]>(lignes.data());
  const std::string lots = fse::repertoire_lots();
  // The count is brought back to the table's capacity before sorting, so that no row beyond the
  // table is ever read.
  int32_t n = ListerRepertoire(tableau, lots.c_str(), kMaxListe, "*.lot");
  if (n > kMaxListe) n = kMaxListe;
  // The first acceptable lot decides the grouping key and the kind of the file, so the result must
  // not depend on the order in which the folder is listed.
  TrierTableauChaines(lignes.data()->data(), n);

  Selection s;
  const int32_t maximum = nb_max_lots();
  for (int32_t i = 0; i < n; ++i) {
    LotLu l;
    l.numero = numero_de_lot(tableau[i]);
    if (l.numero.empty()) continue;
    const std::optional<std::string> plain = contenu_clair(tableau[i]);
    if (!plain) continue;
    l.plain = *plain;
    l.index = fse::index_lot(l.numero);
    const Controle c = controler_lot(fenetre, l, date_reference);
    if (c == Controle::arreter) return std::nullopt;
    if (c == Controle::passer) continue;
    const std::string regroup = fse::lire_cle_index(l.numero, "Regroup", l.index, kTailleRegroup);
    // Read before the first-lot test because it matters in both branches: a marked lot may open a
    // file but may not join one.
    const bool incident = !fse::lire_cle_index(l.numero, "Incident", l.index, kTailleCle).empty();
    if (s.nombre == 0) {
      const char fin = l.numero.back();
      // A lot number ending in a letter makes a DRE file: "12A" does, "123" does not. Bit 2 of
      // TypeOCT turns this off.
      s.dre = fin >= 'A' && fin <= 'Z' && !oct_bit2();
      s.regroup = regroup;
      // The header can be built only now, as its group numbers depend on the kind of the first
      // lot. It must precede the first field written to the request.
      requete.utilise = B2_PreparerEntete(s.dre ? 1 : 0, date_reference.c_str(), requete.zone,
                                          requete.capacite, requete.utilise);
      requete.champ(kGroupeRegroup + (s.dre ? kDecalageDRE : 0), 1, regroup);
    } else {
      // Lots of another grouping key stay ".lot" for a later file, unless bit 2 of TypeOCT lets
      // them be mixed.
      if (regroup != s.regroup && !oct_bit2()) continue;
      if (s.nombre >= maximum) break;
      // Left for a later run, where it can come first and travel alone.
      if (incident) continue;
    }
    prendre_lot(s, l);
    // A failed append leaves a partial file that no longer matches the totals, so the selection is
    // given up and preparer deletes the file in progress.
    if (!fse::b2_en_cours_ajouter(b2, std::span(reinterpret_cast<const uint8_t*>(l.plain.data()),
                                                l.plain.size())))
      return std::nullopt;
    // A lot marked with an incident travels alone.
    if (incident) break;
  }
  return s;
}

// Records what later steps read back: enregistrer takes Type from here, terminer_fichier and
// traiter_erreur take Liste. It must therefore succeed before the request is handed out.
bool ecrire_index_b2(const std::string& b2, const std::string& nom, const Selection& s,
                     int32_t regime) {
  const std::string section = fse::section_b2(nom);
  const std::string index = index_b2(b2, nom, true);
  // The type comes from the profile, under a key that depends on the kind of file, or else from a
  // default computed from the grouping key.
  std::string type = lire("Fichiers", s.dre ? "TypeDRE" : "TypeFSE", "", kTailleType);
  MajusculesAscii(type.data());
  if (type.empty()) type = fse::type_b2_defaut(s.dre, s.regroup, oct_bit2());
  std::vector<Ini_Cle> cles;
  // The section made afresh: a run stopped before its recording leaves one rewritten here.
  const bool com_x = std::toupper(static_cast<unsigned char>(lire("COM", "Type", "R", 2)[0])) == 'X';
  std::string num_ps, organisme, regime_texte, sujet;
  if (!com_x) {
    num_ps = lire("PS", "Identifiant", "", kTaillePraticien);
    // Falls back on the eight characters after the first seven of the grouping key:
    // "ABCDEFG12345678" gives "12345678".
    if (num_ps.empty()) num_ps = s.regroup.size() > 7 ? s.regroup.substr(7, 8) : std::string();
    char date_heure[16] = {};
    MaintenantAAAAMMJJHHMM(date_heure);
    sujet = fse::sujet_smtp(s.entete, s.num_emet, date_heure,
                            static_cast<uint32_t>(std::stoi(section)),
                            static_cast<uint32_t>(s.factures));
  }
  const bool oct = oct_bit2();
  // Regime and recipient organisation apply to FSE files alone. The regime is written with two
  // digits, 1 as "01", and the organisation defaults to the three characters from the twelfth of
  // the recipient's number.
  if (!com_x && !oct && !s.dre) {
    char r[8];
    std::snprintf(r, sizeof r, "%02d", regime);
    regime_texte = r;
    organisme = lire("Fichiers", "Organisme_destinataire");
    if (organisme.empty() && s.num_dest.size() > 11) organisme = s.num_dest.substr(11, 3);
  }
  // Named strings keep the texts alive for the whole call, since the table holds bare pointers. A
  // null section marks the lines that do not apply to this file.
  const std::string s_c = section;
  const std::string cle_regime = "Régime"_w1252.c_str();
  return Ini_EcrireClesSynchronise(
             index.c_str(),
             {{s_c.c_str(), nullptr, nullptr},
              {"Type", "Format", "Standard"},
              {s_c.c_str(), "Liste", s.liste.c_str()},
              {s_c.c_str(), "Type", type.c_str()},
              {com_x ? nullptr : s_c.c_str(), "NumPS", num_ps.c_str()},
              {regime_texte.empty() ? nullptr : s_c.c_str(), cle_regime.c_str(), regime_texte.c_str()},
              {regime_texte.empty() ? nullptr : s_c.c_str(), "Organisme_destinataire",
               organisme.c_str()},
              {(com_x || oct || s.adresse.empty()) ? nullptr : s_c.c_str(), "Adresse",
               s.adresse.c_str()},
              {com_x ? nullptr : s_c.c_str(), "SMTP_Subject", sujet.c_str()}}) == 1;
}

// Builds the request for one file. Returns 1 on error and 0 otherwise; with 0, *fin tells the two
// outcomes apart: still 1, as B2_Preparer set it, when there is nothing to form, and 0 when *zone
// holds a request. The caller owns that zone.
int32_t preparer(int64_t fenetre, uint8_t** zone, uint64_t* longueur, int32_t* fin) {
  const std::string date_reference =
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui) +
      "0000";
  Requete requete;
  if (!requete.allouer()) {
    rapport(fenetre, "Erreur allocation Fichier", "Fonction Korum");
    return 1;
  }
  const std::string b2 = fse::repertoire_b2();
  if (RepertoireExiste(b2.c_str()) != 1) return 0;
  // Must come before the selection: finishing the interrupted file files its lots and advances the
  // counter, otherwise the same lots would be taken again under the same number.
  reprendre_fichier_nomme(fenetre, b2);
  if (!fse::b2_en_cours_creer(b2)) return 0;

  // From here on, the exits without a request delete the file in progress, so that its bytes do
  // not outlive the selection they belong to.
  const std::optional<Selection> s = selectionner(fenetre, b2, date_reference, requete);
  if (!s) {
    fse::b2_en_cours_supprimer(b2);
    return 1;
  }
  if (s->nombre == 0) {
    fse::b2_en_cours_supprimer(b2);
    return 0;
  }
  const int32_t g = s->dre ? kDecalageDRE : 0;
  // Count and size are known only after the selection, hence their place here, although the header
  // was built at the first lot.
  requete.champ(kGroupeDestination + g, 3, std::to_string(s->nombre));
  requete.champ(kGroupeDestination + g, 4, std::to_string(s->octets));
  const int32_t regime = regime_de(s->num_dest);
  // Prefix of a DRE file's name; for an FSE file the first two characters of the destination type
  // replace it.
  std::string prefixe = "CT";
  if (!s->dre) {
    requete.champ(kGroupeDestination, 5,
                  majuscules_sans_accents(lire("Fichiers", "Application", "TR")));
    const Destination d = destination(regime);
    prefixe = tronque(d.type, 2);
    if (d.ecrit) requete.champ(kGroupeDestination, 6, d.type);
    // The accented spelling of the key is tried first, then the plain one, then the number carried
    // by the last lot. The result is cut to 14 characters.
    std::string numero = lire("Fichiers", "Numéro_destinataire"_w1252.c_str());
    if (numero.empty()) numero = lire("Fichiers", "Numero_destinataire");
    if (numero.empty()) numero = s->num_dest;
    requete.champ(kGroupeDestination, 7, tronque(numero, kLongueurNumDest));
  }
  const std::string numero = numero_suivant_b2();
  const std::string nom = fse::nom_b2(prefixe, numero, "");
  // The name is stored in the profile because the recording is a separate call that receives only
  // the framework's output: enregistrer and traiter_erreur find the file through this key.
  if (nom.empty() || Ini_EcrireClesSynchronise(profil(), {{"KORUM-Orbile", "Fichier_B2",
                                                          nom.c_str()}}) != 1) {
    fse::b2_en_cours_supprimer(b2);
    return 1;
  }
  requete.champ(kGroupeDestination + g, 2, nom.substr(0, 2) + nom.substr(nom.size() - 4));
  requete.champ(kGroupeEmetteur + g, 1, s->typ_emet);
  std::string emetteur = tronque(s->num_emet, kLongueurNumEmet);
  // Padded on the left with zeros to 14 characters: a number of 9 digits gets five zeros. The
  // truncation just above keeps the subtraction from going below zero.
  emetteur.insert(0, kLongueurNumEmet - emetteur.size(), '0');
  requete.champ(kGroupeEmetteur + g, 2, emetteur);
  char regime_texte[8];
  std::snprintf(regime_texte, sizeof regime_texte, "%02d", regime);
  std::string message;
  // An FSE file first looks for a message of its own regime, for instance Message_01 for regime 1;
  // the general Message serves when there is none, and for DRE files.
  if (!s->dre) message = lire("Fichiers", ("Message_" + std::string(regime_texte)).c_str());
  if (message.empty()) message = lire("Fichiers", "Message");
  requete.champ(kGroupeEmetteur + g, 3, tronque(majuscules_sans_accents(message), kLongueurMessage));

  // Last point of failure: the outputs are set only after it, so the caller never receives a zone
  // together with an error code.
  if (!requete.bon || !ecrire_index_b2(b2, nom, *s, regime)) {
    fse::b2_en_cours_supprimer(b2);
    return 1;
  }
  *longueur = requete.utilise;
  *zone = requete.rendre();
  *fin = 0;
  return 0;
}

// ----------------------------------------------------------------------------------------------
// Recording.

struct Temporaire {
  // Path of the temporary file, empty when there is none to remove: after a failed creation or
  // once the file has its final name.
  std::string chemin;
  int fd = -1;
  explicit Temporaire(const std::string& cible) : chemin(pf::modele_temporaire(cible)) {
    // mkstemp replaces the end of the template in place, so chemin then holds the real name.
    fd = ::mkstemp(chemin.data());
    if (fd < 0) chemin.clear();
  }
  Temporaire(const Temporaire&) = delete;
  Temporaire& operator=(const Temporaire&) = delete;
  ~Temporaire() {
    fermer();
    if (!chemin.empty()) ::unlink(chemin.c_str());
  }
  // A write may take fewer bytes than asked or be interrupted by a signal; the loop goes on from
  // where it stopped and fails only on a real error or when no progress is made.
  bool ecrire(const void* octets, std::size_t n) {
    const char* p = static_cast<const char*>(octets);
    while (n > 0) {
      const ssize_t e = ::write(fd, p, n);
      if (e < 0 && errno == EINTR) continue;
      if (e <= 0) return false;
      p += e;
      n -= static_cast<std::size_t>(e);
    }
    return true;
  }
  // Forces the data to disk before the file can be renamed, so that the final name does not stand
  // for content still in memory. A second call does nothing and returns true, which lets the
  // destructor call it unconditionally.
  bool fermer() {
    if (fd < 0) return true;
    const bool fait = ::fsync(fd) == 0;
    const bool ferme = ::close(fd) == 0;
    fd = -1;
    return fait && ferme;
  }
  // Gives the temporary file its name; it is no longer removed.
  bool nommer(const std::string& cible) {
    // The rename replaces the target in one step, so a reader sees the old file or the whole new
    // one. On failure the path is kept and the destructor removes the temporary file.
    if (chemin.empty() || ::rename(chemin.c_str(), cible.c_str()) != 0) return false;
    chemin.clear();
    return true;
  }
};

// Head and tail are field 1 of their group. A missing or empty field writes nothing and still
// counts as success; only a failed write returns false.
bool champ_ecrit(Temporaire& t, int32_t g, const uint8_t* sortie, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t n = 0;
  if (KOB_Find_field(g, 1, 1, sortie, longueur, &d, &n) != 1 || n == 0) return true;
  return t.ecrire(d, n);
}

// Copies in blocks straight from the file in progress. A read error is a failure, whereas a read
// of zero bytes is the normal end.
bool copier_lots(Temporaire& t, const std::string& en_cours) {
  const int fd = ::open(en_cours.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char bloc[8192];
  bool bon = true;
  for (;;) {
    const ssize_t n = ::read(fd, bloc, sizeof bloc);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) bon = false;
    if (n <= 0) break;
    if (!t.ecrire(bloc, static_cast<std::size_t>(n))) {
      bon = false;
      break;
    }
  }
  ::close(fd);
  return bon;
}

// Closes the copy as well, so its data are on disk before it can be renamed.
bool copier_vers(const std::string& source, Temporaire& t) {
  const std::optional<std::string> contenu = Fichier_LireTout(source);
  return contenu && t.ecrire(contenu->data(), contenu->size()) && t.fermer();
}

// Turns the framework's output and the lots in progress into the final file. Returns 1 when the
// file has its name and its lots are filed, 0 otherwise. The kind is recognised from the output
// itself, by the presence of the DRE head group.
int32_t enregistrer(int64_t fenetre, const uint8_t* sortie, uint64_t longueur) {
  const bool dre = KOB_Struct_exists(kGroupeTeteDRE, 1, sortie, longueur) == 1;
  const int32_t tete = dre ? kGroupeTeteDRE : kGroupeTeteFSE;
  const int32_t queue = dre ? kGroupeQueueDRE : kGroupeQueueFSE;
  const int32_t mode = dre ? kModeChiffrementDRE : kModeChiffrementFSE;
  const std::string b2 = fse::repertoire_b2();
  if (RepertoireExiste(b2.c_str()) != 1) return 0;
  const std::string en_cours = fse::chemin_dans(b2, fse::kB2EnCours);
  const std::string nom = lire("KORUM-Orbile", "Fichier_B2", "", 16);
  // Without a usable name or any lot content there is nothing to record; the file in progress is
  // dropped so that the next preparation starts clean.
  const std::optional<std::string> lots = Fichier_LireTout(en_cours);
  if (!fse::element_de_nom_sur(nom) || !lots || lots->empty()) {
    fse::b2_en_cours_supprimer(b2);
    return 0;
  }
  const std::string chemin = fse::chemin_dans(b2, nom + ".b2");
  const std::string section = fse::section_b2(nom);
  const std::string index = index_b2(b2, nom, false);

  // Everything happens in temporary files; the file takes its name once whole.
  Temporaire fichier(chemin);
  // The order head, lots, tail is the layout of the file. The chain stops at the first failure,
  // and the file is closed because the following steps work on it by path.
  bool bon = fichier.fd >= 0 && champ_ecrit(fichier, tete, sortie, longueur) &&
             copier_lots(fichier, en_cours) && champ_ecrit(fichier, queue, sortie, longueur) &&
             fichier.fermer();
  std::unique_ptr<Temporaire> copie;
  // The copy is made before compression and encryption, so ".xb2" keeps the readable form of the
  // file.
  if (bon && Ini_LireOuiNon("Fichiers", "Garder_B2", 0, profil()) == 1) {
    copie = std::make_unique<Temporaire>(fse::chemin_dans(b2, nom + ".xb2"));
    bon = copie->fd >= 0 && copier_vers(fichier.chemin, *copie);
  }
  std::string type = fse::lire_cle_index(section, "Type", index, kTailleType);
  if (bon && Ini_LireOuiNon("Fichiers", "Compression", 1, profil()) == 1) {
    bon = Fichier_CompresserGzip(fenetre, fichier.chemin.c_str()) == 0;
    // The type is cut to 29 characters so that with "/Z" it reaches at most 31, the length read
    // back from the index.
    type = tronque(type, kTailleType - 3) + "/Z";
  }
  // Comes after compression, since encrypted data would hardly compress. The type is marked in the
  // same order, so that it tells how to undo the steps.
  if (bon && Ini_LireOuiNon("Fichiers", "Chiffrement", 1, profil()) == 1) {
    const std::string certificat = fse::certificat_destinataire(mode);
    const int32_t code = fse::chiffrer_en_place(fichier.chemin, certificat);
    if (code != 0) fse::signaler_echec_chiffrement(fenetre, code, certificat);
    bon = code == 0;
    type = fse::type_chiffre(type);
  }
  if (bon) {
    // Taken on the final bytes and stored before the rename. If the run stops between the two, no
    // file bears the name; if it stops after the rename, the digest lets reprendre_fichier_nomme
    // finish the work.
    const std::string empreinte = SHA256_HexaFichier(fichier.chemin.c_str());
    bon = !empreinte.empty() &&
          Ini_EcrireClesSynchronise(index.c_str(), {{section.c_str(), "Type", type.c_str()},
                                                    {section.c_str(), "SHA256Fic",
                                                     empreinte.c_str()}}) == 1;
  }
  if (bon && copie) bon = copie->nommer(fse::chemin_dans(b2, nom + ".xb2"));
  // The folder is synchronised too, because the new name is an entry of the folder and not part of
  // the file's data.
  if (bon) bon = fichier.nommer(chemin) && thelvane::plateforme::synchroniser_dossier(b2);
  if (bon) {
    // Reached only once the file is whole under its name: lots marked as filed before that would
    // be missing from any file after a failure.
    terminer_fichier(fenetre, nom, index);
    Fen_AjouterChaine(fenetre, "\n\nCréation du Fichier: "_w1252.c_str());
    Fen_AjouterChaine(fenetre, chemin.c_str());
  } else if (copie) {
    // A copy that took its name before a failure is not the file the number will carry.
    ::unlink(fse::chemin_dans(b2, nom + ".xb2").c_str());
  }
  fse::b2_en_cours_supprimer(b2);
  return bon ? 1 : 0;
}

// Handles a file the framework refused. The first failure marks its lots with the code; a marked
// lot is then sent alone, so a second failure points at that lot and leads to the offer to
// neutralise it.
void traiter_erreur(int64_t fenetre, uint16_t statut) {
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Eliminer_blocages", 1, profil()) != 1) return;
  const std::string b2 = fse::repertoire_b2();
  if (RepertoireExiste(b2.c_str()) != 1) return;
  const std::string nom = lire("KORUM-Orbile", "Fichier_B2", "", 16);
  if (!fse::element_de_nom_sur(nom)) return;
  const std::string section = fse::section_b2(nom);
  const std::string liste =
      fse::lire_cle_index(section, "Liste", index_b2(b2, nom, false), kTailleListeB2);
  const std::string raison =
      std::string(kRaisonDate) +
      "\n>> Relancer les formatages pour continuer à apurer automatiquement la situation."_w1252
          .c_str();
  // Runs before the Incident update below: only lots already marked by an earlier failure are
  // offered. In the other order, every lot of the file would be offered at its first error.
  for (const std::string& lot : fse::elements_de_liste(liste)) {
    const std::string index = fse::index_lot(lot);
    if (!fse::lire_cle_index(lot, "Incident", index, kTailleCle).empty())
      Lot_ProposerNeutralisation(fenetre, lot.c_str(), index.c_str(), raison.c_str());
  }
  const std::string code = hexa4(statut);
  KOB_ItemUpdate_Lots(nom.c_str(), "Incident", code.c_str());
  char message[64];
  std::snprintf(message, sizeof message, "Erreur n° %4.4X sur fichier"_w1252.c_str(), statut);
  Journal_Ecrire(fenetre, message, section.c_str(), liste.c_str());
  const std::string incident = code + " " + section;
  Incident_Rapporter(fenetre, incident.c_str(), liste.c_str(), kModule, __LINE__);
}

// The question; true for "Oui" with `Eliminer_blocages` "O".
bool neutraliser_oui(int64_t fenetre, const char* lot, const char* raison) {
  // When the profile turns the removal of blocking lots off, the answer is no without a question.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Eliminer_blocages", 1, profil()) != 1) return false;
  std::string texte = "Erreur récurrente"_w1252.c_str();
  texte += " :\n>> Le lot " + std::string(lot) +
           " est détecté comme erroné et bloque le processus de télétransmission.";
  if (raison != nullptr) texte += std::string("\n>> ") + raison;
  texte += "\n\nVoulez-vous définitivement neutraliser ce lot ?";
  return Pont_BoiteMessage(fenetre, texte.c_str(), "Erreur en formatage de fichiers",
                           coq::kBoiteQuestion | coq::kBoiteOuiNon) == coq::kReponseOui;
}

}  // namespace

// Lays the three header groups one after another in the zone, then writes the date in field 1 of
// the destination group. Returns the new length used, or the one received if any step fails, so
// the caller never counts a partial header.
uint64_t B2_PreparerEntete(int32_t dre, const char* date, uint8_t* zone, uint64_t capacite,
                           uint64_t utilise) {
  if (zone == nullptr || utilise > capacite) return utilise;
  const int32_t g = dre != 0 ? kDecalageDRE : 0;
  const int32_t groupes[3][2] = {
      {kGroupeRegroup + g, 1},
      {kGroupeDestination + g, dre != 0 ? kChampsDestinationDRE : kChampsDestinationFSE},
      {kGroupeEmetteur + g, 3}};
  uint64_t u = utilise;
  for (const auto& [id, champs] : groupes) {
    // Each group starts where the previous one ended and receives only the space that is left;
    // zero bytes written means it could not be created.
    const uint64_t ecrit = KOB_Init_struct(id, champs, zone + u, capacite - u);
    if (ecrit == 0) return utilise;
    u += ecrit;
  }
  if (date != nullptr && date[0] != '\0') {
    const int64_t d = KOB_Replace_field(kGroupeDestination + g, 1, 1, zone, capacite, u, date,
                                        std::strlen(date));
    if (d == 0) return utilise;
    // The date lengthens the data already laid out, so the change is added to the total.
    u = static_cast<uint64_t>(static_cast<int64_t>(u) + d);
  }
  return u;
}

int32_t B2_Preparer(int32_t cas, int64_t fenetre, uint8_t** zone, uint64_t* longueur,
                    int32_t* fin) {
  if (zone == nullptr || longueur == nullptr || fin == nullptr) return 1;
  *zone = nullptr;
  *longueur = 0;
  *fin = 1;
  // The outputs were set before this, so a simulated case returns 0 with no zone and *fin at 1, as
  // if no lot were waiting.
  DefinirCasSimulation(cas);
  if (cas != 0) return 0;
  // The callers expect a return code, so no exception may leave this function; one raised during
  // the preparation becomes a message and 1.
  try {
    return preparer(fenetre, zone, longueur, fin);
  } catch (const std::exception&) {
    rapport(fenetre, "Erreur allocation Fichier", "Fonction Korum");
    return 1;
  }
}

// Same convention as enregistrer, 1 for success; an exception counts as a failure.
// FichierB2_Ecrire turns this the other way round.
int32_t B2_Enregistrer(int64_t fenetre, const uint8_t* sortie, uint64_t longueur) {
  try {
    return enregistrer(fenetre, sortie, longueur);
  } catch (const std::exception&) {
    return 0;
  }
}

void B2_TraiterErreurFormatage(int64_t fenetre, uint16_t statut) {
  try {
    traiter_erreur(fenetre, statut);
  } catch (const std::exception&) {
  }
}

// Returns 1 only when the user accepted and every step was done; a null argument, a refusal or an
// exception gives 0. The lot, its index, the cache and its invoices are then all marked, so that
// none still shows the lot as waiting.
int32_t Lot_ProposerNeutralisation(int64_t fenetre, const char* lot, const char* index,
                                   const char* raison) {
  try {
    if (lot == nullptr || index == nullptr || !neutraliser_oui(fenetre, lot, raison)) return 0;
    const std::string lots = fse::repertoire_lots();
    // The error is noted in the index only if the rename succeeded; the steps after it are carried
    // out in either case.
    if (fse::renommer_etat(lots, fse::nom_lot(lot, ".lot"), fse::nom_lot(lot, ".lo_")))
      fse::index_ecrire(lot, "Erreur", "Lot causant erreur de formatage", index);
    fse::info_neutraliser(lot, index, fse::Neutralisation::lot);
    Cache_MettreAJourEntree(lots.c_str(), index, lot);
    signaler(fenetre, "lot causant erreur de formatage", lot, __LINE__);
    const bool dre = fse::lot_de_dre(lot);
    // The invoices of the lot get a key and a text that depend on its kind, DRE or FSE.
    ItemUpdate_FSE(lot, dre ? "ErreurDRE" : "ErreurFSE",
                   dre ? "DRE dans un lot causant erreur de formatage"
                       : "FSE dans un lot causant erreur de formatage");
    InfoUpdate_FSE(lot, fse::texte_neutralisation(fse::Neutralisation::facture_de_lot).c_str());
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// For a lot already in a file or whose content does not match its digest. Only the ".lot" file is
// renamed, to ".l__", which takes it out of the listing; the index and the invoices keep their
// state.
int32_t Lot_ProposerNeutralisationEnFichier(int64_t fenetre, const char* lot, const char* index) {
  try {
    if (lot == nullptr || index == nullptr || !neutraliser_oui(fenetre, lot, nullptr)) return 0;
    fse::renommer_etat(fse::repertoire_lots(), fse::nom_lot(lot, ".lot"),
                       fse::nom_lot(lot, ".l__"));
    signaler(fenetre, "lot causant erreur de formatage", lot, __LINE__);
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t FichierB2_PreparerSuivant(int32_t cas, int64_t fenetre, uint8_t** zone, uint64_t* longueur,
                                  int32_t* fin) {
  return B2_Preparer(cas, fenetre, zone, longueur, fin);
}

int32_t FichierB2_Ecrire(int64_t fenetre, const uint8_t* fichier, uint64_t longueur) {
  // No output from the framework: the file in progress is dropped, and the lots, still ".lot", can
  // be taken by the next preparation.
  if (fichier == nullptr || longueur == 0) {
    fse::b2_en_cours_supprimer(fse::repertoire_b2());
    return 1;
  }
  // Here 0 means success, the opposite of B2_Enregistrer.
  return B2_Enregistrer(fenetre, fichier, longueur) == 1 ? 0 : 1;
}

void FichierB2_EcrireErreur(int64_t fenetre, uint16_t statut, const uint8_t*, uint64_t) {
  // The output bytes are not used: the file and its lots are found through the name stored in the
  // profile.
  B2_TraiterErreurFormatage(fenetre, statut);
}
