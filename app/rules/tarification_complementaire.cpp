/*
 * Prices the complementary (AMC) share of the invoice held in ZoneFacture, through a dynamically
 * loaded front or by a local calculation. TarificationComplementaire builds a request zone from
 * the two card zones and the invoice, reads the case from that request and takes one of the two
 * paths. Either path brings its amounts back from the answer zone into ZoneFacture; cloturer then
 * adjusts the invoice and terminer gives the zones back. Request, answer and case flags live in
 * the single object of TarificationZUV_Etat, reset by each pricing, so pricings must not overlap.
 * The request has to be filled before the formula groups and the final groups are added.
 */
#include "tarification_complementaire.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "amc_determination.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "convention_caisse.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_donnees.h"
#include "formules_amc.h"
#include "montants_amc_dialogues.h"
#include "profils.h"
#include "requete_clc.h"
#include "requetes_vod.h"
#include "ressources.h"
#include "services_pont.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "tarifs_conventionnels.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"
#include "chaines.h"

using namespace thelvane::cp1252;
namespace zf = zone_facture;

namespace {

using ZUV_AllouerZoneMem_t = uint16_t (*)(void**, int);
using ZUV_LibererZoneMem_t = void (*)(void*);
using ZUV_Tarification_t = uint16_t (*)(char, void*, int, void**, int*);
using ZUV_Assistance_t = uint16_t (*)(char, uint16_t, void*, int, void**, int*);

constexpr int32_t kGroupesActes[] = {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites};
constexpr int32_t kMarqueurActe = 2010;
constexpr int32_t kDiagnostic = 3750, kFormuleAppliquee = 3715;

// The front's function `nom`, looked up at each use; null when the front is not loaded.
template <typename F>
F fonction_zuv(const char* nom) {
  // dlsym also gives null for a name the library does not export, so callers test the result. The
  // type F is not checked against the library: the aliases above must match its real signatures.
  void* h = Handle_ZUV();
  return h == nullptr ? nullptr : reinterpret_cast<F>(dlsym(h, nom));
}

const char* profil() { return Chemin_ProfilPrincipal(); }
std::string section_parametres() { return "Paramètres"_w1252.c_str(); }

// The zone writers of the invoice builder work on a ZoneGroupes: a view of a front zone whose
// used length is put back when the view ends.
class Vue {
 public:
  // The view works on a copy of the lengths. While it lives, the front zone's own `utilise` is out
  // of date, so code holding a view must go through the view.
  explicit Vue(ZoneRequeteZUV& z) : z_(z), g_{z.donnees, z.capacite, z.utilise, 0} {}
  ~Vue() { z_.utilise = g_.utilise; }
  Vue(const Vue&) = delete;
  Vue& operator=(const Vue&) = delete;
  ZoneGroupes& operator*() { return g_; }
  ZoneGroupes* operator->() { return &g_; }

 private:
  ZoneRequeteZUV& z_;
  ZoneGroupes g_;
};

// Returns a copy, which stays valid when the zone is changed afterwards. An absent field gives
// nothing and an empty field gives "", a difference the callers depend on.
std::optional<std::string> champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}
std::optional<std::string> champ(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) {
  return champ(z.donnees, z.utilise, g, o, n);
}
// The field read as a number (nothing when absent or not one).
std::optional<int64_t> nombre(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  int64_t v = 0;
  if (zone == nullptr || KOB_Get_field_int(g, o, n, zone, utilise, &v) == 0) return std::nullopt;
  return v;
}
std::optional<int64_t> nombre(const ZoneGroupes& z, int32_t g, int32_t o, int32_t n) {
  return nombre(z.donnees, z.utilise, g, o, n);
}
bool present(const ZoneGroupes& z, int32_t g) { return KOB_Struct_exists(g, 1, z.donnees, z.utilise) != 0; }
void supprimer(ZoneGroupes& z, int32_t g, int32_t o = 1) {
  // The change of length is negative. Cast to unsigned it wraps, and the addition wraps back: 300
  // with -20 gives 280.
  z.utilise += static_cast<uint64_t>(KOB_Delete_struct(g, o, z.donnees, z.utilise));
}

// Appends bytes [debut, fin) of a zone; false when they do not fit.
bool copier(ZoneRequeteZUV& r, const uint8_t* zone, uint64_t debut, uint64_t fin) {
  // An empty or reversed range copies nothing and counts as success, so an optional part does not
  // fail the request.
  if (zone == nullptr || fin <= debut) return true;
  const uint64_t n = fin - debut;
  // Compared with the room left instead of adding n to the used length, which could overflow; it
  // relies on `utilise` staying within `capacite`.
  if (n > r.capacite - r.utilise) return false;
  std::memcpy(r.donnees + r.utilise, zone + debut, n);
  r.utilise += n;
  return true;
}

// Appends group `id` with the given field values; false when it does not fit.
bool ajouter_groupe(ZoneGroupes& z, int32_t id, std::initializer_list<std::string_view> champs) {
  // Counts the existing occurrences first: the group is appended behind them, so the first free
  // number is the one its fields are written under.
  int32_t o = 1;
  while (KOB_Struct_exists(id, o, z.donnees, z.utilise) != 0) ++o;
  if (zf::AjouterGroupe(z, id, static_cast<int32_t>(champs.size())) != zf::kEcrit) return false;
  int32_t n = 1;
  for (std::string_view v : champs) {
    // An empty value is not written, but its position still counts: {"1", ""} makes a group of two
    // fields with the second left empty. A refusal here can leave the group partly filled.
    if (!v.empty() && zf::EcrireChamp(z, id, o, n, v.data(), v.size()) != zf::kEcrit) return false;
    ++n;
  }
  return true;
}

// Every occurrence of act group g in the zone, in order: (occurrence, offset).
std::vector<std::pair<int32_t, uint64_t>> occurrences(const uint8_t* zone, uint64_t utilise, int32_t g) {
  std::vector<std::pair<int32_t, uint64_t>> v;
  for (int32_t o = 1; KOB_Struct_exists(g, o, zone, utilise) != 0; ++o)
    v.emplace_back(o, KOB_Find_struct(g, o, zone, utilise));
  return v;
}

// The end of the act block that starts at `debut`: the next group 1600…1699 or 1910, else the end.
uint64_t fin_bloc(const uint8_t* zone, uint64_t utilise, uint64_t debut) {
  // The callback captures nothing, so it hands its finding over through static variables, one set
  // per thread; they are reset at each call.
  static thread_local uint64_t trouve;
  trouve = 0;
  const uint8_t* apres = KOB_Zone_at(const_cast<uint8_t*>(zone), utilise, debut);
  if (apres == nullptr) return utilise;
  const uint64_t reste = utilise - debut;
  // The walk starts at the act's own group: skip it, stop at the first group that ends the block.
  static thread_local int32_t premier;
  premier = 1;
  const int64_t r = KOB_For_each_struct(apres, reste, [](int32_t id, const uint8_t*, uint64_t rest) -> int64_t {
    if (premier != 0) {
      premier = 0;
      return 0;
    }
    if ((id >= 1600 && id <= 1699) || id == zf::kTotaux) {
      trouve = rest;
      return 1;
    }
    return 0;
  });
  // `trouve` counts the bytes from the ending group to the end of the zone. With 1000 bytes used
  // and 250 left at that group, the block ends at 750.
  if (r == 1) return utilise - trouve;
  // No ending group was met: the walk's result is then taken as the length covered from `debut`.
  return debut + static_cast<uint64_t>(r);
}

// Each act line (group, occurrence) of the zone in zone order.
std::vector<std::pair<int32_t, int32_t>> actes_en_ordre(const uint8_t* zone, uint64_t utilise) {
  // The offset comes first in the pair so that the sort follows the zone: a 1620 at offset 200
  // goes before a 1610 at 300, whatever the group numbers.
  std::vector<std::pair<uint64_t, std::pair<int32_t, int32_t>>> tous;
  for (int32_t g : kGroupesActes)
    for (const auto& [o, p] : occurrences(zone, utilise, g)) tous.push_back({p, {g, o}});
  std::sort(tous.begin(), tous.end());
  std::vector<std::pair<int32_t, int32_t>> v;
  for (const auto& t : tous) v.push_back(t.second);
  return v;
}

int32_t champ_amc(int32_t g) { return zf::RoleDetail(g, zf::Role::montant_amc); }

// Occurrence k of each act group: the invoice's AMC amount takes the source's while the source
// has a numeric one.
void copier_montants(const uint8_t* source, uint64_t longueur) {
  // Acts are matched by their rank within the group and not by act number, so source and invoice
  // must list them in the same order. The first missing or non-numeric amount ends that group;
  // later lines keep theirs.
  for (int32_t g : kGroupesActes) {
    for (int32_t k = 1;; ++k) {
      const std::optional<int64_t> m = nombre(source, longueur, g, k, champ_amc(g));
      if (!m) break;
      zf::EcrireNombre(ZoneFacture, g, k, champ_amc(g), *m);
    }
  }
}

// 1910 fields 5 and 6 from the source's (0 when absent).
void copier_totaux(const uint8_t* source, uint64_t longueur) {
  for (int32_t n : {5, 6}) {
    const std::string v = champ(source, longueur, zf::kTotaux, 1, n).value_or("0");
    zf::EcrireChamp(ZoneFacture, zf::kTotaux, 1, n, v.data(), v.size());
  }
}

// The number formed by the last four characters of a diagnostic's field 1 (the digits among them).
int64_t code_numerique(const std::string& code) {
  // "20105" keeps "0105" and gives 105. Four characters yield at most 9999, which leaves room for
  // the severity added in front by DiagnosticsZUV_Lire.
  const std::string fin = code.size() > 4 ? code.substr(code.size() - 4) : code;
  int64_t v = 0;
  for (char c : fin)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return v;
}

bool sans_interaction() { return (Pont_ModeKOB() & 0x20) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Front calls.

int32_t FrontZUV_Charge() { return Handle_ZUV() != nullptr ? 1 : 0; }

uint16_t FrontZUV_Allouer(uint64_t taille, ZoneRequeteZUV& zone) {
  // The zone is overwritten without being given back, so it must not hold memory any more when it
  // comes in.
  zone = ZoneRequeteZUV{};
  const auto allouer = fonction_zuv<ZUV_AllouerZoneMem_t>("ZUV_AllouerZoneMem");
  // The front takes the size as an int, so a larger request is refused here with the same status
  // as an absent front.
  if (allouer == nullptr || taille > 0x7FFFFFFF) return kStatutZUVAbsent;
  // The front reallocates what the pointer holds: it must start null.
  void* p = nullptr;
  const uint16_t statut = allouer(&p, static_cast<int>(taille));
  // The zone is filled only when the status is 0 and there is a pointer; otherwise it stays empty,
  // and giving it back does nothing.
  if (statut == 0 && p != nullptr) {
    zone.donnees = static_cast<uint8_t*>(p);
    zone.capacite = taille;
  }
  return statut;
}

void FrontZUV_Liberer(ZoneRequeteZUV& zone) {
  if (zone.donnees != nullptr) {
    // The memory came from the front and has to go back through its own function. The reset below
    // makes a second call harmless, as happens when a new pricing starts after terminer.
    if (const auto liberer = fonction_zuv<ZUV_LibererZoneMem_t>("ZUV_LibererZoneMem")) liberer(zone.donnees);
  }
  zone = ZoneRequeteZUV{};
}

namespace {
// The answer handed over by a call, whatever the status.
void recevoir(void* sortie, int taille, ZoneRequeteZUV& reponse) {
  // Kept even when the status is an error, so that chemin_front can trace the answer and terminer
  // can give it back.
  if (sortie == nullptr) return;
  reponse.donnees = static_cast<uint8_t*>(sortie);
  reponse.utilise = reponse.capacite = taille > 0 ? static_cast<uint64_t>(taille) : 0;
}
}  // namespace

uint16_t FrontZUV_Tarification(char motif, const ZoneRequeteZUV& requete, ZoneRequeteZUV& reponse) {
  // The former answer is dropped without being given back; the caller does that first.
  reponse = ZoneRequeteZUV{};
  const auto tarifer = fonction_zuv<ZUV_Tarification_t>("ZUV_Tarification");
  if (tarifer == nullptr) return kStatutZUVAbsent;
  void* sortie = nullptr;
  int taille = 0;
  // The front is given the used length, not the capacity: groups written through a view count only
  // once that view has ended.
  const uint16_t statut = tarifer(motif, requete.donnees, static_cast<int>(requete.utilise), &sortie, &taille);
  recevoir(sortie, taille, reponse);
  return statut;
}

uint16_t FrontZUV_Assistance(char motif, uint16_t selection, const ZoneRequeteZUV& requete,
                             ZoneRequeteZUV& reponse) {
  reponse = ZoneRequeteZUV{};
  const auto assister = fonction_zuv<ZUV_Assistance_t>("ZUV_Assistance");
  if (assister == nullptr) return kStatutZUVAbsent;
  void* sortie = nullptr;
  int taille = 0;
  const uint16_t statut =
      assister(motif, selection, requete.donnees, static_cast<int>(requete.utilise), &sortie, &taille);
  recevoir(sortie, taille, reponse);
  return statut;
}

// ---------------------------------------------------------------------------------------------
// Request construction.

bool RequeteZUV_Remplir(ZoneRequeteZUV& r, const uint8_t* ps, uint64_t lps, const uint8_t* patient,
                        uint64_t lpatient, const uint8_t* facture, uint64_t lfacture,
                        bool indicateur_depuis_1321) {
  if (r.donnees == nullptr) return false;
  r.utilise = 0;
  const std::string beneficiaire = "Bénéficiaire"_w1252.c_str();
  // The profile chooses the beneficiary and the practitioner's situation, both numbered from 1 and
  // 1 by default. Only those are copied, so later reads can use occurrence 1.
  const int32_t rang = static_cast<int32_t>(GetPrivateProfileInt(beneficiaire.c_str(), "Rang", 1, profil()));
  const int32_t situation = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil()));

  bool ok = true;
  if (ps != nullptr) {
    // Everything from group 1 up to the first group 2, then the chosen situation alone, from its
    // group 2 up to the next one.
    ok &= copier(r, ps, KOB_Find_struct(1, 1, ps, lps), KOB_Find_struct(2, 1, ps, lps));
    ok &= copier(r, ps, KOB_Find_struct(2, situation, ps, lps), KOB_Find_struct(2, situation + 1, ps, lps));
  }
  if (patient != nullptr) {
    // A second group 101 means that each beneficiary has a block of his own, and the chosen block
    // is copied whole. Otherwise the single 101 is shared: it is copied up to the first 104,
    // followed by the chosen 104. Rank 2 then takes the bytes between the second and the third
    // 104.
    if (KOB_Struct_exists(101, 2, patient, lpatient) != 0) {
      ok &= copier(r, patient, KOB_Find_struct(101, rang, patient, lpatient),
                   KOB_Find_struct(101, rang + 1, patient, lpatient));
    } else {
      ok &= copier(r, patient, KOB_Find_struct(101, 1, patient, lpatient), KOB_Find_struct(104, 1, patient, lpatient));
      ok &= copier(r, patient, KOB_Find_struct(104, rang, patient, lpatient),
                   KOB_Find_struct(104, rang + 1, patient, lpatient));
    }
  }
  // The invoice follows the card groups, whole and unchanged; the corrections below touch the
  // request only.
  ok &= copier(r, facture, 0, lfacture);
  if (!ok) return false;

  Vue v(r);
  ZoneGroupes& z = *v;
  // Upper case in place: the same length.
  {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(2, 1, 8, z.donnees, z.utilise, &d, &l) != 0)
      FiltrerChampMajuscule(reinterpret_cast<char*>(const_cast<uint8_t*>(d)), l);
  }
  auto vider = [&](int32_t g, int32_t n) {
    // An absent field stays absent. A refused write is accepted when the field is already empty,
    // since that is the result wanted.
    if (champ(z, g, 1, n)) ok &= zf::EcrireChamp(z, g, 1, n, "", 0) == zf::kEcrit || champ(z, g, 1, n)->empty();
  };
  auto completer = [&](int32_t g, int32_t n, int32_t largeur) {
    // Existing fields alone are completed, here too; a refusal fails the whole request.
    if (champ(z, g, 1, n)) ok &= zf::CompleterZeros(z, g, 1, n, largeur) == zf::kEcrit;
  };
  vider(101, 4);
  vider(104, 10);
  completer(101, 9, 2);
  completer(101, 12, 4);
  completer(107, 1, 8);
  // Cuts the value to its first eight characters: "123456789" becomes "12345678". `organisme` is a
  // copy, so writing over its source field does not disturb it.
  if (const auto organisme = champ(z, 109, 1, 3); organisme && organisme->size() > 8)
    ok &= zf::EcrireChamp(z, 109, 1, 3, organisme->data(), 8) == zf::kEcrit;
  // Without the option the indicator is brought to width 2. With it, a filled indicator is kept as
  // it is and an empty one takes the first two characters of field 10 of the DRE group, so "0399"
  // gives "03", or "01" when that field is empty or absent.
  if (const auto indicateur = champ(z, 107, 1, 3)) {
    if (!indicateur_depuis_1321) {
      completer(107, 3, 2);
    } else if (indicateur->empty()) {
      const std::string source = champ(z, zf::kComplementaireDRE, 1, 10).value_or("");
      const std::string valeur = source.empty() ? "01" : source.substr(0, 2);
      ok &= zf::EcrireTexte(z, 107, 1, 3, valeur.c_str()) == zf::kEcrit;
    }
  }
  if ((TypeOCT() & 0x4) != 0) {
    // Written only into a field that exists and is empty; a value already there wins.
    if (const auto routage = champ(z, 109, 1, 10); routage && routage->empty())
      ok &= zf::EcrireTexte(z, 109, 1, 10, "M") == zf::kEcrit;
  }
  while (present(z, zf::kCodeAvantTranscodage)) supprimer(z, zf::kCodeAvantTranscodage);
  {
    // The group goes only when both fields exist and both are empty; one filled field keeps it.
    const auto a = champ(z, zf::kMedecinTraitant, 1, 1), b = champ(z, zf::kMedecinTraitant, 1, 2);
    if (a && b && a->empty() && b->empty()) supprimer(z, zf::kMedecinTraitant);
  }
  return ok;
}

int64_t PMSS_Lire() {
  char table[64] = {};
  Table_Lire("PMSS", 4, 1, "Tarifs", table, sizeof table);
  // The table's value is merely the default for the profile. With 3000 in the table and no profile
  // key the result is 3000; with "30x" in the profile it is 0, not the table's value.
  int64_t defaut = 0;
  const std::string t = table;
  if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() < 12) defaut = std::stoll(t);
  const std::string v = Ini_LireCle("Tarifs", "PMSS", std::to_string(defaut).c_str(), profil());
  // At most 11 digits reach std::stoll, well within 64 bits. The 0 returned here tells the caller
  // that there is no usable value.
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() >= 12) return 0;
  return std::stoll(v);
}

bool RequeteZUV_AjouterGroupesFin(int64_t fenetre, ZoneRequeteZUV& r, bool couverture, bool avertir_pmss) {
  if (r.donnees == nullptr) return false;
  Vue v(r);
  ZoneGroupes& z = *v;
  // From here on a refusal is remembered but does not stop the sequence; the caller gives the
  // request up on false.
  bool ok = ajouter_groupe(z, 3500, {CodeCaisseVOD()});
  ok &= ajouter_groupe(z, 3700, {couverture ? "1" : "0", ""});
  const int64_t pmss = PMSS_Lire();
  if (pmss != 0) {
    // The number's text is a temporary that lives until the end of this statement, long enough for
    // the view that ajouter_groupe reads.
    ok &= ajouter_groupe(z, 3730, {std::to_string(pmss)});
  } else if (avertir_pmss) {
    // A missing value only warns and leaves group 3730 out; the request remains usable.
    const std::string texte = "La valeur du PMSS n'est pas paramétrée"_w1252.c_str();
    BoiteMessage(fenetre, texte.c_str(), "Avertissement", 3);
  }
  // Read from the request itself, so RequeteZUV_Remplir must have copied the invoice before. An
  // absent speciality counts as 0.
  const int32_t specialite = static_cast<int32_t>(nombre(z, zf::kPraticien, 1, 6).value_or(0));
  if (EstSpecialitePR(specialite) != 0) {
    const std::string da = std::to_string(GetPrivateProfileInt("Taux", "DA", 1750, profil()));
    const std::string dm = std::to_string(GetPrivateProfileInt("Taux", "DM", 1500, profil()));
    const std::string date = DateTravailVOD();
    // A date that is not eight digits gives day 0 instead of making std::stoul throw.
    const uint32_t jour = date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos
                              ? static_cast<uint32_t>(std::stoul(date))
                              : 0;
    const int32_t spe = SpecialiteExecutant(0, 0, z.donnees, z.utilise);
    const int32_t caisse = CaisseExecutant(0, 0, z.donnees, z.utilise);
    std::string tarifs[4];
    const char* codes[4] = {"CS", "MPC", "MCS", "MCC"};
    for (int i = 0; i < 4; ++i)
      tarifs[i] = std::to_string(Tarif_Conventionnel(codes[i], std::strlen(codes[i]), jour, spe, caisse, 1, 0));
    // Nine fields: the two rates, the four tariffs in the order of `codes`, and three left empty.
    ok &= ajouter_groupe(z, 3740, {da, dm, tarifs[0], tarifs[1], tarifs[2], tarifs[3], "", "", ""});
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics.

std::vector<DiagnosticZUV> DiagnosticsZUV_Lire(const uint8_t* reponse, uint64_t longueur) {
  std::vector<DiagnosticZUV> v;
  if (reponse == nullptr) return v;
  for (int32_t o = 1; KOB_Struct_exists(kDiagnostic, o, reponse, longueur) != 0; ++o) {
    DiagnosticZUV d;
    d.code = champ(reponse, longueur, kDiagnostic, o, 1).value_or("");
    d.texte = champ(reponse, longueur, kDiagnostic, o, 2).value_or("");
    const auto detail = champ(reponse, longueur, kDiagnostic, o, 3);
    // A detail that is present but empty is told apart from an absent one, because the invoice's
    // flag field takes the detail whenever there is one.
    d.a_detail = detail.has_value();
    d.detail = detail.value_or("");
    const char s = d.code.empty() ? '\0' : d.code[0];
    // The first character gives the severity: '1' a remark, '2' a warning. Everything else, an
    // empty code included, counts as an error.
    d.gravite = s == '1' ? 1 : s == '2' ? 2 : 3;
    // "20105" is a warning with number 105, which gives 200105. The number stays below 100000, so
    // severities cannot run into each other.
    d.code_complet = code_numerique(d.code) + 100000 * d.gravite;
    v.push_back(std::move(d));
  }
  return v;
}

std::string DiagnosticZUV_Ligne(int32_t i, const DiagnosticZUV& d) {
  // Item 2 with code 20105 reads "2/ avertissement 20105 : text [detail]", without the brackets
  // when the detail is empty.
  std::string l = std::to_string(i);
  l += d.gravite == 1 ? "/ remarque " : d.gravite == 2 ? "/ avertissement " : "/ erreur ";
  l += d.code + " : " + d.texte;
  if (!d.detail.empty()) l += " [" + d.detail + "]";
  return l;
}

std::string DiagnosticsZUV_Message(const std::vector<DiagnosticZUV>& diagnostics, bool remarques,
                                   bool avertissements, int32_t* gravite) {
  std::string message;
  int32_t pire = 0;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const DiagnosticZUV& d = diagnostics[i];
    // Taken before the filter, so the severity returned also covers diagnostics left out of the
    // message.
    pire = std::max(pire, d.gravite);
    if ((d.gravite == 1 && !remarques) || (d.gravite == 2 && !avertissements)) continue;
    if (!message.empty()) message += "\n";
    // The number is the position in the answer, not in the message: when a first remark is hidden,
    // the list starts at 2.
    message += DiagnosticZUV_Ligne(static_cast<int32_t>(i + 1), d);
  }
  if (gravite != nullptr) *gravite = pire;
  return message;
}

// ---------------------------------------------------------------------------------------------
// The pricing.

void ReponseZUV_AppliquerMontants(const uint8_t* a, uint64_t longueur) {
  ZoneGroupes& f = ZoneFacture;
  if (a == nullptr || f.donnees == nullptr) return;
  if (const auto v = champ(a, longueur, zf::kComplementaireDRE, 1, 5))
    zf::EcrireChamp(f, zf::kComplementaireDRE, 1, 5, v->data(), v->size());
  // The answer decides whether the invoice keeps this group: fields 1 and 2 are taken over when it
  // is there, and the invoice's group is removed when it is not.
  if (KOB_Struct_exists(zf::kComplementaire, 1, a, longueur) != 0) {
    for (int32_t n : {1, 2})
      if (const auto v = champ(a, longueur, zf::kComplementaire, 1, n))
        zf::EcrireChamp(f, zf::kComplementaire, 1, n, v->data(), v->size());
  } else {
    supprimer(f, zf::kComplementaire);
  }
  copier_montants(a, longueur);
  copier_totaux(a, longueur);
}

EtatTarificationZUV& TarificationZUV_Etat() {
  // One object for the whole program. terminer frees its zones but keeps the flags and the last
  // diagnostic code, which stay readable until the next pricing resets them.
  static EtatTarificationZUV e;
  return e;
}
int64_t TarificationZUV_DernierDiagnostic() { return TarificationZUV_Etat().dernier_code; }

namespace {

// Step 9: the formula group of each act of the invoice, inserted at the end of the same act's
// block in the request. False when a group could not be made (reported).
bool groupes_formules(int64_t fenetre, ZoneRequeteZUV& r) {
  for (const auto& [g, o] : actes_en_ordre(ZoneFacture.donnees, ZoneFacture.utilise)) {
    const int64_t acte = nombre(ZoneFacture, g, o, 1).value_or(0);
    // The act is looked up in the request by its number, because its occurrence there need not be
    // the invoice's. An act that is not found is passed over.
    const int32_t k = ZoneZUV_OccurrenceActe(g, acte, r.donnees, r.utilise);
    if (KOB_Struct_exists(g, k, r.donnees, r.utilise) == 0) continue;
    // Start and end are worked out again for each act, since every inserted group moves what comes
    // after it.
    const uint64_t debut = KOB_Find_struct(g, k, r.donnees, r.utilise);
    const uint64_t fin = fin_bloc(r.donnees, r.utilise, debut);
    // The formula builder sees a zone that begins at the act. With 2000 bytes used and a start at
    // 1200 it gets 800; a group of 30 bytes makes that 830, and the request's length becomes 2030.
    uint64_t longueur = r.utilise - debut;
    const int32_t resultat = FormuleAMC_Constituer(fenetre, g, static_cast<int32_t>(acte), r.donnees + debut,
                                                   r.capacite - debut, &longueur, fin - debut);
    r.utilise = debut + longueur;
    if (resultat == kFormuleAMCIrrealisable) return false;
  }
  return true;
}

// Step 13: the answer's diagnostics reported; true when an error was met.
bool diagnostics(int64_t fenetre, const ZoneRequeteZUV& reponse) {
  EtatTarificationZUV& e = TarificationZUV_Etat();
  const std::string parametres = section_parametres();
  const int32_t niveau = static_cast<int32_t>(GetPrivateProfileInt(parametres.c_str(), "NivDiagZUV", 0, profil()));
  const std::vector<DiagnosticZUV> d = DiagnosticsZUV_Lire(reponse.donnees, reponse.utilise);
  // Each code overwrites the one before, so the last diagnostic of the answer remains.
  for (const DiagnosticZUV& x : d) e.dernier_code = x.code_complet;
  int32_t gravite = 0;
  // Level 0 or 1 shows remarks and a higher one hides them; warnings and errors are shown at any
  // level.
  const std::string message = DiagnosticsZUV_Message(d, niveau <= 1, true, &gravite);
  // The first diagnostic alone goes into field 6 of the flags, its detail if it has one, else its
  // text. A remark that the level hides is not written.
  if (!d.empty() && (d[0].gravite != 1 || niveau <= 1)) {
    const std::string& v = d[0].a_detail ? d[0].detail : d[0].texte;
    zf::EcrireChamp(ZoneFacture, zf::kDrapeaux, 1, 6, v.data(), v.size());
  }
  if (!message.empty()) {
    const std::string titre_texte = "Diagnostic Services de Tarification Spécifiques"_w1252.c_str();
    const char* titre = titre_texte.c_str();
    // Without interaction, remarks and warnings are still handed to the report function, only with
    // display off. Errors take the other branch and do not use this value.
    const int32_t afficher = sans_interaction() ? 0 : 1;
    if (gravite == 3)
      KOB_Err_Message(fenetre, message.c_str(), titre, 8);
    else
      CapturerSignalement(fenetre, message.c_str(), titre, gravite == 2 ? 2 : 4, afficher);
  }
  return gravite == 3;
}

// Step 18: the formulas applied, appended to [AMC] Formules of Facture.par.
void exporter_formules(const ZoneRequeteZUV& reponse) {
  char chemin[1024] = {};
  Chemin_Interface("Facture.par", chemin, sizeof chemin);
  for (const auto& [g, o] : actes_en_ordre(reponse.donnees, reponse.utilise)) {
    const uint64_t debut = KOB_Find_struct(g, o, reponse.donnees, reponse.utilise);
    // The first group 3715 after the act line.
    const uint8_t* apres = reponse.donnees + debut;
    // The act is made the start of the zone searched, so that occurrence 1 of 3715 is the first
    // one behind it and not the first of the answer.
    const uint64_t reste = reponse.utilise - debut;
    std::string texte = champ(apres, reste, kFormuleAppliquee, 1, 2).value_or("");
    if (texte.empty()) continue;
    // A list entry is limited to 255 characters.
    if (texte.size() > 255) texte.resize(255);
    Ini_AjouterListe("AMC", "Formules", texte.c_str(), chemin);
  }
}

// Step 22: the closing of both paths.
void cloturer(int64_t fenetre, int32_t resultat, bool front_actif) {
  const EtatTarificationZUV& e = TarificationZUV_Etat();
  ZoneGroupes& f = ZoneFacture;
  // Unless the front is active and the routing flag is still set, field 5 of the totals is aligned
  // with field 6. This step also runs when the pricing did not succeed.
  if (!front_actif || !e.aiguille) {
    if (const auto v = champ(f, zf::kTotaux, 1, 6)) zf::EcrireChamp(f, zf::kTotaux, 1, 5, v->data(), v->size());
  }
  // The rest is for a successful pricing with a third-party code of 3 or more whose total in field
  // 6 is exactly 0. An absent total reads as -1, so it is not mistaken for zero.
  if (resultat != 1 || nombre(f, zf::kDrapeaux, 1, 4).value_or(0) < 3 ||
      nombre(f, zf::kTotaux, 1, 6).value_or(-1) != 0)
    return;
  const std::string type = Ini_LireCle("Facture", "Type", "", profil());
  if (!type.empty() && std::toupper(static_cast<unsigned char>(type[0])) == '2') {
    if (!sans_interaction()) {
      const std::string texte = "La DRE demandée est inutile et n'est donc pas crée"_w1252.c_str();
      BoiteMessage(fenetre, texte.c_str(), "Avertissement", 3);
    }
    WritePrivateProfileString("Facture", "Type", "F", profil());
  } else {
    const int64_t paiement = nombre(f, zf::kTiersPayant, 1, 1).value_or(0);
    // The subtraction turns 3 into 2 and 4 into 1; other payment codes stay as they are.
    if (paiement == 3 || paiement == 4) zf::EcrireNombre(f, zf::kTiersPayant, 1, 1, 5 - paiement);
    while (present(f, kMarqueurActe)) supprimer(f, kMarqueurActe);
  }
  // With a zero total neither kind of invoice keeps its complementary groups, so they go after
  // both branches.
  supprimer(f, zf::kComplementaireDRE);
  supprimer(f, zf::kConventionDRE);
  supprimer(f, zf::kComplementaire);
  if (champ(f, zf::kForcage, 1, 2)) zf::EcrireChamp(f, zf::kForcage, 1, 2, "", 0);
}

// Step 23: every zone of the call given back; the section [AMC] deleted after a success.
int32_t terminer(int32_t resultat) {
  EtatTarificationZUV& e = TarificationZUV_Etat();
  FrontZUV_Liberer(e.reponse);
  FrontZUV_Liberer(e.requete);
  // A null key name deletes the whole section. After a failure it is left in the profile.
  if (resultat == 1) WritePrivateProfileString("AMC", nullptr, nullptr, profil());
  return resultat;
}

void message_allocation(int64_t fenetre) {
  KOB_Err_Message(fenetre, "Erreur allocation Assistance ZUV", "Fonction Korum", 8);
}

// Steps 8 to 21, the front's path: 1 when the answer was applied.
int32_t chemin_front(int64_t fenetre, bool* cloture) {
  // `*cloture` tells the caller whether to close the invoice and is separate from the result: an
  // error diagnostic gives result 0 with closing still wanted, while failures before the answer
  // ask for none.
  EtatTarificationZUV& e = TarificationZUV_Etat();
  ZoneRequeteZUV& r = e.requete;
  *cloture = false;
  if (e.tiers_payant_amc && !e.couverture_universelle && !e.types_amc &&
      MontantsAMC_Initiaux(r.donnees, r.capacite, &r.utilise) == 0)
    return 0;
  // The formula groups go in first, each inside its act's block; the final groups are then
  // appended behind everything.
  if (!groupes_formules(fenetre, r)) return 0;
  if (!RequeteZUV_AjouterGroupesFin(fenetre, r, e.couverture_universelle || e.types_amc, true)) {
    message_allocation(fenetre);
    return 0;
  }
  KOB_Trace_zone(Fen_Trace(), r.donnees, r.utilise);
  const uint16_t statut = FrontZUV_Tarification('P', r, e.reponse);
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "ZUV_Tarification = %X  (taille=%u)\n", unsigned(statut),
                unsigned(e.reponse.utilise));
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (e.reponse.utilise != 0) KOB_Trace_zone(Fen_Trace(), e.reponse.donnees, e.reponse.utilise);
  // Any status other than 0 ends the path before a single amount is copied, so the invoice keeps
  // its former ones.
  if (statut != 0) {
    // The request names the groups and fields of the report: it is given back after it.
    KOB_Err_Contexte(r.donnees, r.utilise);
    KOB_Err_CodeZUV(fenetre, statut);
    return 0;
  }
  *cloture = true;
  if (diagnostics(fenetre, e.reponse)) return 0;
  // Request and answer are recorded only when no diagnostic is an error, and before the invoice is
  // touched.
  FichierDonnees_EcrireBlocZUV(r.donnees, r.utilise, e.reponse.donnees, e.reponse.utilise);
  const ZoneRequeteZUV& a = e.reponse;
  ReponseZUV_AppliquerMontants(a.donnees, a.utilise);
  MontantsAMC_MarquerActes(a.donnees, a.utilise);
  if (e.export_formules) exporter_formules(a);
  // The amounts can be changed only for an eligible invoice outside the universal cover and the
  // AMC types. A 0 from this step withdraws both the success and the closing.
  if (e.eligible && !e.couverture_universelle && !e.types_amc &&
      MontantsAMC_Modifier(a.donnees, a.utilise, r.donnees, r.utilise) == 0) {
    *cloture = false;
    return 0;
  }
  return 1;
}

// L1 to L6, the local path: 1 when the amounts were set.
int32_t chemin_local(int64_t fenetre, bool* cloture) {
  EtatTarificationZUV& e = TarificationZUV_Etat();
  // The work zone takes the answer's place in the shared state, so terminer gives it back like a
  // real answer.
  ZoneRequeteZUV& t = e.reponse;
  *cloture = false;
  // Larger than the invoice by a margin, because the local calculation receives the used length by
  // address and may lengthen the zone.
  if (FrontZUV_Allouer(ZoneFacture.utilise + kMargeZoneTravailZUV, t) != 0) {
    message_allocation(fenetre);
    return 0;
  }
  copier(t, ZoneFacture.donnees, 0, ZoneFacture.utilise);
  if (e.tiers_payant_amc) MontantsAMC_Locaux(e.reste_integral ? 1 : 0, t.donnees, t.capacite, &t.utilise);
  // Outside a running CLC the complementary group is removed from the invoice; the work copy made
  // above still has it.
  if (CLC_EnCours() < 1) supprimer(ZoneFacture, zf::kComplementaire);
  // The work zone began as a copy of the invoice, so the acts stand in the same order and matching
  // by rank holds.
  copier_montants(t.donnees, t.utilise);
  copier_totaux(t.donnees, t.utilise);
  if (e.eligible && MontantsAMC_Modifier(t.donnees, t.utilise, e.requete.donnees, e.requete.utilise) == 0)
    return 0;
  *cloture = true;
  return 1;
}

}  // namespace

int32_t TarificationComplementaire(int64_t fenetre, const uint8_t* carte_ps, uint64_t longueur_ps,
                                   const uint8_t* carte_patient, uint64_t longueur_patient) {
  EtatTarificationZUV& e = TarificationZUV_Etat();
  // Zones a former call could not give back are given back now.
  FrontZUV_Liberer(e.reponse);
  FrontZUV_Liberer(e.requete);
  e = EtatTarificationZUV{};
  e.fenetre = fenetre;
  // Even the local path needs the front, since its work zones are allocated there; hence the check
  // before anything else.
  if (FrontZUV_Charge() == 0) {
    const std::string texte = "Tarification complémentaire impossible en l'absence des ZUV"_w1252.c_str();
    KOB_Err_Message(fenetre, texte.c_str(), "Fonction Korum", 8);
    return 0;
  }
  ZoneGroupes& f = ZoneFacture;
  // Kept as an optional because an absent code and a low one are treated differently when
  // eligibility is decided below.
  const std::optional<int64_t> code_tp = nombre(f, zf::kDrapeaux, 1, 4);
  e.tiers_payant_amc = code_tp.value_or(0) >= 3;
  const std::string parametres = section_parametres();
  e.export_formules = Ini_LireOuiNon(parametres.c_str(), "Export_Formules_AMC", 0, profil()) != 0;

  ZoneRequeteZUV& r = e.requete;
  // Sized for both cards and the invoice in full, plus a margin for the groups added later. On
  // failure nothing is held yet, so a plain return is enough.
  if (FrontZUV_Allouer(f.utilise + longueur_ps + longueur_patient + kMargeRequeteZUV, r) != 0) {
    message_allocation(fenetre);
    return 0;
  }
  if (!RequeteZUV_Remplir(r, carte_ps, longueur_ps, carte_patient, longueur_patient, f.donnees, f.utilise)) {
    message_allocation(fenetre);
    // The request is allocated from here on, so every exit goes through terminer.
    return terminer(0);
  }

  // The case, on the request (whose only beneficiary, numbered 1, is the chosen one).
  const int64_t drapeaux = nombre(r.donnees, r.utilise, zf::kDrapeaux, 1, 2).value_or(0);
  e.donnees_ruf = KOB_Struct_exists(111, 1, r.donnees, r.utilise) != 0;
  const bool aiguille_determination = ZUV_Actives != 0;
  e.aiguille = aiguille_determination;
  // Universal cover holds for a labelled C2S that is not managed by the RO, or for single
  // management.
  e.couverture_universelle =
      (Beneficiaire_LibelleC2S(1, r.donnees, r.utilise, static_cast<int32_t>(drapeaux), nullptr, 0) != 0 &&
       Beneficiaire_EstC2SGereeRO(1, r.donnees, r.utilise) == 0) ||
      Beneficiaire_GestionUnique(1, r.donnees, r.utilise) != 0;
  // Comes after the test above because it overrides it: the AMC6 treatment cancels the cover
  // unless bit 0 of the flags is set.
  if (Beneficiaire_TraitementAMC6(1, r.donnees, r.utilise) != 0 && (drapeaux & 0x1) == 0)
    e.couverture_universelle = false;
  e.reste_integral = (drapeaux & 0x180) != 0;
  // Either of the bits 0x180 turns the routing off for the choice of path. The earlier value stays
  // in `aiguille_determination`, which the second warning below uses.
  if (e.reste_integral) e.aiguille = false;
  // One of the bits 0x2000, 0x4000 or 0x8000 is enough, provided 0x10000 is clear: 0x2000 gives
  // true and 0x12000 gives false.
  e.types_amc = (drapeaux & 0xE000) != 0 && (drapeaux & 0x10000) == 0;

  const bool front_actif = Configuration_Reglages().zuv != 0;
  if (TypeFichiersDRE() == 0) {
    // The length is tested first, so that character 8 exists when it is read.
    const bool parametre_h = std::strlen(szParam_KOB) > 8 && szParam_KOB[8] == 'H';
    const int32_t afficher = sans_interaction() || parametre_h ? 0 : 1;
    const std::string texte =
        "Attention, les montants de la part complémentaire proposés ne sont pas issus des moteurs de "
        "tarification KORUM-Orbile"_w1252.c_str();
    const std::string titre1 = "Tarification part complémentaire avec des ZUV désactivées"_w1252.c_str();
    const std::string titre2 = titre1 + " en convention";
    // The two warnings have separate conditions, so one pricing can raise both.
    if (!e.couverture_universelle && !e.types_amc && !front_actif)
      CapturerSignalement(fenetre, texte.c_str(), titre1.c_str(), 2, afficher);
    if (CLC_EnCours() < 1 && !e.couverture_universelle && !e.types_amc && !aiguille_determination)
      CapturerSignalement(fenetre, texte.c_str(), titre2.c_str(), 2, afficher);
  }
  // Ineligible means that group 107 is present and the code is known and below 3; an absent code
  // leaves the invoice eligible.
  e.eligible = KOB_Struct_exists(107, 1, r.donnees, r.utilise) == 0 || !code_tp || *code_tp >= 3;

  bool cloture = false;
  // An active front is not enough: one of routing, universal cover or AMC types must ask for it.
  // Everything else, ineligible invoices included, is priced locally.
  const bool par_front = e.eligible && front_actif && (e.aiguille || e.couverture_universelle || e.types_amc);
  const int32_t resultat = par_front ? chemin_front(fenetre, &cloture) : chemin_local(fenetre, &cloture);
  // Closing runs before terminer, and also after an error diagnostic; with result 0 it goes no
  // further than aligning the totals.
  if (cloture || resultat == 1) cloturer(fenetre, resultat, front_actif);
  return terminer(resultat);
}
