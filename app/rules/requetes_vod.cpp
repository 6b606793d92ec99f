/*
 * Builds requests for the VOD framework as groups in memory which that framework allocates, calls
 * its functions by name and reads the fields of the zones it returns. A caller fills a RequeteVOD
 * group by group, passes it to one of the VOD_ calls, checks the status, then reads the
 * ReponseVOD, whose zone goes back to the framework on release. When a function cannot be found,
 * the call answers kStatutVODAbsent instead of failing harder. The rest supplies what such
 * requests need: fund code, working date, sector and coverage classes, and the date, code and 2100
 * detail of an act located in a zone.
 */
#include "requetes_vod.h"

#include <dlfcn.h>

#include <cstring>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "convention_caisse.h"
#include "dates_nombres.h"
#include "profils.h"
#include "saisie_actes.h"
#include "services_installables.h"

namespace {

using Allouer_t = uint16_t (*)(void**, unsigned long);
using Liberer_t = void (*)(void*);
using Consulter_t = uint16_t (*)(const char*, const char*, uint8_t*, unsigned long, uint8_t**,
                                 unsigned long*);
using Appliquer_t = uint16_t (*)(const char*, uint8_t*, unsigned long, uint8_t**, unsigned long*);
using Controler_t = uint16_t (*)(const char*, const char*, uint8_t*, unsigned long, char*);
using Complet_t = uint16_t (*)(uint8_t*, unsigned long, uint8_t**, unsigned long*);
using Filtre_t = uint16_t (*)(const char*, uint8_t**, unsigned long*);
using MotCle_t = uint16_t (*)(const char*, unsigned long, uint8_t**, unsigned long*);
using Modifier_t = uint16_t (*)(const char*, const char*, uint8_t*, unsigned long);
using Annuler_t = uint16_t (*)(const char*, uint8_t*, unsigned long);
using Sauvegarder_t = uint16_t (*)(const char*);

// The function looked up at the moment of the call: a framework reloaded between two calls is
// never reached through a stale address.
template <typename F>
F fonction(const char* nom) {
  // A framework that is not loaded and a symbol it does not export both come out as null, so
  // callers need a single test before calling.
  void* h = Handle_VOD();
  return h == nullptr ? nullptr : reinterpret_cast<F>(dlsym(h, nom));
}

// Memory obtained from the framework must go back through its own release function, not free or
// delete. Null is accepted, so a request whose allocation failed can still be destroyed.
void liberer(void* zone) {
  if (zone == nullptr) return;
  if (auto f = fonction<Liberer_t>("VOD_LibererZoneMem")) f(zone);
}

// Accepts unsigned decimal digits alone: a sign, a space or an empty text is refused and *n is
// left untouched. The limit of 11 characters keeps the largest value at 99999999999, far from
// overflowing 64 bits.
bool nombre(std::string_view t, int64_t* n) {
  if (t.empty() || t.size() > 11) return false;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *n = v;
  return true;
}

// Null stands for the data of an empty input (the framework reads no byte of it).
uint8_t* entree(const RequeteVOD* r) { return r == nullptr ? nullptr : r->donnees(); }
unsigned long longueur(const RequeteVOD* r) { return r == nullptr ? 0 : r->longueur(); }

// Stands in until a real service is installed: it reports the missing service by name and answers
// 0, so the act counts as not known.
int32_t ccambis_connu_repli(int32_t, int32_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CCAMbis.ActeConnu");
  return 0;
}
int64_t ccambis_regroupement_repli(int32_t, int32_t, uint8_t*, uint64_t, uint64_t) {
  Service_NonDisponible("CCAMbis.Regroupement");
  return 0;
}

using thelvane::runtime::Service;
// The family starts with the two fallbacks, so both pointers can be called before anything is
// installed. A member added to ServicesCCAMbis needs its own fallback and Service line here.
thelvane::runtime::ServicesInstallables famille_ccambis(
    "CCAMbis", ServicesCCAMbis{ccambis_connu_repli, ccambis_regroupement_repli},
    Service{"ActeConnu", &ServicesCCAMbis::ActeConnu},
    Service{"Regroupement", &ServicesCCAMbis::Regroupement});

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zones.

RequeteVOD::RequeteVOD(uint64_t taille) {
  auto allouer = fonction<Allouer_t>("VOD_AllouerZoneMem");
  void* z = nullptr;
  // Both a zero status and a non-null zone are required. Zone and capacity are set together, and
  // the adding methods refuse to write while the zone is null.
  if (allouer != nullptr && allouer(&z, taille) == 0 && z != nullptr) {
    zone_ = static_cast<uint8_t*>(z);
    capacite_ = taille;
  }
}

RequeteVOD::~RequeteVOD() { liberer(zone_); }

// Appends one group in two steps: a header with as many fields as g.champs, then each value put in
// its place. longueur_ moves only once everything fitted, so after a failure the next group
// overwrites the partial one and the request keeps its earlier content.
bool RequeteVOD::ajouter(const GroupeVOD& g) {
  if (zone_ == nullptr) return false;
  const uint64_t avant = longueur_;
  const auto k = static_cast<int32_t>(g.champs.size());
  const int64_t tete = KOB_Insert_struct_at(longueur_, zone_, capacite_, longueur_, g.id, k);
  if (tete == 0) return false;
  // The group just written is the only one of its id past `avant`.
  uint8_t* z = zone_ + avant;
  // Counts from `avant`, not from the start of the zone, to match z and the reduced capacity. With
  // longueur_ at 40, a header of 12 bytes and two values adding 3 and 8, utilise ends at 23 and
  // longueur_ becomes 63.
  uint64_t utilise = static_cast<uint64_t>(tete);
  int32_t n = 1;
  for (std::string_view v : g.champs) {
    if (!v.empty()) {
      const int64_t m = KOB_Replace_field(g.id, 1, n, z, capacite_ - avant, utilise, v.data(), v.size());
      if (m == 0) return false;  // longueur_ unchanged: the group is dropped
      utilise += static_cast<uint64_t>(m);
    }
    // Advances for empty values too, since position gives the field number: {"", "20260616"}
    // leaves field 1 empty and writes the date in field 2.
    ++n;
  }
  longueur_ = avant + utilise;
  return true;
}

// Appends groups that are already encoded, without checking their form. Comparing n with the
// remaining room avoids the overflow that longueur_ + n could produce.
bool RequeteVOD::ajouter_octets(const uint8_t* octets, uint64_t n) {
  if (zone_ == nullptr || n > capacite_ - longueur_) return false;
  if (n > 0) std::memcpy(zone_ + longueur_, octets, n);
  longueur_ += n;
  return true;
}

ReponseVOD::~ReponseVOD() { liberer(); }

// The :: prefix reaches the file's free function, which this method hides. Clearing the pointer
// makes a second release, such as the destructor's, do nothing.
void ReponseVOD::liberer() {
  ::liberer(zone);
  zone = nullptr;
  longueur = 0;
}

// Nullopt means there is no such field, while a field present but empty gives an empty string. The
// bytes are copied, so the result outlives the zone.
std::optional<std::string> ReponseVOD::champ(int32_t g, int32_t o, int32_t n) const {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || longueur == 0 || KOB_Find_field(g, o, n, zone, longueur, &d, &l) == 0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// A missing field and one that is not purely digits both give nullopt, so callers cannot tell them
// apart here.
std::optional<int64_t> ReponseVOD::nombre(int32_t g, int32_t o, int32_t n) const {
  const auto t = champ(g, o, n);
  int64_t v = 0;
  if (!t || !::nombre(*t, &v)) return std::nullopt;
  return v;
}

char ReponseVOD::caractere(int32_t g) const {
  const auto t = champ(g, 1, 1);
  return t && !t->empty() ? (*t)[0] : '\0';
}

// ---------------------------------------------------------------------------------------------
// Calls.

uint16_t VOD_Consulter(const char* identifiant, const std::string& date, const RequeteVOD* requete,
                       ReponseVOD& reponse) {
  // The function is looked up before the old reply is released. If it is missing, the reply keeps
  // its previous zone and only statut changes, so statut must be read before the fields. Otherwise
  // the old zone is released first, because the framework overwrites the pointer.
  auto f = fonction<Consulter_t>("VOD_ConsulterDonnee");
  if (f == nullptr) return reponse.statut = kStatutVODAbsent;
  reponse.liberer();
  return reponse.statut = f(identifiant, date.c_str(), entree(requete), longueur(requete),
                            &reponse.zone, &reponse.longueur);
}

uint16_t VOD_Appliquer(const char* identifiant, const RequeteVOD& requete, ReponseVOD& reponse) {
  auto f = fonction<Appliquer_t>("VOD_AppliquerRegle");
  if (f == nullptr) return reponse.statut = kStatutVODAbsent;
  reponse.liberer();
  return reponse.statut =
             f(identifiant, requete.donnees(), requete.longueur(), &reponse.zone, &reponse.longueur);
}

uint16_t VOD_Controler(const char* identifiant, const std::string& date, const RequeteVOD& requete,
                       char* resultat) {
  // The answer goes into the caller's buffer, whose size is not passed on, so the caller must
  // provide enough room. It stays untouched when the function is missing.
  auto f = fonction<Controler_t>("VOD_ControlerDonnees");
  if (f == nullptr) return kStatutVODAbsent;
  return f(identifiant, date.c_str(), requete.donnees(), requete.longueur(), resultat);
}

uint16_t VOD_Complet(const RequeteVOD& requete, ReponseVOD& reponse) {
  auto f = fonction<Complet_t>("VOD_ControleComplet");
  if (f == nullptr) return reponse.statut = kStatutVODAbsent;
  reponse.liberer();
  return reponse.statut = f(requete.donnees(), requete.longueur(), &reponse.zone, &reponse.longueur);
}

uint16_t VOD_ParFiltre(const char* filtre, ReponseVOD& reponse) {
  auto f = fonction<Filtre_t>("VOD_RechercherParFiltre");
  if (f == nullptr) return reponse.statut = kStatutVODAbsent;
  reponse.liberer();
  return reponse.statut = f(filtre, &reponse.zone, &reponse.longueur);
}

uint16_t VOD_MotCle(const char* mot_cle, unsigned long cadre, ReponseVOD& reponse) {
  auto f = fonction<MotCle_t>("VOD_RechercherParMotCle");
  if (f == nullptr) return reponse.statut = kStatutVODAbsent;
  reponse.liberer();
  return reponse.statut = f(mot_cle, cadre, &reponse.zone, &reponse.longueur);
}

uint16_t VOD_Modifier(const char* identifiant, const char* date_effet, const RequeteVOD& requete) {
  auto f = fonction<Modifier_t>("VOD_ModifierDonnee");
  if (f == nullptr) return kStatutVODAbsent;
  return f(identifiant, date_effet, requete.donnees(), requete.longueur());
}

uint16_t VOD_Annuler(const char* identifiant, const RequeteVOD& requete) {
  auto f = fonction<Annuler_t>("VOD_AnnulerModification");
  if (f == nullptr) return kStatutVODAbsent;
  return f(identifiant, requete.donnees(), requete.longueur());
}

uint16_t VOD_Sauvegarder(const char* commentaire) {
  auto f = fonction<Sauvegarder_t>("VOD_SauvegarderReferentiel");
  if (f == nullptr) return kStatutVODAbsent;
  return f(commentaire);
}

uint16_t VOD_ConsulterGroupes(const char* identifiant, const std::string& date,
                              std::initializer_list<GroupeVOD> groupes, ReponseVOD& reponse) {
  // The request lives until this function returns, so its bytes remain valid during the
  // consultation. A failed allocation or a group that does not fit gives the same status as a
  // missing framework, and nothing is sent.
  RequeteVOD requete;
  if (!requete.allouee()) return reponse.statut = kStatutVODAbsent;
  for (const GroupeVOD& g : groupes)
    if (!requete.ajouter(g)) return reponse.statut = kStatutVODAbsent;
  return VOD_Consulter(identifiant, date, &requete, reponse);
}

// ---------------------------------------------------------------------------------------------
// Fund, date, classes.

std::string CodeCaisseVOD() {
  // The cast turns a negative setting, returned as a large unsigned number, back into a negative
  // one, so it takes the "000" path like a missing key. Fund 42 gives "042" and 376 stays "376".
  const int64_t caisse = static_cast<int32_t>(GetPrivateProfileInt("PS", "Caisse", 0, Chemin_ProfilPrincipal()));
  if (caisse < 1) return "000";
  const std::string t = std::to_string(caisse);
  return caisse <= 99 ? "0" + t : t;
}

// A Date_du_jour set in the main profile takes precedence over the current date. Both paths yield
// year, month, day order.
std::string DateTravailVOD() {
  char date[16] = {};
  const std::string jour =
      Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 9);
  if (jour.empty())
    DateDuJour(date);
  else
    DateJJMMAAVersAAAAMMJJ(jour.c_str(), date);
  return date;
}

int16_t ClasseSecteurVOD() {
  // These defaults serve when no practitioner zone is loaded. Once there is one, an unreadable
  // field 14 gives speciality 0, whereas a missing field 13 keeps convention "1" and an empty one
  // gives an empty text.
  int32_t specialite = 1;
  std::string convention = "1";
  if (ZonePS.donnees != nullptr && ZonePS.utilise != 0) {
    const auto situation =
        static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal()));
    int64_t s = 0;
    specialite = KOB_Get_field_int(2, situation, 14, ZonePS.donnees, ZonePS.utilise, &s) != 0
                     ? static_cast<int32_t>(s)
                     : 0;
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(2, situation, 13, ZonePS.donnees, ZonePS.utilise, &d, &l) != 0)
      convention = l > 0 ? std::string(1, static_cast<char>(d[0])) : std::string();
  }
  return ChercherTable41(specialite, convention.c_str());
}

int16_t ClasseCouvertureVOD() {
  // Without an invoice the flags stay 0, which gives the same class as
  // ClasseCouvertureCommandesVOD.
  int64_t drapeaux = 0;
  if (ZoneFacture.donnees != nullptr && ZoneFacture.utilise != 0)
    KOB_Get_field_int(1100, 1, 2, ZoneFacture.donnees, ZoneFacture.utilise, &drapeaux);
  return ChercherTable42(drapeaux);
}

int16_t ClasseCouvertureCommandesVOD() { return ChercherTable42(0); }

// ---------------------------------------------------------------------------------------------
// An act of a zone.

bool ActeVOD::bloc(uint64_t* debut, uint64_t* fin) const {
  // Delimits the act from its own group up to the next 1600, which opens the following act, so
  // that a 2100 found inside belongs to this act. The inner search is relative to d: an act at 120
  // with the next 1600 found at 85 ends at 205.
  if (zone == nullptr || occurrence < 1) return false;
  const uint64_t d = KOB_Find_struct(groupe, occurrence, zone, utilise);
  if (d >= utilise) return false;
  *debut = d;
  *fin = d + KOB_Find_struct(1600, 1, zone + d, utilise - d);
  return true;
}

std::optional<std::string> ActeVOD::detail(int32_t n) const {
  uint64_t d = 0, f = 0;
  if (!bloc(&d, &f)) return std::nullopt;
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(2100, 1, n, zone + d, f - d, &v, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v), l);
}

bool ActeVOD::a_un_detail() const {
  uint64_t d = 0, f = 0;
  return bloc(&d, &f) && KOB_Struct_exists(2100, 1, zone + d, f - d) != 0;
}

// Keeps the first 8 characters, dropping the time: "202606100000" gives "20260610". An empty
// string covers both a group with no date field and a field that is not found.
std::string ActeVOD::date() const {
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  const int32_t n = DetailActe_Champ(groupe, RoleActe::date);
  if (n == 0 || KOB_Find_field(groupe, occurrence, n, zone, utilise, &v, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(v), l < 8 ? l : 8);
}

int32_t ActeVOD::champ_code() const { return DetailActe_Champ(groupe, RoleActe::code); }

// The field number depends on the act's group, and 0 means that group has no code. Unlike date(),
// absence is nullopt, distinct from a code field left empty.
std::optional<std::string> ActeVOD::code() const {
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  const int32_t n = champ_code();
  if (n == 0 || KOB_Find_field(groupe, occurrence, n, zone, utilise, &v, &l) == 0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v), l);
}

ServicesCCAMbis CCAMbis_DefinirServices(const ServicesCCAMbis& s) { return famille_ccambis.installer(s); }
const ServicesCCAMbis& CCAMbis_Services() { return famille_ccambis.en_place(); }
