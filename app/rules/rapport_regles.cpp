/*
 * Turns the outcome of a rule into a report through the bridge and into the 0 or 1 its group
 * returns, and reads the invoice zone for the rules. The reporting functions take the interaction
 * flags afresh from the bridge, which decide whether a dialog is shown or the answer is automatic.
 * The zone readers copy text out, so results stay valid when the zone changes later. Walks over
 * the zone use a callback without captures, which reaches its result through a thread-local
 * pointer set for the length of the walk.
 */
#include "rapport_regles.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "forcage_regles.h"
#include "forcages.h"
#include "profils.h"
#include "services_pont.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

uint64_t Regles_Interaction() { return Pont_ModeKOB(); }

int32_t Regles_Automatique() { return (Regles_Interaction() & kInteractionAutomatique) != 0; }

int32_t Regles_Affiche() { return Regles_Automatique() == 0; }

int32_t Regles_Arret() { return ArretDemande() != 0; }

// Only the first letter counts, in either case, so "n" and "Non" both switch the rules off; an
// empty value counts as "O". The key is converted to CP1252 bytes to match the profile, and the
// cast keeps an accented letter from reaching toupper as a negative value.
int32_t Regles_Actives(const char* profil) {
  const std::string cle = "Règles"_w1252.c_str();
  const std::string valeur =
      Ini_LireCle("FSE", cle.c_str(), "O", profil != nullptr ? profil : Chemin_ProfilPrincipal(), 8);
  return std::toupper(static_cast<unsigned char>(valeur.empty() ? 'O' : valeur[0])) != 'N';
}

// Applied to the group's final result: reports already made stay, but a 0 becomes 1 when the rules
// are off.
int32_t Regles_Resultat(int32_t resultat, const char* profil) {
  return Regles_Actives(profil) == 0 ? 1 : resultat;
}

std::string Regle_TexteActe(const std::string& texte, int32_t numero) {
  char suffixe[24];
  std::snprintf(suffixe, sizeof suffixe, " [%d]", numero);
  return texte + suffixe;
}

int32_t Regle_Erreur(int64_t fenetre, const std::string& texte, const std::string& titre) {
  KOB_Err_Message(fenetre, texte.c_str(), titre.c_str(), kRegleIconeErreur);
  return 0;
}

int32_t Regle_ErreurCode(int64_t fenetre, uint16_t code, const std::string& texte,
                         const std::string& titre) {
  KOB_Err_MessageCode(fenetre, code, texte.c_str(), titre.c_str(), kRegleIconeErreur);
  return 0;
}

// The flags are read once, so the forcing request and the wording of the report rest on the same
// mode. A granted forcing counts only once its letter is written, on the act when `ou.groupe` is
// set and otherwise on the invoice.
int32_t Regle_ErreurForcable(int64_t fenetre, uint16_t code, const std::string& texte,
                             const std::string& titre, const LettreForcage& ou) {
  const uint64_t interaction = Regles_Interaction();
  if (DemanderForcageRegle(fenetre, texte.c_str(), code, kRegleDrapeauxForcage, interaction) != 0) {
    const int32_t note = ou.groupe != 0
                             ? Acte_NoterForcage(ou.groupe, ou.occurrence, ou.numero, ou.lettre)
                             : Facture_NoterForcage(ou.lettre);
    if (note != 0) return 1;
    // A forcing the invoice cannot carry (its zone is full) is not a forcing: the rule fails.
    char ligne[96];
    // The literal is cut after \xE7 because the "a" that follows is a hexadecimal digit and would
    // be taken into the escape.
    std::snprintf(ligne, sizeof ligne, "\nFor\xE7" "age P%04X non not\xE9 : zone facture pleine",
                  code);
    Fen_AjouterChaine(Fen_Trace(), ligne);
    return 0;
  }
  std::string rapport = texte;
  if ((interaction & kInteractionAutomatique) != 0)
    rapport += " (cette règle peut être forcée)"_w1252.c_str();
  return Regle_ErreurCode(fenetre, code, rapport, titre);
}

int32_t Regle_Signalement(int64_t fenetre, const std::string& texte, const std::string& titre) {
  CapturerSignalement(fenetre, texte.c_str(), titre.c_str(), kRegleIconeAvertissement,
                      Regles_Affiche());
  return 1;
}

int32_t Regle_Question(int64_t fenetre, const std::string& texte, const std::string& titre,
                       int32_t drapeaux) {
  return CapturerQuestion(fenetre, texte.c_str(), titre.c_str(), drapeaux, Regles_Affiche());
}

// The main profile's value becomes the default for the act flux: with "12" in the profile, a flux
// without the key gives "12" and a flux with "15" gives "15". A null buffer or a size of 0 answers
// 0 and writes nothing.
int32_t FluxActes_LireChaine(const char* section, const char* cle, char* tampon,
                             uint32_t taille) {
  if (tampon == nullptr || taille == 0) return 0;
  tampon[0] = '\0';
  const std::string principal = Ini_LireCle(section, cle, "", Chemin_ProfilPrincipal(), taille);
  const std::string valeur = Ini_LireCle(section, cle, principal.c_str(), Chemin_FluxActes().c_str(),
                                         taille);
  // At most taille - 1 bytes are copied, which leaves room for the terminator; the subtraction
  // cannot wrap since a size of 0 has already returned.
  const std::size_t n = valeur.size() < taille - 1 ? valeur.size() : taille - 1;
  std::memcpy(tampon, valeur.data(), n);
  tampon[n] = '\0';
  return static_cast<int32_t>(n);
}

std::string FluxActes_Lire(const char* section, const char* cle, uint32_t taille) {
  // At least one byte is reserved so that the terminator has a place; a size of 0 therefore gives
  // an empty string. The resize then drops the terminator and the unused rest.
  std::string tampon(taille == 0 ? 1 : taille, '\0');
  const int32_t n = FluxActes_LireChaine(section, cle, tampon.data(), taille == 0 ? 1 : taille);
  tampon.resize(static_cast<std::size_t>(n));
  return tampon;
}

std::string Regles_Champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n,
                         std::size_t max) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || o <= 0 || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l < max ? l : max);
}

int32_t Regles_Groupe(const uint8_t* zone, uint64_t utilise, int32_t g) {
  return zone != nullptr && KOB_Struct_exists(g, 1, zone, utilise) != 0;
}

namespace {

// Where the walk's callback puts the ids. The previous pointer is saved and put back around each
// walk, so it never outlives the local vector it points to.
thread_local std::vector<int32_t>* g_identifiants = nullptr;

// The ids of the zone's groups in order (up to a malformed group).
std::vector<int32_t> identifiants(const uint8_t* zone, uint64_t utilise) {
  std::vector<int32_t> ids;
  if (zone == nullptr) return ids;
  std::vector<int32_t>* avant = std::exchange(g_identifiants, &ids);
  KOB_For_each_struct(zone, utilise, [](int32_t id, const uint8_t*, uint64_t) -> int64_t {
    g_identifiants->push_back(id);
    return 0;
  });
  g_identifiants = avant;
  return ids;
}

// Accepts digits only and answers -1 for anything else, including an empty text or a sign. Nine
// digits at most keep the result at 999999999 or less, within int32_t.
int32_t nombre(const std::string& texte) {
  if (texte.empty() || texte.size() > 9) return -1;
  int32_t n = 0;
  for (const char c : texte) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string ActeRegles::champ(const uint8_t* zone, uint64_t utilise, zone_facture::Role role) const {
  // A role number of 0 means that this kind of act group has no such field.
  const int32_t n = zone_facture::RoleDetail(groupe, role);
  return n == 0 ? std::string() : Regles_Champ(zone, utilise, groupe, occurrence, n);
}

// Returns the occurrence counted over the whole zone, as the field lookups need it, not within the
// block. For 1600 1610 1730 1600 1610 1730 and the second 1610, group 1730 is counted once before
// the block and found at 2.
int32_t ActeRegles::occurrence_bloc(const uint8_t* zone, uint64_t utilise, int32_t g) const {
  const std::vector<int32_t> ids = identifiants(zone, utilise);
  int32_t vus_acte = 0, vus_g = 0;
  bool dans_bloc = false;
  for (const int32_t id : ids) {
    // Counted before the block test, so groups of earlier acts are included in the number
    // returned.
    if (id == g) ++vus_g;
    if (dans_bloc) {
      // The next index entry ends the block; going on would hand this act a group of the following
      // one.
      if (id == zone_facture::kActe) return 0;
      if (id == g) return vus_g;
    } else if (id == groupe && ++vus_acte == occurrence) {
      dans_bloc = true;
      if (g == groupe) return vus_g;
    }
  }
  return 0;
}

std::string ActeRegles::champ_bloc(const uint8_t* zone, uint64_t utilise, int32_t g,
                                   int32_t n) const {
  const int32_t o = occurrence_bloc(zone, utilise, g);
  return o == 0 ? std::string() : Regles_Champ(zone, utilise, g, o, n);
}

namespace {

thread_local std::vector<std::array<std::string, 3>>* g_index_actes = nullptr;

}  // namespace

std::vector<ActeRegles> Regles_Actes(const uint8_t* zone, uint64_t utilise) {
  std::vector<ActeRegles> actes;
  if (zone == nullptr) return actes;
  // Fields 1 to 3 of every index entry, gathered in one walk of the zone: the rules ask for the
  // acts at each act, and looking each entry up again would cost the zone's length each time.
  std::vector<std::array<std::string, 3>> entrees;
  // Same arrangement as for the ids: the callback fills `entrees` through the pointer, and the
  // previous one is put back after the walk.
  std::vector<std::array<std::string, 3>>* avant = std::exchange(g_index_actes, &entrees);
  KOB_For_each_struct(zone, utilise, [](int32_t id, const uint8_t* groupe, uint64_t reste) -> int64_t {
    if (id != zone_facture::kActe) return 0;
    // The callback gets the zone from the current group onwards, so occurrence 1 in that remainder
    // is the entry itself.
    std::array<std::string, 3>& champs = g_index_actes->emplace_back();
    for (int32_t n = 1; n <= 3; ++n) champs[static_cast<std::size_t>(n - 1)] =
        Regles_Champ(groupe, reste, zone_facture::kActe, 1, n);
    return 0;
  });
  g_index_actes = avant;
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    ActeRegles a;
    // Counted over all entries, also those skipped below, so it remains the true occurrence of
    // group 1600: if the second of three is left out, the third still has index 3.
    a.index = static_cast<int32_t>(i + 1);
    a.numero = nombre(entrees[i][0]);
    a.groupe = nombre(entrees[i][1]);
    a.occurrence = nombre(entrees[i][2]);
    // An entry without a usable group or occurrence points to no act and is dropped, while an
    // unreadable act number only becomes 0, since the act can still be found.
    if (a.groupe <= 0 || a.occurrence <= 0) continue;
    if (a.numero < 0) a.numero = 0;
    actes.push_back(a);
  }
  return actes;
}
